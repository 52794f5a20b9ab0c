// The counting rule on its own, fed by a scripted producer: what a line
// counts, and when the line after a connection line is read ahead, given
// back or consumed.
#include "stats/Accumulator.h"

#include "stats/Transfers.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace orvelle {
namespace {

// A producer whose next line is scripted; it records the look-ahead's calls.
struct CScriptedLines {
    // The line stays here after a read, so each look-ahead sees the same one until a test sets
    // another.
    std::optional<std::string> next; // nothing: the end of the log
    int readAheads = 0;
    // Stays empty when the look-ahead met the end of the log, as there is then no line to keep or
    // give back.
    std::vector<bool> ends; // EndReadAhead's `consumed`, in order

    // Answers with just the kind of login, which is what the accumulator needs to choose between a
    // named and an anonymous visitor. At the end of the log `kind` is left as it was and false is
    // returned.
    bool ReadAhead(LoginKind& kind) {
        ++readAheads;
        if (!next)
            return false;
        kind = GetLoginKind(*next);
        return true;
    }
    void EndReadAhead(bool consumed) { ends.push_back(consumed); }
    // Hands the name straight back to the accumulator that asked, so that a test finds it counted
    // once Count has returned.
    void CountName(CAccumulator& stats, std::uint32_t site, std::string_view name) {
        stats.CountName(stats, site, name);
    }
    void CountUpload(CAccumulator& stats, std::uint32_t site, std::string_view name) {
        stats.CountUpload(stats, site, name);
    }
};

// The line's times, which a run without the time figures never asks for.
CLineTimes NoLine() {
    // ADD_FAILURE marks the test as failed but lets it go on, hence the empty times below.
    ADD_FAILURE() << "the line's times were asked for";
    return {};
}

// Stands in for a decoded line inside the date window. The number is marked as present, so these
// records do not take the path of lines without one.
CLineRecord Record(LineKind kind, std::int32_t number, double kilobytes = 0) {
    CLineRecord record;
    record.kind = kind;
    record.hasNumber = true;
    record.number = number;
    record.kilobytes = kilobytes;
    return record;
}

TEST(AccumulatorTest, TheLineAfterAnAcceptedConnectionIsReadAheadOnce) {
    // The look-ahead happens only for a connection that is accepted. A number already open, or an
    // address other than the filter's, is refused before it. An accepted one asks once and then
    // ends the read with true (consumed) or false (given back), except at the end of the log,
    // where there is nothing to end.
    const struct {
        const char* name;
        std::optional<std::string> next;
        bool numberOpen;        // the connection's number is open already
        bool otherSite;         // the site filter names another site
        int readAheads;         // calls of ReadAhead
        std::vector<bool> ends; // calls of EndReadAhead
        std::uint32_t visitors, anonymous;
        std::uint64_t consumed, refused;
    } cases[] = {
        {"a login is consumed", "[2] (000001) USER bob", false, false, 1, {true}, 1, 0, 1, 0},
        {"an anonymous login is consumed", "USER ANONYMOUS", false, false, 1, {true}, 0, 1, 1, 0},
        {"a closing line is given back",
         "(000001) Closing connection",
         false,
         false,
         1,
         {false},
         0,
         1,
         0,
         0},
        {"a closing line with IP is consumed", "Closing IP", false, false, 1, {true}, 0, 1, 1, 0},
        {"at the end of the log nothing is given back",
         std::nullopt,
         false,
         false,
         1,
         {},
         1,
         0,
         0,
         0},
        {"an open number reads nothing ahead", "USER bob", true, false, 0, {}, 0, 0, 0, 1},
        {"another site reads nothing ahead", "USER bob", false, true, 0, {}, 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CAccumulator stats;
        stats.Start(CHashKey::Process());
        CCountSettings settings;
        settings.allSites = !c.otherSite;
        settings.siteText = "10.0.0.9";
        stats.SetSettings(settings);
        CScriptedLines lines;
        const auto day = [&] { return stats.m_dayTable.IndexOf(1); };
        // Opens number 1 from another address first, so that the connection under test repeats an
        // open number. The producer is then made new, because its counters must show the second
        // connection alone.
        if (c.numberOpen) {
            lines.next = "USER first";
            stats.Count(lines, Record(LineKind::Connection, 1), "10.0.0.9", day, NoLine);
            lines = CScriptedLines();
        }
        // Taken after the preparation, whose login was consumed too; the difference leaves what
        // the tested connection consumed.
        const CRunSummary before = stats.Summary();
        lines.next = c.next;
        stats.Count(lines, Record(LineKind::Connection, 1), "10.0.0.1", day, NoLine);
        EXPECT_EQ(lines.readAheads, c.readAheads);
        EXPECT_EQ(lines.ends, c.ends);
        EXPECT_EQ(stats.Summary().linesConsumedByLookAhead - before.linesConsumedByLookAhead,
                  c.consumed);
        EXPECT_EQ(stats.Summary().connectionsRefused, c.refused);
        CSiteStats* site = stats.m_sites.Find("10.0.0.1");
        // A site comes into being with its first visitor, so a refused connection must leave no
        // entry, not even one with zeros.
        EXPECT_EQ(site != nullptr, c.visitors + c.anonymous > 0);
        if (site) {
            EXPECT_EQ(site->m_visitors, c.visitors);
            EXPECT_EQ(site->m_anonymous, c.anonymous);
        }
        if (c.otherSite) {
            // The address that the filter refused is kept among the findings, although it has no
            // totals.
            EXPECT_EQ(stats.Findings().otherSites, std::vector<std::string>{"10.0.0.1"});
        }
    }
}

TEST(AccumulatorTest, LinesOtherThanConnectionsNeverReadAhead) {
    CAccumulator stats;
    stats.Start(CHashKey::Process());
    CScriptedLines lines;
    // A line is on offer the whole time, so a look-ahead by the wrong kind of line would show in
    // readAheads.
    lines.next = "USER bob";
    int days = 0;
    const auto day = [&] {
        ++days;
        return stats.m_dayTable.IndexOf(1);
    };
    stats.Count(lines, Record(LineKind::Connection, 7), "A", day, NoLine);
    CLineRecord outside = Record(LineKind::Connection, 8);
    // The flag goes before the kind: the record is a connection with a free number, yet it opens
    // nothing, reads nothing ahead and makes no site B.
    outside.outside = true;
    stats.Count(lines, outside, "B", day, NoLine);
    stats.Count(lines, Record(LineKind::Sent, 7, 2.5), "/f", day, NoLine);
    stats.Count(lines, Record(LineKind::Received, 7, 1.5), "", day, NoLine);
    stats.Count(lines, Record(LineKind::Other, 0), "", day, NoLine);
    stats.Count(lines, Record(LineKind::Closing, 7), "", day, NoLine);
    // Connection 7 is closed by now, so these 9 KB are ignored and the total below stays at 2.5.
    stats.Count(lines, Record(LineKind::Sent, 7, 9), "/late", day, NoLine);
    EXPECT_EQ(lines.readAheads, 1);
    // The day of the connection and of each transfer.
    EXPECT_EQ(days, 4);
    const CRunSummary& s = stats.Summary();
    EXPECT_EQ(s.linesOutsideDateWindow, 1u);
    EXPECT_EQ(s.connectionsOpened, 1u);
    EXPECT_EQ(s.transfersCounted, 2u);
    EXPECT_EQ(s.otherLines, 1u);
    EXPECT_EQ(s.closingLines, 1u);
    EXPECT_EQ(s.ignoredNoOpenConnection, 1u);
    EXPECT_TRUE(stats.m_connections.IsEmpty());
    const CSiteStats* site = stats.m_sites.Find("A");
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->m_kbDownloaded, 2.5);
    EXPECT_EQ(site->m_kbUploaded, 1.5);
    EXPECT_EQ(stats.m_sites.Find("B"), nullptr);
}

TEST(AccumulatorTest, TheTimeOfDayIsTheEightCharactersAfterTheDate) {
    // The time is looked for 12 characters after the first "] ": past the weekday, the date and
    // the blanks. In the first case that is index 16, and 10:15:32 gives 36,932 seconds. In "] ]
    // Tue ..." the first "] " ends at index 2, so the search looks at index 14, still inside the
    // date, and finds no time. A field out of range, such as hour 24 or second 60, gives -1 too.
    const struct {
        const char* line;
        int seconds; // -1: none
    } cases[] = {
        {"[5] Tue 08Jul97 10:15:32 (000017) connected", 10 * 3600 + 15 * 60 + 32},
        {"[3] Tue 08Jul97 00:00:00 (1)", 0},
        {"[3] Tue 08Jul97 23:59:59", 23 * 3600 + 59 * 60 + 59},
        {"x] Tue 08Jul97 07:05:09 at the first \"] \"", 7 * 3600 + 5 * 60 + 9},
        {"[3] Tue 08Jul97 24:00:00 (1)", -1},
        {"[3] Tue 08Jul97 10:60:00 (1)", -1},
        {"[3] Tue 08Jul97 10:00:60 (1)", -1},
        {"[3] Tue 08Jul97 1:00:00 (1)", -1},
        {"[3] Tue 8Jul97 10:15:32 (1)", -1}, // the time one character early
        {"[3] Tue 08Jul97 10.15.32 (1)", -1},
        {"[3] Tue 08Jul97 10:15:3", -1},  // ends inside the time
        {"[3]Tue 08Jul97 10:15:32", -1},  // no "] "
        {"] ] Tue 08Jul97 07:05:09", -1}, // the first "] " before a tag's
        {"", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(TimeOfDayOf(c.line), c.seconds);
    }
    // 1 January 1970 was a Thursday; Monday is 0.
    EXPECT_EQ(WeekdayOf(0), 3);
    // Day 4 is 5 January 1970, a Monday.
    EXPECT_EQ(WeekdayOf(4), 0);
    // Days before 1970 must wrap round. A plain C++ remainder of a negative number is zero or
    // negative, and would not be a weekday; day -4 is 28 December 1969, a Sunday, which is 6.
    EXPECT_EQ(WeekdayOf(-1), 2);
    EXPECT_EQ(WeekdayOf(-4), 6);
    EXPECT_EQ(WeekdayOf(kUnknownDay), -1);
}

TEST(AccumulatorTest, ATransfersSecondsFollowTheEndOfItsName) {
    // The seconds count only in the form "successfully (", digits, " sec -", with single blanks
    // and at most nine digits: 123456789 is taken and 1234567890 gives -1. Zero seconds is a real
    // answer, so -1 has to mark the missing one. A "successfully (" before the phrase is skipped,
    // which is why one case gives 4 and not 9.
    const struct {
        const char* line;
        bool sent;
        std::int64_t seconds;
        const char* received; // the received file's name
    } cases[] = {
        {"[3] (1) Sent file /a successfully (2 sec - 20480 bytes)", true, 2, ""},
        {"[4] (1) Received file /in/b c successfully (0 sec - 5 bytes)", false, 0, "/in/b c"},
        {"[3] (1) Sent file /a successfully (123456789 sec - 1 bytes)", true, 123456789, ""},
        {"[3] (1) Sent file /a successfully (1234567890 sec - 1 bytes)", true, -1, ""},
        {"[3] (1) Sent file /a successfully ( 2 sec - 1 bytes)", true, -1, ""},
        {"[3] (1) Sent file /a successfully (2sec - 1 bytes)", true, -1, ""},
        {"[3] (1) Sent file /a successfully (2 sec", true, -1, ""},
        {"[3] (1) Sent file /a done (2 sec - 1 bytes)", true, -1, ""},
        // The first "successfully (" after the phrase ends the name.
        {"[3] successfully (9 sec - (1) Sent file /a successfully (4 sec - 1 bytes)", true, 4, ""},
        {"[4] (1) Received file /x successfully (5 sec - successfully (6 sec - 1)", false, 5, "/x"},
        {"[4] (1) Received file successfully (7 sec - 1 bytes)", false, 7, ""},
        {"[4] (1) Received file  successfully (7 sec - 1 bytes)", false, 7, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(TransferSecondsOf(c.line, c.sent), c.seconds);
        if (c.sent) {
            // The name as the decoding gives it tells where it ends.
            const CLogLine line{std::string_view(c.line)};
            // The name comes from decoding this same line, since it marks the place from which the
            // seconds are read.
            EXPECT_EQ(TransferSecondsOf(line.m_text, true, line.Decode().name), c.seconds);
        } else {
            EXPECT_EQ(ReceivedFileNameOf(c.line), c.received);
        }
        // What the decoder of the blocks keeps of the line, from the same rules.
        const CLineFacts facts = DecodeLine(c.line);
        const LineKind kind = c.sent ? LineKind::Sent : LineKind::Received;
        // The times get the kind and the name from the decoding and must agree with the functions
        // that search the line on their own. For a sent file the received name stays empty.
        const CLineTimes times = TimesOfLine(c.line, kind, facts.name);
        EXPECT_EQ(times.seconds, c.seconds);
        EXPECT_EQ(times.received, c.sent ? "" : c.received);
    }
}

TEST(AccumulatorTest, TheTimeFiguresCountEachLineInItsOwnHourAndWeekday) {
    CAccumulator stats;
    stats.Start(CHashKey::Process());
    CCountSettings settings;
    settings.timeFigures = true;
    stats.SetSettings(settings);
    CScriptedLines lines;
    lines.next = "USER bob";
    // 10 July 1997, a Thursday, and a day without a date.
    const auto thursday = [&] { return stats.m_dayTable.IndexOf(10052); };
    const auto unknown = [&] { return stats.m_dayTable.IndexOf(kUnknownDay); };
    // Puts off the decoding until the accumulator asks for the times, so a line that is not
    // counted costs nothing. The pointer is kept, not the text, so the line must outlive the call;
    // the literals here do.
    const auto at = [](const char* line) {
        return [line] { return GetLineTimes(line, DecodeLine(line)); };
    };
    stats.Count(lines, Record(LineKind::Connection, 1), "A", thursday,
                at("[5] Thu 10Jul97 23:59:59 (000001) connected"));
    // The text says Friday but the day passed in is Thursday; the checks below expect weekday 3,
    // so the weekday is not taken from the text.
    stats.Count(lines, Record(LineKind::Sent, 1, 2.5), "/f", thursday,
                at("[3] Fri 11Jul97 00:00:01 (000001) Sent file"));
    // The day is unknown but the time is good: the upload goes into hour 0 and into no weekday.
    stats.Count(lines, Record(LineKind::Received, 1, 1.5), "", unknown,
                at("[4] Fri 00Xxx97 00:30:00 (000001) Received file"));
    // The reverse case, a good day without a time: the 4 KB reach the site's total but no hour.
    stats.Count(lines, Record(LineKind::Sent, 1, 4), "/g", thursday,
                at("[3] Fri 11Jul97 no time (000001) Sent file"));
    // A transfer of no open connection is in no hour, and asks for no line.
    stats.Count(lines, Record(LineKind::Sent, 9, 8), "/h", thursday, NoLine);

    const CSiteStats* site = stats.m_sites.Find("A");
    ASSERT_NE(site, nullptr);
    // An ASSERT, because the pointer is followed on the next line; a site has hours only where
    // they were counted.
    ASSERT_NE(site->m_hours, nullptr);
    const CSiteHours& hours = *site->m_hours;
    EXPECT_EQ(hours.m_byHour[23].m_connections, 1u);
    EXPECT_EQ(hours.m_byWeekday[3][23].m_connections, 1u);
    EXPECT_EQ(hours.m_byHour[0].m_downloads, 1u);
    EXPECT_EQ(hours.m_byHour[0].m_kbDownloaded, 2.5);
    EXPECT_EQ(hours.m_byHour[0].m_uploads, 1u);
    EXPECT_EQ(hours.m_byHour[0].m_kbUploaded, 1.5);
    // The day comes from the line's day: the upload of no date in no weekday.
    EXPECT_EQ(hours.m_byWeekday[3][0].m_downloads, 1u);
    EXPECT_EQ(hours.m_byWeekday[3][0].m_uploads, 0u);
    // Adds up the 24 hours to show that a line without a time was not put into some hour by
    // default: the site has two downloads, the hours have one.
    CHourStats all;
    for (const CHourStats& hour : hours.m_byHour)
        all.Add(hour);
    EXPECT_EQ(all.m_downloads, 1u); // the line without a time in no hour
    EXPECT_EQ(all.m_connections, 1u);
    // 2.5 KB with a time and 4 KB without one.
    EXPECT_EQ(site->m_kbDownloaded, 6.5);
    // The names of received files are kept only where names are saved.
    EXPECT_EQ(site->m_uploads, nullptr);
}

TEST(AccumulatorTest, ReceivedFilesAreCountedByNameWhereNamesAreSaved) {
    CAccumulator stats;
    stats.Start(CHashKey::Process());
    CCountSettings settings;
    settings.timeFigures = true;
    // Both settings are needed for upload names: with timeFigures alone, as in the test before,
    // m_uploads stays null.
    settings.saveNames = true;
    stats.SetSettings(settings);
    CScriptedLines lines;
    lines.next = "USER bob";
    const auto day = [&] { return stats.m_dayTable.IndexOf(10052); };
    const auto at = [](const char* line) {
        return [line] { return GetLineTimes(line, DecodeLine(line)); };
    };
    stats.Count(lines, Record(LineKind::Connection, 1), "A", day,
                at("[5] Thu 10Jul97 10:00:00 (000001) connected"));
    // The name passed to Count is empty for these records, so the names must come from the line's
    // own times. /in/b arrives twice and must become one entry with a count of 2.
    for (const char* line :
         {"[4] Thu 10Jul97 10:00:01 (000001) Received file /in/b successfully (1 sec - 1 bytes)",
          "[4] Thu 10Jul97 10:00:02 (000001) Received file /in/a successfully (1 sec - 1 bytes)",
          "[4] Thu 10Jul97 10:00:03 (000001) Received file /in/b successfully (2 sec - 1 bytes)"})
        stats.Count(lines, Record(LineKind::Received, 1, 1), "", day, at(line));
    // A sent file of the same name must not raise the count of the received /in/a, which stays 1.
    stats.Count(lines, Record(LineKind::Sent, 1, 1), "/in/a", day,
                at("[3] Thu 10Jul97 10:00:04 (000001) Sent file /in/a successfully"));
    CSiteStats* site = stats.m_sites.Find("A");
    ASSERT_NE(site, nullptr);
    ASSERT_NE(site->m_uploads, nullptr);
    std::vector<std::pair<std::string, std::uint32_t>> received;
    // The tallies come out in the order of the names: /in/a stands first although /in/b was
    // received first.
    for (const auto& tally : site->m_uploads->RemoveAll())
        received.emplace_back(tally->m_name, tally->m_count);
    EXPECT_EQ(received,
              (std::vector<std::pair<std::string, std::uint32_t>>{{"/in/a", 1}, {"/in/b", 2}}));
}

} // namespace
} // namespace orvelle
