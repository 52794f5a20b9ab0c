// The log generator: same options give the same bytes, and the logs it writes have the layout
// and the connection discipline that the benchmarks and the scale tests rely on.

#include "support/TempDir.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using orvelle::test::CTempDir;
using orvelle::test::ReadFile;

int RunGenlog(const std::string& arguments) {
    const int status = std::system((std::string(ORVELLE_GENLOG) + " " + arguments).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Generate(const std::string& arguments) {
    CTempDir dir;
    const std::string path = dir.Path("log");
    EXPECT_EQ(RunGenlog(arguments + " -o " + path + " 2>&1"), 0) << arguments;
    return ReadFile(path);
}

// Splits at CR LF; every line must end with the pair, and no other CR or LF may occur.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos || text.compare(end, 2, "\r\n") != 0) {
            ADD_FAILURE() << "line without CR LF at byte " << start;
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

bool Contains(const std::string& text, const char* phrase) {
    return text.find(phrase) != std::string::npos;
}

// The connection number, six digits in "(NNNNNN)" after the time.
int Number(const std::string& line) {
    return std::atoi(line.substr(26, 6).c_str());
}

std::string Address(const std::string& line) {
    const size_t at = line.find("(Local address ");
    return at == std::string::npos ? "" : line.substr(at + 15, line.size() - at - 16);
}

std::string SentName(const std::string& line) {
    const size_t at = line.find("Sent file ");
    const size_t end = line.find(" successfully (");
    return line.substr(at + 10, end - at - 10);
}

TEST(GenlogTest, SameSeedGivesSameBytesInEveryMode) {
    const char* const modes[] = {"--lines 4000 --sites 4 --open 30", "--size 300K --days 2",
                                 "--never-close --connections 800", "--distinct-files 700"};
    for (const std::string mode : modes) {
        const std::string first = Generate(mode + " --seed 11");
        EXPECT_GT(first.size(), 10000u) << mode;
        EXPECT_EQ(first, Generate(mode + " --seed 11")) << mode;
        EXPECT_NE(first, Generate(mode + " --seed 12")) << mode;
    }
}

// The committed sample must be what its documented command writes, on every machine.
TEST(GenlogTest, RegeneratesTheBundledSample) {
    const std::string source = ORVELLE_SOURCE_DIR;
    const std::string readme = ReadFile(source + "/examples/README.md");
    const std::string program = "build/orvelle-genlog ";
    const size_t begin = readme.find(program);
    const size_t end = readme.find(" -o examples/ftp.log", begin);
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    const std::string arguments =
        readme.substr(begin + program.size(), end - begin - program.size());
    const std::string sample = ReadFile(source + "/examples/ftp.log");
    ASSERT_FALSE(sample.empty());
    EXPECT_TRUE(Generate(arguments) == sample) << "examples/ftp.log differs from: " << arguments;
}

// Tag, weekday, DDMonYY date, time and connection number sit where the reader expects them, the
// weekday fits the date, two-digit years cross a century, and the clock never runs backwards.
TEST(GenlogTest, LinesFollowTheLogLayout) {
    using namespace std::chrono;
    const std::vector<std::string> lines =
        Lines(Generate("--seed 3 --lines 20000 --sites 4 --open 30 --start 12/30/1999 --days 4"));
    ASSERT_EQ(lines.size(), 20000u);
    static const std::string kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const std::string kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const sys_days first = year{1999} / December / 30;
    const sys_days last = year{2000} / January / 2;
    sys_seconds previous{};
    std::set<sys_days> days;
    for (const std::string& line : lines) {
        ASSERT_GE(line.size(), 35u) << line;
        ASSERT_TRUE(line[0] == '[' && line[2] == ']' && line[3] == ' ' && line[7] == ' ' &&
                    line[15] == ' ' && line[24] == ' ' && line[25] == '(' && line[32] == ')' &&
                    line[33] == ' ')
            << line;
        const size_t month = kMonths.find(line.substr(10, 3));
        ASSERT_TRUE(month != std::string::npos && month % 3 == 0) << line;
        const int yy = std::stoi(line.substr(13, 2));
        const year_month_day date{year{yy < 70 ? 2000 + yy : 1900 + yy},
                                  std::chrono::month{unsigned(month / 3 + 1)},
                                  day{unsigned(std::stoi(line.substr(8, 2)))}};
        ASSERT_TRUE(date.ok()) << line;
        const sys_days when{date};
        ASSERT_TRUE(when >= first && when <= last) << line;
        EXPECT_EQ(line.substr(4, 3), kWeekdays[weekday{when}.c_encoding()]) << line;
        const sys_seconds stamp = when + hours{std::stoi(line.substr(16, 2))} +
                                  minutes{std::stoi(line.substr(19, 2))} +
                                  seconds{std::stoi(line.substr(22, 2))};
        ASSERT_GE(stamp, previous) << line;
        previous = stamp;
        days.insert(when);
        for (int i = 26; i < 32; ++i) {
            ASSERT_TRUE(line[i] >= '0' && line[i] <= '9') << line;
        }
    }
    EXPECT_EQ(days.size(), 4u);
}

// Replays a log: connections open only under free numbers, every other line belongs to an open
// connection, the login line usually follows its connection line directly, named-user logins
// contain none of the phrases that would make them anonymous or closing, and downloads are
// spread like real ones (a few popular files, a long tail).
TEST(GenlogTest, ConnectionsAreOpenedUsedAndClosedConsistently) {
    const std::vector<std::string> lines =
        Lines(Generate("--seed 5 --lines 60000 --sites 3 --open 40 --files 500"));
    const std::set<std::string> sites = {"192.168.0.10", "10.0.0.5", "172.16.3.20"};
    std::set<int> open;
    std::map<std::string, int> downloads;
    std::map<std::string, int> lookAhead; // what the line after a connection line is
    int connections = 0, uploads = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const int number = Number(line);
        const std::string tag = line.substr(0, 3);
        if (tag == "[5]" && Contains(line, "(Local address")) {
            ASSERT_TRUE(open.insert(number).second) << "number still open: " << line;
            EXPECT_EQ(sites.count(Address(line)), 1u) << line;
            ++connections;
            if (i + 1 < lines.size()) {
                const std::string& next = lines[i + 1];
                const bool own = Number(next) == number;
                if (Contains(next, "IP") || Contains(next, "ANONYMOUS")) {
                    ++lookAhead[own ? "anonymous" : "anonymous, other connection"];
                } else if (Contains(next, "Closing")) {
                    ++lookAhead[own ? "closing" : "closing, other connection"];
                } else {
                    ++lookAhead[own ? "user" : "user, other connection"];
                }
            }
            continue;
        }
        ASSERT_EQ(open.count(number), 1u) << "line of a connection not open: " << line;
        if (tag == "[5]") {
            ASSERT_TRUE(Contains(line, "Closing connection")) << line;
            open.erase(number);
        } else if (tag == "[3]") {
            ASSERT_TRUE(Contains(line, "Sent file ") && Contains(line, " bytes)")) << line;
            ++downloads[SentName(line)];
        } else if (tag == "[4]") {
            ASSERT_TRUE(Contains(line, "Received file ") && Contains(line, " bytes)")) << line;
            ++uploads;
        } else {
            EXPECT_FALSE(Contains(line, "Sent file") || Contains(line, "Received file") ||
                         Contains(line, "Closing connection") || Contains(line, "(Local address"))
                << line;
            if (tag == "[1]" && !Contains(line, "ANONYMOUS") && !Contains(line, " IP ")) {
                EXPECT_FALSE(Contains(line, "IP") || Contains(line, "Closing")) << line;
            }
        }
    }
    EXPECT_GT(connections, 3000);
    EXPECT_GT(uploads, 500);
    EXPECT_GT(open.size(), 20u); // still open when the log ends
    // Most connection lines are followed by their own login line; all look-ahead cases occur.
    EXPECT_GT(lookAhead["anonymous"] + lookAhead["user"], connections * 9 / 10);
    for (const char* kind : {"anonymous", "user", "closing", "anonymous, other connection",
                             "user, other connection"}) {
        EXPECT_GT(lookAhead[kind], 0) << kind;
    }
    int total = 0, most = 0;
    for (const auto& [name, count] : downloads) {
        total += count;
        most = std::max(most, count);
    }
    EXPECT_GT(downloads.size(), 400u);
    EXPECT_GT(most, total / 20);
}

TEST(GenlogTest, ScaleModesAndLengths) {
    {
        SCOPED_TRACE("--never-close");
        const std::vector<std::string> lines = Lines(Generate("--never-close --connections 3000"));
        std::set<int> numbers;
        for (const std::string& line : lines) {
            ASSERT_FALSE(Contains(line, "Closing")) << line;
            if (Contains(line, "(Local address")) {
                EXPECT_TRUE(numbers.insert(Number(line)).second) << line;
            }
        }
        EXPECT_EQ(numbers.size(), 3000u);
    }
    {
        SCOPED_TRACE("--distinct-files");
        const std::vector<std::string> lines = Lines(Generate("--distinct-files 2500"));
        std::set<std::string> names, addresses;
        for (const std::string& line : lines) {
            if (line.compare(0, 3, "[3]") == 0) {
                names.insert(SentName(line));
            }
            if (Contains(line, "(Local address")) {
                addresses.insert(Address(line));
            }
        }
        EXPECT_EQ(names.size(), 2500u);
        EXPECT_EQ(addresses.size(), 1u);
    }
    {
        SCOPED_TRACE("--size");
        const std::string text = Generate("--size 100000");
        EXPECT_LE(text.size(), 100000u);
        EXPECT_GT(text.size(), 100000u - 300);
        EXPECT_EQ(text.compare(text.size() - 2, 2, "\r\n"), 0);
    }
}

// The shapes of open connections: clients that leave without a closing line, a bound on the
// connections open at once (the oldest abandoned one timed out first), and logins that come
// only after lines of other connections. Replayed: the most connections open at once, the
// closing lines, and how often a connection line is followed by a line of its own connection.
TEST(GenlogTest, ShapesOfOpenConnections) {
    const struct {
        const char* arguments;
        int mostOpenAtLeast, mostOpenAtMost;
        int closingAtLeast, closingAtMost; // per mille of the connections
        int ownNextAtLeast, ownNextAtMost; // per mille of the connection lines
    } cases[] = {
        {"--open 30", 25, 30, 900, 1000, 900, 1000},
        {"--open 30 --abandon 1000", 1000, 100000, 0, 0, 900, 1000},
        {"--open 30 --abandon 500 --max-open 200", 200, 200, 900, 1000, 900, 1000},
        {"--open 30 --abandon 300 --never-close", 1000, 100000, 0, 0, 900, 1000},
        {"--open 30 --late-logins 1000", 25, 30, 900, 1000, 0, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::vector<std::string> lines =
            Lines(Generate(std::string(c.arguments) + " --seed 7 --lines 30000"));
        ASSERT_EQ(lines.size(), 30000u);
        std::set<int> open;
        int connections = 0, closings = 0, ownNext = 0, most = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            const int number = Number(line);
            if (Contains(line, "(Local address")) {
                ASSERT_TRUE(open.insert(number).second) << "number still open: " << line;
                ++connections;
                ownNext += i + 1 < lines.size() && Number(lines[i + 1]) == number;
            } else {
                ASSERT_EQ(open.count(number), 1u) << "line of a connection not open: " << line;
                if (Contains(line, "Closing connection")) {
                    open.erase(number);
                    ++closings;
                }
            }
            most = std::max(most, static_cast<int>(open.size()));
        }
        ASSERT_GT(connections, 1000);
        EXPECT_GE(most, c.mostOpenAtLeast);
        EXPECT_LE(most, c.mostOpenAtMost);
        EXPECT_GE(closings * 1000 / connections, c.closingAtLeast);
        EXPECT_LE(closings * 1000 / connections, c.closingAtMost);
        EXPECT_GE(ownNext * 1000 / connections, c.ownNextAtLeast);
        EXPECT_LE(ownNext * 1000 / connections, c.ownNextAtMost);
    }
}

TEST(GenlogTest, RefusesBadOptions) {
    for (const char* arguments :
         {"--lines 5 --size 10", "--lines 0", "--size 12X", "--start 02/30/1999",
          "--start 1/1/1969", "--start 12/31/2069 --days 2", "--sites 2 --distinct-files 9",
          "--never-close --connections 1000001", "--abandon 1001", "--late-logins x",
          "--open 50 --max-open 49", "--max-open 0", "--frobnicate"}) {
        EXPECT_EQ(RunGenlog(std::string(arguments) + " -o /dev/null 2>/dev/null"), 2) << arguments;
    }
}

} // namespace
