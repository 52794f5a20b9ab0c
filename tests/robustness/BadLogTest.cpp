// Any byte sequence as a log: no crash, no hang, and a report that follows
// the rules: line-end variants and junk give the report of the clean log,
// garbage gives the bare header, cut phrases give neutral values, numbers of
// any length read as the C library reads them.
#include "robustness/Robustness.h"
#include "support/Lines.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <random>

namespace orvelle {
namespace {

using namespace test;

// Runs damaged logs at two levels and compares the results with fixed values. The fixture tests
// pass a whole log to Run, compare or search the report text it returns, and then check the end of
// the run with ExpectCompleted. The plain tests build a CLogLine from a single line and read its
// getters, which shows which field is responsible when a report differs. Both levels cut the same
// sample lines byte by byte and use the same thresholds, so a field that appears too early or too
// late in CLogLine should also show in the report.
class BadLogTest : public CRunFixture {};

// Takes the text between line ends, without the ends themselves. The text must end in CR LF,
// because the step to the next line relies on finding one.
std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::string Join(const std::vector<std::string>& lines, const std::vector<std::string>& ends) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += lines[i] + ends[i % ends.size()];
    return text;
}

// Bytes without CR, LF and "(", starting with a tag no rule reads.
std::string Junk(std::size_t size, unsigned seed, int low, int high) {
    // The seed is a parameter so that a failing case can be repeated with the same bytes.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(low, high);
    std::string junk = "[9]";
    // The size includes the three bytes of the tag, so Junk(7, 4, 0, 255) adds only four random
    // bytes. The range must hold at least one byte that is not filtered out, or the loop would not
    // end.
    while (junk.size() < size) {
        const char c = static_cast<char>(byte(random));
        // A CR or LF would break the junk into further lines without the tag, and a "(" is what
        // makes a line have a connection number.
        if (c != '\r' && c != '\n' && c != '(')
            junk.push_back(c);
    }
    return junk;
}

TEST_F(BadLogTest, LineEndsAndJunkGiveTheReportOfTheCleanLog) {
    const std::string clean = ReadFile(kData + "/small.log");
    const std::string expected = ReadFile(kData + "/small-plain.rpt");
    const std::vector<std::string> lines = SplitCrLf(clean);

    // Junk where no rule looks: after the first line, and in the time of day.
    const auto withJunkLines = [&](std::vector<std::string> junk) {
        // Works on a copy, so each case starts from the clean lines and not from those of the case
        // before.
        std::vector<std::string> changed = lines;
        changed.insert(changed.begin() + 1, junk.begin(), junk.end());
        return Join(changed, {"\r\n"});
    };
    std::vector<std::string> binaryTimes = lines;
    // The first colon of a line is taken to be the one after the hour, so two bytes back is the
    // start of the eight bytes of "hh:mm:ss". The replacement is also eight bytes, which keeps all
    // later columns in place, and its length is given explicitly because it begins and ends with
    // NUL.
    for (auto& line : binaryTimes)
        line.replace(line.find(':') - 2, 8, std::string("\0\x01\x80\xff\xfe\x7f\x1b\0", 8));

    // The two cuts of the clean log differ by one byte: two bytes less removes the whole last line
    // end, one byte less leaves its CR behind.
    const struct {
        const char* name;
        std::string log;
    } cases[] = {
        {"LF line ends", Join(lines, {"\n"})},
        {"CR line ends", Join(lines, {"\r"})},
        {"mixed line ends", Join(lines, {"\r\n", "\n", "\r"})},
        {"no line end after the last line", clean.substr(0, clean.size() - 2)},
        {"a lone CR at the end", clean.substr(0, clean.size() - 1)},
        {"NUL bytes", withJunkLines({std::string(5000, '\0'), Junk(5000, 1, 0, 8)})},
        {"bytes above 127",
         withJunkLines({Junk(5000, 2, 128, 255), "\xef\xbb\xbf\xc3\xa4\xe2\x82\xac"})},
        {"binary bytes", withJunkLines({Junk(100000, 3, 0, 255), Junk(7, 4, 0, 255)})},
        {"a line of 1 MB", withJunkLines({Junk(1 << 20, 5, 32, 126)})},
        {"empty lines of every kind", withJunkLines({"", "\n\r\r\n\n", ""})},
        {"binary times of day", Join(binaryTimes, {"\r\n"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stops at the first difference, since the reports are long and a broken rule would tend
        // to fail many cases alike.
        ASSERT_EQ(Run(c.log), expected);
        ExpectCompleted();
    }
}

TEST_F(BadLogTest, GarbageGivesTheBareHeader) {
    // The standard fixes the sequence of this generator for a given seed, so the megabyte of
    // random bytes is the same on every platform.
    std::mt19937 random(7);
    std::string randomBytes(1 << 20, '\0');
    for (auto& c : randomBytes)
        c = static_cast<char>(random());
    // Runs through 128 to 255 in order, 546 full rounds and 112 bytes more. Where char is signed,
    // all of these are negative values.
    std::string high;
    for (int i = 0; i < 70000; ++i)
        high.push_back(static_cast<char>(128 + i % 128));

    const struct {
        const char* name;
        std::string log;
    } cases[] = {
        {"empty", ""},
        {"random bytes", randomBytes},
        {"NUL bytes", std::string(65536, '\0')},
        {"0xFF bytes", std::string(65536, '\xff')},
        {"bytes above 127", high},
        {"only CR", std::string(1000, '\r')},
        {"only LF", std::string(1000, '\n')},
        {"only LF CR", std::string(1000, '\n') + std::string(1000, '\r')},
        {"one line without line end", std::string(1 << 20, 'x')},
        {"a lone CR", "\r"},
        {"a lone LF", "\n"},
        {"one byte", "x"},
        {"tags without anything", "[5]\r\n[3]\r\n[4]\r\n[5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(c.log), BareHeader("small.log"));
        ExpectCompleted();
    }
}

// The lines of a connection, each cut after every one of its bytes.
const std::string kConnect = Connect(17, "192.168.0.10");
// Both sizes are multiples of 1024, so they give exactly 20 and 100 kilobytes and can be compared
// as text.
const std::string kSent = Sent(17, "/pub/readme.txt", 20480);
const std::string kReceived = Received(17, "/in/data.zip", 102400);
const std::string kClose = Close(17);

// The length of the shortest prefix of `line` that holds all of `marker`.
std::size_t Through(const std::string& line, const std::string& marker, std::size_t from = 0) {
    // Position plus length: "bc" in "abcd" is found at 1 and gives 3. The marker must occur in the
    // line, or the sum would wrap round to a small number.
    return line.find(marker, from) + marker.size();
}

TEST(CutPhraseTest, EveryFieldIsNeutralUntilItsLineHoldsAllItNeeds) {
    // Each row: the line, the value when the line holds at least `whole`
    // bytes, and the neutral value below.
    struct Row {
        // Points at one of the constants above, which outlive the table.
        const std::string* line;
        std::size_t whole;
        std::function<std::string(const CLogLine&)> value;
        std::string full, neutral;
    };
    const auto date = [](const CLogLine& l) {
        return std::to_string(l.GetDay()) + "/" + std::to_string(l.GetMonth()) + "/" +
               std::to_string(l.GetYear());
    };
    const auto address = [](const CLogLine& l) { return std::string(l.GetLocalAddress()); };
    const auto kb = [](const CLogLine& l) { return std::to_string(l.GetTransferSize()); };
    const auto name = [](const CLogLine& l) { return std::string(l.GetSentFileName()); };
    const auto kind = [](const CLogLine& l) { return std::string(ToText(l.GetLoginKind())); };
    // The three flags become one text in the order closing, sent, received, so "010" also checks
    // that the other two stay false.
    const auto flags = [](const CLogLine& l) {
        return std::to_string(l.IsClosingConnection()) + std::to_string(l.IsSentFile()) +
               std::to_string(l.IsReceivedFile());
    };
    const std::size_t dateEnd = Through(kConnect, "97 "); // the blank after the year
    // A `whole` of 0 means that no cut changes the value. The two closing rows differ on purpose:
    // the kind needs just the word "Closing", the flag the full phrase.
    const std::vector<Row> rows = {
        {&kConnect, dateEnd, date, "8/7/1997", "0/0/0"},
        {&kConnect, Through(kConnect, "10)"), address, "192.168.0.10", ""},
        {&kConnect, 0, kind, "User", "User"},
        {&kSent, dateEnd, date, "8/7/1997", "0/0/0"},
        {&kSent, Through(kSent, "Sent file"), flags, "010", "000"},
        {&kSent, Through(kSent, "20480 "), kb, "20.000000", "0.000000"},
        {&kSent, Through(kSent, "successfully ("), name, "/pub/readme.txt", ""},
        {&kReceived, Through(kReceived, "Received file"), flags, "001", "000"},
        {&kReceived, Through(kReceived, "102400 "), kb, "100.000000", "0.000000"},
        {&kReceived, 0, name, "", ""},
        {&kClose, Through(kClose, "Closing connection"), flags, "100", "000"},
        {&kClose, Through(kClose, "Closing"), kind, "Closing", "User"},
    };
    for (const Row& row : rows)
        for (std::size_t n = 0; n <= row.line->size(); ++n) {
            // The prefix of length 0 is the empty line, and the last one is the uncut line, so
            // both ends of the range are covered.
            const CLogLine line(row.line->substr(0, n));
            EXPECT_EQ(row.value(line), n >= row.whole ? row.full : row.neutral) << line.m_text;
        }
    // The connection number needs its "("; then it grows digit by digit.
    const std::size_t paren = kConnect.find('(');
    for (std::size_t n = 0; n <= kConnect.size(); ++n) {
        const auto number = CLogLine(kConnect.substr(0, n)).GetConnectionNumber();
        EXPECT_EQ(number.has_value(), n > paren) << n;
        // Seven bytes are the parenthesis and the six digits "000017". One byte less leaves
        // "(00001", which reads as 1, so the value is compared only from here on.
        if (n >= paren + 7) {
            EXPECT_EQ(number, 17) << n;
        }
    }
}

TEST_F(BadLogTest, ATruncatedLastLineCountsOnlyWhatItHolds) {
    // File names appear in the report only with this option, and the check for the name below
    // depends on it.
    m_window.m_checked[ControlId::SaveNames] = true;
    const std::string start = CrLf({kConnect, Login(17, "bob")});
    for (std::size_t n = 0; n <= kSent.size(); ++n) {
        SCOPED_TRACE(n);
        const std::string report = Run(start + kSent.substr(0, n));
        ExpectCompleted();
        // 20480 bytes are 20 KB or 0.0195 MB, which rounds to 0.02. Below the threshold the size
        // is 0, although the line may already count as a sent file.
        const bool counted = n >= Through(kSent, "20480 ");
        const bool named = n >= Through(kSent, "successfully (");
        EXPECT_NE(report.find(counted ? "downloaded : 0.02 MB" : "downloaded : 0.00 MB"),
                  std::string::npos);
        EXPECT_EQ(report.find("/pub/readme.txt") != std::string::npos, named);
        EXPECT_EQ(report.find("NO file downloaded.") != std::string::npos,
                  n < Through(kSent, "Sent file"));
        // Without the cut line the connection line, read by the driver, is the last.
        EXPECT_EQ(report.find("Finishes on : Tuesday, July, 08, 1997.") != std::string::npos,
                  n == 0 || n >= Through(kSent, "97 "));
    }
    // A connection line cut anywhere as the last line: its site exists once
    // its address is closed, with one visitor (the look-ahead finds nothing).
    for (std::size_t n = 0; n <= kConnect.size(); ++n) {
        SCOPED_TRACE(n);
        const std::string report = Run(kConnect.substr(0, n));
        ExpectCompleted();
        // The text spans the line end, so the zero total must stand directly under this site and
        // not under some other heading.
        EXPECT_EQ(report.find("Site : 192.168.0.10\r\nTotal Mbytes downloaded : 0.00 MB") !=
                      std::string::npos,
                  n == kConnect.size());
    }
}

TEST(NumberFieldTest, NumbersOfAnyLengthReadAsTheCLibraryReadsThem) {
    const std::string prefix =
        "[3] Tue 08Jul97 10:16:02 (000017) Sent file a successfully (2 sec - ";
    // GetTransferSize gives kilobytes, so "1536" comes back as 1.5.
    const auto kilobytes = [&](const std::string& count) {
        return CLogLine(prefix + count + " bytes)").GetTransferSize();
    };
    const struct {
        std::string count;
        // Compared exactly, without a tolerance: dividing by 1024 changes only the exponent of
        // these doubles and loses no digits. Values too large for a double, hexadecimal and the
        // names of infinity and NaN all give 0, while an exponent without digits is dropped, so
        // "1e+" reads as 1.
        double kb;
    } sizes[] = {
        {"1536", 1.5},
        {std::string(1000, '0') + "1536", 1.5},
        {"1536." + std::string(500, '0') + "1", 1.5},
        {"1" + std::string(299, '0'), 1e299 / 1024},
        {std::string(308, '9'), 1e308 / 1024},
        {"1.7976931348623157e308", DBL_MAX / 1024},
        {std::string(400, '9'), 0.0}, // beyond every double
        {"1" + std::string(5000, '0'), 0.0},
        {"1e309", 0.0},
        {"-1e308", -1e308 / 1024},
        {"1e-400", 0.0},
        {"0x400", 0.0},
        {"inf", 0.0},
        {"infinity", 0.0},
        {"nan", 0.0},
        {"-nan", 0.0},
        {".5", 0.5 / 1024},
        {"5.", 5.0 / 1024},
        {"1e", 1.0 / 1024},
        {"1e+", 1.0 / 1024},
        {"2e3x", 2.0 * 1000 / 1024},
        {"++1", 0.0},
        {"-", 0.0},
        {"", 0.0},
    };
    for (const auto& s : sizes)
        EXPECT_EQ(kilobytes(s.count), s.kb) << s.count.substr(0, 40);

    // The parenthesis is always there, so value() has something to return even when `digits` is
    // empty; the number is then 0.
    const auto number = [](const std::string& digits) {
        return CLogLine("[5] Tue 08Jul97 10:16:02 (" + digits + ") Closing connection")
            .GetConnectionNumber()
            .value();
    };
    const struct {
        // At most six characters are read and a sign is one of them: "-99999999" is read as
        // "-99999", and "+000017" as "+00001", which is 1.
        std::string digits;
        std::int32_t number;
    } numbers[] = {
        {"000017", 17},
        {"1234567890123", 123456},
        {std::string(1000, '9'), 999999},
        {"-99999999", -99999},
        {"+000017", 1},
        {"+0000017", 0},
        {"", 0},
        {"x1", 0},
    };
    for (const auto& n : numbers)
        EXPECT_EQ(number(n.digits), n.number) << n.digits.substr(0, 40);

    // Date fields: a field longer than its two digits shifts the others.
    const struct {
        std::string date;
        // The year is the number read plus 1900, so 97 gives 1997 and 200 gives 2100. At the upper
        // limit it stays at INT_MAX instead of overflowing. A month of 0 means that no month name
        // was found where it was expected.
        int day, month, year;
    } dates[] = {
        {"08Jul97", 8, 7, 1997},
        {"08Jul" + std::string(30, '9'), 8, 0, INT_MAX},
        {"08Jul-" + std::string(30, '9'), 8, 0, INT_MIN + 1900},
        {"08Jul200", 8, 0, 2100},
        {std::string(30, '9') + "Jul97", INT_MAX, 0, INT_MAX},
        {"-" + std::string(30, '9') + "Jul97", INT_MIN, 0, INT_MAX},
    };
    for (const auto& d : dates) {
        const CLogLine line("[5] Tue " + d.date + " 10:16:02 (000017) Closing connection");
        EXPECT_EQ(line.GetDay(), d.day) << d.date;
        EXPECT_EQ(line.GetMonth(), d.month) << d.date;
        EXPECT_EQ(line.GetYear(), d.year) << d.date;
    }
}

TEST_F(BadLogTest, NumbersOfAnyLengthInTheReport) {
    m_window.m_checked[ControlId::SaveNames] = true;
    const std::string open = CrLf({Connect(17, "10.0.0.1"), Login(17, "bob")});
    // Takes the size as text, so that values no integer type could hold can be put into the line.
    const auto sent = [](const std::string& bytes, const std::string& date = "08Jul97") {
        return Prefix("[3]", 17, date) + "Sent file a successfully (2 sec - " + bytes +
               " bytes)\r\n";
    };
    // The odd dates are carried over like calendar overflow: month 0 of the year 2147483647 is
    // December 2147483646, and a day of -2147483648 goes back about 5.88 million years, to
    // 2141604036.
    const struct {
        const char* name;
        std::string log;
        std::vector<std::string> shown; // texts the report must hold
    } cases[] = {
        {"a size of 400 digits adds nothing",
         open + sent(std::string(400, '9')),
         {"downloaded : 0.00 MB", "    a ....", "1 time(s)"}},
        {"the largest size",
         open + sent("1.7976931348623157e308"),
         {"downloaded : 17144137714980275231793157933397708587462479355415820751086948089900"}},
        {"sizes whose sum is beyond every double",
         [&] {
             std::string log = open;
             // Each line adds about 1.66e305 KB, so the sum passes the largest double, about
             // 1.797e308, at the 1083rd line; 1100 lines are enough.
             for (int i = 0; i < 1100; ++i)
                 log += sent("1.7e308");
             return log;
         }(),
         {"downloaded : inf MB", "transferred : inf MB", "1100 time(s)"}},
        {"a year of 30 digits is in December of the year before the largest",
         open + sent("1024", "08Jul" + std::string(30, '9')),
         {"Starts on : Tuesday, July, 08, 1997.\r\nFinishes on : Saturday, December, 08, "
          "2147483646.\r\n"}},
        {"a negative year is no date",
         open + sent("1024", "08Jul-" + std::string(30, '9')),
         {"Starts on : Tuesday, July, 08, 1997.\r\nNo date range."}},
        // The year field then reads the day's digits too: the largest year.
        {"a day of 30 digits rolls beyond every year",
         open + sent("1024", std::string(30, '9') + "Jul97"),
         {"Starts on : Tuesday, July, 08, 1997.\r\nNo date range."}},
        {"a negative day of 30 digits counts back from the largest year",
         open + sent("1024", "-" + std::string(30, '9') + "Jul97"),
         {"Starts on : Tuesday, July, 08, 1997.\r\nFinishes on : Wednesday, May, 21, "
          "2141604036.\r\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string report = Run(c.log);
        ExpectCompleted();
        // The report is cut to 2000 bytes in the message, because sizes near the largest double
        // print with hundreds of digits.
        for (const auto& text : c.shown)
            EXPECT_NE(report.find(text), std::string::npos) << text << "\n"
                                                            << report.substr(0, 2000);
    }
}

} // namespace
} // namespace orvelle
