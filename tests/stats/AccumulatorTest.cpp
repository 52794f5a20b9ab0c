// The counting rule on its own, fed by a scripted producer: what a line
// counts, and when the line after a connection line is read ahead, given
// back or consumed.
#include "stats/Accumulator.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace orvelle {
namespace {

// A producer whose next line is scripted; it records the look-ahead's calls.
struct CScriptedLines {
    std::optional<std::string> next; // nothing: the end of the log
    int readAheads = 0;
    std::vector<bool> ends; // EndReadAhead's `consumed`, in order

    bool ReadAhead(LoginKind& kind) {
        ++readAheads;
        if (!next)
            return false;
        kind = GetLoginKind(*next);
        return true;
    }
    void EndReadAhead(bool consumed) { ends.push_back(consumed); }
    void CountName(CAccumulator& stats, std::uint32_t site, std::string_view name) {
        stats.CountName(stats, site, name);
    }
};

CLineRecord Record(LineKind kind, std::int32_t number, double kilobytes = 0) {
    CLineRecord record;
    record.kind = kind;
    record.hasNumber = true;
    record.number = number;
    record.kilobytes = kilobytes;
    return record;
}

TEST(AccumulatorTest, TheLineAfterAnAcceptedConnectionIsReadAheadOnce) {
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
        if (c.numberOpen) {
            lines.next = "USER first";
            stats.Count(lines, Record(LineKind::Connection, 1), "10.0.0.9", day);
            lines = CScriptedLines();
        }
        const CRunSummary before = stats.Summary();
        lines.next = c.next;
        stats.Count(lines, Record(LineKind::Connection, 1), "10.0.0.1", day);
        EXPECT_EQ(lines.readAheads, c.readAheads);
        EXPECT_EQ(lines.ends, c.ends);
        EXPECT_EQ(stats.Summary().linesConsumedByLookAhead - before.linesConsumedByLookAhead,
                  c.consumed);
        EXPECT_EQ(stats.Summary().connectionsRefused, c.refused);
        CSiteStats* site = stats.m_sites.Find("10.0.0.1");
        EXPECT_EQ(site != nullptr, c.visitors + c.anonymous > 0);
        if (site) {
            EXPECT_EQ(site->m_visitors, c.visitors);
            EXPECT_EQ(site->m_anonymous, c.anonymous);
        }
        if (c.otherSite) {
            EXPECT_EQ(stats.Findings().otherSites, std::vector<std::string>{"10.0.0.1"});
        }
    }
}

TEST(AccumulatorTest, LinesOtherThanConnectionsNeverReadAhead) {
    CAccumulator stats;
    stats.Start(CHashKey::Process());
    CScriptedLines lines;
    lines.next = "USER bob";
    int days = 0;
    const auto day = [&] {
        ++days;
        return stats.m_dayTable.IndexOf(1);
    };
    stats.Count(lines, Record(LineKind::Connection, 7), "A", day);
    CLineRecord outside = Record(LineKind::Connection, 8);
    outside.outside = true;
    stats.Count(lines, outside, "B", day);
    stats.Count(lines, Record(LineKind::Sent, 7, 2.5), "/f", day);
    stats.Count(lines, Record(LineKind::Received, 7, 1.5), "", day);
    stats.Count(lines, Record(LineKind::Other, 0), "", day);
    stats.Count(lines, Record(LineKind::Closing, 7), "", day);
    stats.Count(lines, Record(LineKind::Sent, 7, 9), "/late", day);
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

} // namespace
} // namespace orvelle
