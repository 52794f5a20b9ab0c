// Lines read ahead in blocks: the same lines, positions and progress as
// reading them one by one, and a run on any number of threads that ends as
// the line-by-line run does.
#include "read/LinePipeline.h"

#include "run/AnalyzerDlg.h"
#include "stats/Days.h"
#include "support/FakeWindow.h"
#include "support/Lines.h"
#include "support/TempDir.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sched.h>
#endif

namespace orvelle {
namespace {

using namespace test;

struct CLineSeen {
    std::string text;
    std::uint64_t position; // after the line
    std::uint64_t progress;
    friend bool operator==(const CLineSeen&, const CLineSeen&) = default;
};

void PrintTo(const CLineSeen& line, std::ostream* os) {
    *os << '"' << line.text.substr(0, 60) << "\" (" << line.text.size() << " bytes) at "
        << line.position << ", progress " << line.progress;
}

std::vector<CLineSeen> ByReadLine(const std::vector<std::string>& paths) {
    CLogFile file;
    EXPECT_TRUE(file.Open(paths));
    std::vector<CLineSeen> lines;
    while (file.HasMoreText()) {
        const std::string text(file.ReadLine());
        lines.push_back({text, file.GetPosition(), file.GetProgress()});
    }
    EXPECT_FALSE(file.Failed());
    return lines;
}

std::vector<CLineSeen> ByBlocks(const std::vector<std::string>& paths) {
    CLogFile file;
    EXPECT_TRUE(file.Open(paths));
    std::vector<CLineSeen> lines;
    CLineBlock block;
    CDateFilter all;
    while (file.ReadBlock(block.m_text)) {
        block.Decode(all);
        EXPECT_GT(block.GetLineCount(), 0u);
        for (std::size_t i = 0; i < block.GetLineCount(); ++i)
            lines.push_back({std::string(block.GetLine(i)),
                             block.m_text.position + block.m_lineEnds[i], block.GetProgress(i)});
    }
    EXPECT_FALSE(file.Failed());
    return lines;
}

// Text of lines of any length with any line ends, a CR LF often split across
// the reader's refills, and now and then a line longer than its buffer.
std::string MixedText(std::mt19937& random, std::size_t size) {
    static const char* const kEnds[] = {"\r\n", "\r", "\n", "\r\n", "\n\r"};
    std::string text;
    while (text.size() < size) {
        const std::size_t length =
            random() % 50 == 0 ? 300'000 + random() % 300'000 : random() % 200;
        for (std::size_t i = 0; i < length; ++i)
            text += static_cast<char>('a' + random() % 26);
        text += kEnds[random() % 5];
    }
    return text;
}

TEST(LinePipelineTest, BlocksHoldTheLinesThatReadLineGives) {
    CTempDir dir;
    std::mt19937 random(7);
    const std::string big = MixedText(random, 3'000'000);
    // Files that end with a CR, with no line end, empty, and a first file
    // that ends where the reader's buffer does.
    const std::vector<std::vector<std::string>> logs = {
        {big},
        {big + "last line without an end"},
        {big.substr(0, CLogFile::kBufferSize - 1) + "\r", "\nfirst of the second file\r\n", "",
         "x"},
        {std::string(CLogFile::kBufferSize, 'y'), "\n", big.substr(0, 1'000'000)},
        {"", "\r\n\r\n", "\r"},
        {"a\n\n\nb\n", "\n\nc\r\r\n\n"},
    };
    for (std::size_t i = 0; i < logs.size(); ++i) {
        SCOPED_TRACE("log " + std::to_string(i));
        std::vector<std::string> paths;
        for (std::size_t f = 0; f < logs[i].size(); ++f)
            paths.push_back(dir.Write("part" + std::to_string(f) + ".log", logs[i][f]));
        const auto expected = ByReadLine(paths);
        const auto got = ByBlocks(paths);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t l = 0; l < got.size(); ++l)
            ASSERT_EQ(got[l], expected[l]) << "line " << l;
    }
}

// Lines around the longest line kept, with every kind of line end, one
// where it falls on the last byte kept and one far longer: only the first
// kMaxLineLength bytes are the line, and the line after it starts where it
// does in the file, whichever way the log is read.
TEST(LinePipelineTest, LongLinesKeepTheirFirstPartAndEveryPosition) {
    constexpr std::size_t kMax = CLogFile::kMaxLineLength;
    const struct {
        std::string line;
        const char* end;
        bool cut;
    } lines[] = {
        {"first", "\r\n", false},
        {std::string(kMax - 1, 'a'), "\r\n", false},
        {std::string(kMax, 'b'), "\r\n", false},
        {std::string(kMax + 1, 'c'), "\r\n", true},
        {std::string(kMax + 5, 'd'), "\r", true},
        {"lone", "\n", false},
        {std::string(kMax - 1, 'e'), "\r", false}, // its CR is the last byte kept
        {"x", "\r\n", false},
        {std::string(3 * kMax + 7, 'f'), "\n", true},
        {std::string(kMax + 3, 'g'), "", true}, // the end of the file ends it
    };
    std::string log;
    std::vector<CLineSeen> expected;
    for (const auto& l : lines) {
        log += l.line + l.end;
        expected.push_back({l.line.substr(0, kMax), log.size(), log.size()});
    }
    CTempDir dir;
    const std::string path = dir.Write("long.log", log);
    std::vector<CLineSeen> byLine = ByReadLine({path});
    ASSERT_EQ(byLine.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(byLine[i], expected[i]) << "line " << i;

    // The blocks: a cut line alone in its block, flagged.
    CLogFile file;
    ASSERT_TRUE(file.Open(path));
    CLineBlock block;
    CDateFilter all;
    std::size_t index = 0;
    while (file.ReadBlock(block.m_text)) {
        block.Decode(all);
        for (std::size_t i = 0; i < block.GetLineCount(); ++i, ++index) {
            ASSERT_LT(index, expected.size());
            EXPECT_EQ((CLineSeen{std::string(block.GetLine(i)),
                                 block.m_text.position + block.m_lineEnds[i] + block.m_text.skipped,
                                 block.GetProgress(i)}),
                      expected[index])
                << "line " << index;
            EXPECT_EQ(block.m_text.cut, lines[index].cut) << "line " << index;
        }
        EXPECT_TRUE(!block.m_text.cut || block.GetLineCount() == 1);
        EXPECT_LE(block.m_text.storage.size(), kMax + 64);
    }
    EXPECT_EQ(index, expected.size());
    EXPECT_FALSE(file.Failed());
}

// A log of connections on three sites over four days, whose login, closing
// and transfer lines come in every order, with lines of other kinds between.
std::string BusyLog(std::size_t size) {
    std::mt19937 random(11);
    static const char* const kDays[] = {"07Jul97", "08Jul97", "09Jul97", "10Jul97"};
    static const char* const kSites[] = {"10.0.0.1", "10.0.0.2", "192.168.1.7"};
    std::string log;
    std::size_t day = 0;
    int newest = 0;
    while (log.size() < size) {
        if (random() % 20000 == 0 && day < 3)
            ++day;
        const std::string date = kDays[day];
        // Mostly connections still open, now and then one long closed or
        // never opened.
        const int number = 1 + (newest + 999'000 - static_cast<int>(random() % 60)) % 999'000;
        switch (random() % 9) {
        case 0:
        case 1:
            newest = (newest + 1) % 999'000;
            log += Connect(1 + newest, kSites[random() % 3], date);
            break;
        case 2:
            log += random() % 2 ? Login(number, "user" + std::to_string(random() % 50), date)
                                : Prefix("[1]", number, date) + "User ANONYMOUS logged in";
            break;
        case 3:
            log += Close(number, date);
            break;
        case 4:
        case 5:
            log +=
                Sent(number, "/pub/f" + std::to_string(random() % 300), random() % 100'000, date);
            break;
        case 6:
            log += Received(number, "/in/g", random() % 100'000, date);
            break;
        case 7:
            log += Prefix("[2]", number, date) + "Command: PWD";
            break;
        default:
            log += "a line of no kind";
            break;
        }
        log += random() % 3 ? "\r\n" : "\n";
    }
    return log;
}

class LinePipelineRunTest : public ::testing::Test {
protected:
    LinePipelineRunTest() {
        m_dlg.m_logPath = m_dir.Write("busy.log", BusyLog(6'000'000));
        m_dlg.m_reportPath = m_dir.Path("report.rpt");
        m_dlg.m_clock = [] { return std::time_t{1797858309}; };
        m_window.m_checked[ControlId::SaveNames] = true;
    }

    // The run of the driver line by line: each line read, tested for the
    // date window and accumulated, the line after a connection read ahead.
    std::string LineByLine(CRunSummary& summary, std::string& lastLine) {
        CAnalyzerDlg dlg(m_window);
        dlg.m_logPath = m_dlg.m_logPath;
        dlg.m_reportPath = m_dlg.m_reportPath;
        dlg.m_clock = m_dlg.m_clock;
        dlg.m_reportFormat = m_dlg.m_reportFormat;
        if (!m_window.m_checked[ControlId::NoDateFilter]) {
            EXPECT_TRUE(dlg.ValidateDateFields());
        }
        EXPECT_TRUE(dlg.m_logFile.Open(dlg.m_logPath));
        dlg.LoadRunSettings();
        std::uint64_t read = 0, outside = 0;
        while (dlg.m_logFile.HasMoreText()) {
            const std::string_view line = dlg.m_logFile.ReadLine();
            if (read++ == 0)
                dlg.m_firstLine = CLogLine(line);
            dlg.m_lastLine = CLogLine(line);
            if (!dlg.IsInDateWindow(line))
                ++outside;
            else
                dlg.AccumulateLine(CLogLine(line));
        }
        summary = dlg.GetSummary();
        summary.linesRead = read;
        summary.linesOutsideDateWindow = outside;
        summary.connectionsLeftOpen = dlg.m_connections.GetCount();
        lastLine = dlg.m_lastLine.m_text;
        dlg.m_logFile.Close();
        EXPECT_TRUE(dlg.WriteReport());
        return ReadFile(dlg.m_reportPath);
    }

    std::string Run(unsigned threads) {
        m_dlg.m_readerThreads = threads;
        m_dlg.RunAnalysis();
        EXPECT_EQ(m_dlg.GetOutcome(), RunOutcome::Completed);
        return ReadFile(m_dlg.m_reportPath);
    }

    CTempDir m_dir;
    CFakeWindow m_window;
    CAnalyzerDlg m_dlg{m_window};
};

TEST(DayCoderTest, KnowsADateTextAgainAndGivesTheDayOfEveryOtherLine) {
    // Lines in turn, each coded after the ones before it: what the coder
    // remembers must never give a line the day of another date. Each code is
    // that of a coder that has seen no line before.
    const std::int64_t july8 = DaysFromCivil(1997, 7, 8);
    const struct {
        const char* line;
        std::optional<std::int64_t> day; // nothing: as the date fields make it
    } lines[] = {
        {"[3] Tue 08Jul97 10:16:02 (000017) Sent file a successfully (1 sec - 1 bytes)", july8},
        {"[4] Tue 08Jul97 23:59:59 (000017) Received file b", july8},
        {"[5] Wed 09Jul97 00:00:00 (000018) connected (Local address 1.2.3.4)", july8 + 1},
        // The same eight bytes at the date's place, on lines of other layouts.
        {"[5]xWed 09Jul97 00:00:00 (000018) connected", {}},
        {"[5]  Wed 09Jul97 00:00:00 (000018) connected", {}},
        {"[5] Wed 09Jul97 00:00:00 (000018) connected", july8 + 1},
        {"[5] Wed 09Jul97", {}},
        {"[5] Wed 09Jul97x", {}},
        {"[3] Thu 10Jul1997 08:00:00 (000001) Sent file c", {}},
        {"[3] Thu 10Jul1998 08:00:00 (000001) Sent file c", {}},
        {"[3] Thu 31Apr97 08:00:00 (000001) Sent file c", DaysFromCivil(1997, 5, 1)},
        {"[3] Thu 01May97 08:00:00 (000001) Sent file c", DaysFromCivil(1997, 5, 1)},
        {"[3] Mon 00Xxx70 10:00:00 (000003) Sent file d", kUnknownDay},
        {"[3] Mon 01Jan70 10:00:00 (000003) Sent file d", 0},
        {"[3] Mon 05Jun69 10:00:00 (000003) Sent file d", DaysFromCivil(2069, 6, 5)},
        {"[3] Mon 5Jun69 10:00:00 (000003) Sent file d", {}},
        {"[3]", kUnknownDay},
        {"", kUnknownDay},
        {"[3] Tue 08Jul97 ", july8},
    };
    CDayCoder coder;
    CDayCoder tagged; // of the lines with a tag of facts only
    for (const auto& c : lines) {
        SCOPED_TRACE(c.line);
        const std::int64_t day = GetDayOf(c.line);
        if (c.day) {
            EXPECT_EQ(day, *c.day);
        }
        const std::uint16_t code = coder.Code(c.line);
        EXPECT_EQ(code, CDayCoder().Code(c.line));
        if (HasFactsTag(c.line)) {
            EXPECT_EQ(tagged.CodeTagged(c.line), code);
        }
        const std::uint16_t expected = day == kUnknownDay     ? kDayCodeUnknown
                                       : day < kDayCodeOfLine ? static_cast<std::uint16_t>(day)
                                                              : kDayCodeOfLine;
        EXPECT_EQ(code, expected);
    }
}

TEST_F(LinePipelineRunTest, EndsAsTheLineByLineRunOnAnyNumberOfThreads) {
    // The log has blocks whose last line is a connection, so that the line
    // that follows it comes from the next block.
    {
        CLogFile file;
        ASSERT_TRUE(file.Open(m_dlg.m_logPath));
        CLineBlock block;
        CDateFilter all;
        int endsWithConnection = 0;
        while (file.ReadBlock(block.m_text)) {
            block.Decode(all);
            const CLineRecord& last = block.m_records.back();
            endsWithConnection +=
                last.line + 1 == block.GetLineCount() && last.kind == LineKind::Connection;
        }
        ASSERT_GT(endsWithConnection, 1);
    }
    const struct {
        const char* name;
        bool allSites;
        bool noDateFilter;
    } cases[] = {
        {"all", true, true},
        {"one site, two days", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_window.m_checked[ControlId::AllSites] = c.allSites;
        m_window.m_checked[ControlId::NoDateFilter] = c.noDateFilter;
        m_window.m_texts = {{ControlId::Site, "10.0.0.2"}, {ControlId::FromMonth, "07"},
                            {ControlId::FromDay, "08"},    {ControlId::FromYear, "1997"},
                            {ControlId::ToMonth, "07"},    {ControlId::ToDay, "09"},
                            {ControlId::ToYear, "1997"}};
        // The JSON has the days of every site too. Its sites are compared;
        // the summary, which the line-by-line run completes only after
        // writing, and the dates that depend on it are compared apart.
        for (const ReportFormat format : {ReportFormat::Text, ReportFormat::Json}) {
            SCOPED_TRACE(format == ReportFormat::Text ? "text" : "json");
            m_dlg.m_reportFormat = format;
            const auto report = [&](const std::string& written) {
                if (format == ReportFormat::Text)
                    return written;
                const std::size_t sites = written.find("\"sites\"");
                return written.substr(sites, written.find("\"summary\"") - sites);
            };
            CRunSummary summary;
            std::string lastLine;
            const std::string expected = report(LineByLine(summary, lastLine));
            ASSERT_GT(summary.linesConsumedByLookAhead, 1000u);
            ASSERT_NE(expected.find(format == ReportFormat::Text ? "Files downloaded"
                                                                 : "\"date\": \"1997-07-09\""),
                      std::string::npos);
            for (const unsigned threads : {0u, 1u, 3u}) {
                SCOPED_TRACE(std::to_string(threads) + " threads");
                EXPECT_EQ(report(Run(threads)), expected);
                EXPECT_EQ(m_dlg.GetSummary(), summary);
                EXPECT_EQ(m_dlg.m_lastLine.m_text, lastLine);
            }
        }
    }
}

// The same lines with other line ends give the same report and summary; an
// empty line after a connection line is the line that tells its visitor.
TEST_F(LinePipelineRunTest, EveryKindOfLineEndGivesTheSameRun) {
    const auto log = [](const std::string& end) {
        std::string text;
        for (int i = 1; i <= 3000; ++i) {
            const std::string site = "10.0.0." + std::to_string(i % 3);
            text += Connect(i, site) + end;
            if (i % 3 == 0)
                text += end; // the empty line is the login: a named visitor
            text += Login(i, i % 2 ? "ANONYMOUS" : "bob") + end + end;
            text += Sent(i, "/pub/f" + std::to_string(i % 7), 1000 + i) + end;
            if (i % 5 != 0)
                text += Close(i) + end;
        }
        return text;
    };
    m_window.m_checked[ControlId::NoDateFilter] = true;
    const std::string crLf = log("\r\n");
    m_dir.Write("busy.log", crLf);
    const std::string expected = Run(CLinePipeline::DefaultThreads());
    const CRunSummary summary = m_dlg.GetSummary();
    ASSERT_EQ(summary.linesRead + summary.linesConsumedByLookAhead,
              static_cast<std::uint64_t>(std::count(crLf.begin(), crLf.end(), '\n')));
    ASSERT_NE(expected.find("Site : 10.0.0.0\r\n"
                            "Total Mbytes downloaded : 2.39 MB\r\n"
                            "Total Mbytes uploaded : 0.00 MB\r\n"
                            "Total Mbytes transferred : 2.39 MB\r\n"
                            "Number of visitors : 1000\t(not anonymous)\r\n"
                            "Number of Anonymous : 0\r\n"),
              std::string::npos)
        << expected;
    for (const char* end : {"\n", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        m_dir.Write("busy.log", log(end));
        for (const unsigned threads : {0u, 3u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            EXPECT_EQ(Run(threads), expected);
            EXPECT_EQ(m_dlg.GetSummary(), summary);
        }
    }
}

TEST_F(LinePipelineRunTest, StopsAtTheLineWhereStopWasPressed) {
    for (const unsigned threads : {0u, 3u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        m_window.m_dispatches = 0;
        m_window.m_onDispatch = {{5000, [this] { m_dlg.OnStop(); }}};
        m_dlg.m_readerThreads = threads;
        m_dlg.RunAnalysis();
        EXPECT_EQ(m_dlg.GetOutcome(), RunOutcome::Stopped);
        EXPECT_EQ(m_dlg.GetSummary().linesRead, 5000u);
        EXPECT_EQ(m_window.m_dispatches, 5000);
        EXPECT_TRUE(m_dlg.m_sites.IsEmpty());
        EXPECT_FALSE(m_dlg.m_logFile.IsOpen());
    }
}

// Blocks of long lines, one after another, of which reading may hold only a
// few at once: some of them end with a connection line, so that the run
// holds two while the line after it is read ahead, and two lines are cut.
// Every number of threads reads the whole log and ends as the run on its own
// thread does.
TEST_F(LinePipelineRunTest, RunsOfLongBlocksEndAsOnTheRunsOwnThread) {
    constexpr std::size_t kMax = CLogFile::kMaxLineLength;
    const std::string busy = BusyLog(300'000);
    std::string log;
    for (int i = 0; i < 6; ++i) {
        log += busy;
        log += Connect(900'001 + i, "10.0.0.1") + "\r\n";
        log += std::string((1u << 20) + 1000 * i, 'x') + "\r\n";
        log += Connect(900'101 + i, "10.0.0.2") + "\r\n";
        log += std::string(i % 3 == 2 ? kMax + 10 : (2u << 20) + 77 * i, 'y') + "\r\n";
        log += Login(900'101 + i, "carol") + "\r\n";
    }
    m_dlg.m_logPath = m_dir.Write("busy.log", log);
    {
        CLogFile file;
        ASSERT_TRUE(file.Open(m_dlg.m_logPath));
        CLineBlock block;
        CDateFilter all;
        int longBlocks = 0, longAfterConnection = 0;
        bool lastWasLongConnection = false;
        while (file.ReadBlock(block.m_text)) {
            block.Decode(all);
            const bool isLong = block.m_text.storage.size() > CLogFile::kBlockSize + 64;
            longBlocks += isLong;
            longAfterConnection += isLong && lastWasLongConnection;
            // A block of a long line alone has no record.
            lastWasLongConnection = isLong && !block.m_records.empty() &&
                                    block.m_records.back().line + 1 == block.GetLineCount() &&
                                    block.m_records.back().kind == LineKind::Connection;
        }
        ASSERT_GE(longBlocks, 8);
        ASSERT_GE(longAfterConnection, 2);
    }
    m_window.m_checked[ControlId::NoDateFilter] = true;
    // A run that can no longer go on waits for ever; Stop ends it, so that
    // the test fails rather than hangs.
    m_window.m_onWait = [this] {
        if (m_window.m_waits == 1000)
            m_dlg.OnStop();
    };
    const std::string expected = Run(0);
    const CRunSummary summary = m_dlg.GetSummary();
    ASSERT_EQ(summary.linesCut, 2u);
    ASSERT_NE(expected.find("Site : 10.0.0.2\r\n"), std::string::npos);
    for (const unsigned threads : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        m_window.m_waits = 0;
        EXPECT_EQ(Run(threads), expected);
        EXPECT_EQ(m_dlg.GetSummary(), summary);
    }
}

// The processors come from the affinity mask, as `taskset` sets it, not from
// the machine's count; on one of them the run reads on its own thread.
#ifdef _WIN32
TEST(ReaderThreadsTest, CountedFromTheAffinityMask) {
    DWORD_PTR before = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &before, &system));
    std::vector<int> allowed;
    for (int cpu = 0; cpu < 64; ++cpu)
        if (before & (DWORD_PTR{1} << cpu))
            allowed.push_back(cpu);
    for (std::size_t count = 1; count <= std::min<std::size_t>(allowed.size(), 4); ++count) {
        SCOPED_TRACE(std::to_string(count) + " processors");
        DWORD_PTR mask = 0;
        for (std::size_t i = 0; i < count; ++i)
            mask |= DWORD_PTR{1} << allowed[i];
        ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), mask));
        EXPECT_EQ(CLinePipeline::UsableProcessors(), count);
        EXPECT_EQ(CLinePipeline::DefaultThreads(), count < 2 ? 0u : 1u);
    }
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), before));
}
#else
TEST(ReaderThreadsTest, CountedFromTheAffinityMask) {
    cpu_set_t before;
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &before))
            allowed.push_back(cpu);
    for (std::size_t count = 1; count <= std::min<std::size_t>(allowed.size(), 4); ++count) {
        SCOPED_TRACE(std::to_string(count) + " processors");
        cpu_set_t set;
        CPU_ZERO(&set);
        for (std::size_t i = 0; i < count; ++i)
            CPU_SET(allowed[i], &set);
        ASSERT_EQ(::sched_setaffinity(0, sizeof set, &set), 0);
        const unsigned limited = CLinePipeline::ControlGroupProcessors();
        const unsigned expected = limited > 0 ? std::min<unsigned>(count, limited) : count;
        EXPECT_EQ(CLinePipeline::UsableProcessors(), expected);
        EXPECT_EQ(CLinePipeline::DefaultThreads(), expected < 2 ? 0u : 1u);
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
}
#endif

// The limit of a control group, from the files that cgroup v2 and v1 keep:
// the lowest of the groups on the way up, rounded up to whole processors.
TEST(ReaderThreadsTest, ControlGroupLimits) {
    const struct {
        const char* name;
        std::string groups; // /proc/self/cgroup
        std::vector<std::pair<std::string, std::string>> files;
        unsigned processors;
    } cases[] = {
        {"v2, no limit", "0::/a/b\n", {{"sys/fs/cgroup/a/b/cpu.max", "max 100000\n"}}, 0},
        {"v2, one and a half", "0::/a/b\n", {{"sys/fs/cgroup/a/b/cpu.max", "150000 100000\n"}}, 2},
        {"v2, a parent's limit",
         "0::/a/b\n",
         {{"sys/fs/cgroup/a/b/cpu.max", "max 100000\n"},
          {"sys/fs/cgroup/a/cpu.max", "100000 100000\n"}},
         1},
        {"v2, the lower of two",
         "0::/a/b\n",
         {{"sys/fs/cgroup/a/b/cpu.max", "300000 100000\n"},
          {"sys/fs/cgroup/cpu.max", "700000 100000\n"}},
         3},
        {"v1, a quota",
         "12:pids:/x\n4:cpu,cpuacct:/x\n",
         {{"sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_quota_us", "50000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_period_us", "100000\n"}},
         1},
        {"v1, no quota",
         "4:cpu,cpuacct:/x\n",
         {{"sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_quota_us", "-1\n"},
          {"sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_period_us", "100000\n"}},
         0},
        {"no files", "", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir root;
        std::filesystem::create_directories(root.Root() / "proc/self");
        root.Write("proc/self/cgroup", c.groups);
        for (const auto& [path, bytes] : c.files) {
            std::filesystem::create_directories((root.Root() / path).parent_path());
            root.Write(path, bytes);
        }
        EXPECT_EQ(CLinePipeline::ControlGroupProcessors(root.Root().string()), c.processors);
    }
}

#ifndef _WIN32 // FIFO files and /proc are POSIX's
std::size_t ThreadsOfTheProcess() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                      std::filesystem::directory_iterator()));
}

// A log that gives no data, a FIFO whose writer stays silent after some
// lines: the run keeps the window alive while it waits, Stop ends it there,
// and it leaves no thread, no open file and no report behind.
TEST(LinePipelineStallTest, StopEndsARunWhoseLogGivesNoData) {
    CTempDir dir;
    const std::string fifo = dir.Path("ftp.log");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const unsigned threads : {0u, 1u, 3u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const int writer = ::open(fifo.c_str(), O_RDWR);
        ASSERT_GE(writer, 0);
        const std::string lines = CrLf({Connect(1, "10.0.0.1"), Login(1, "bob")});
        ASSERT_EQ(::write(writer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
        CFakeWindow window;
        CAnalyzerDlg dlg(window);
        dlg.m_logPath = fifo;
        dlg.m_reportPath = dir.Path("report.rpt");
        dlg.m_readerThreads = threads;
        window.m_onWait = [&] {
            if (window.m_waits == 10)
                dlg.OnStop();
        };
        const std::size_t threadsBefore = ThreadsOfTheProcess();
        // Should the run not answer, the writer's end lets it finish, and
        // the test fails instead of waiting for ever.
        std::promise<void> ended;
        bool writerClosed = false;
        std::thread failsafe([&, done = ended.get_future()] {
            if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
                ::close(writer);
                writerClosed = true;
            }
        });
        dlg.RunAnalysis();
        ended.set_value();
        failsafe.join();
        EXPECT_EQ(dlg.GetOutcome(), RunOutcome::Stopped);
        EXPECT_EQ(window.m_waits, 10);
        EXPECT_EQ(dlg.GetSummary().linesRead, 1u); // the login was the look-ahead's
        EXPECT_FALSE(dlg.m_logFile.IsOpen());
        EXPECT_TRUE(dlg.m_connections.IsEmpty());
        EXPECT_TRUE(window.m_messages.empty());
        EXPECT_FALSE(std::filesystem::exists(dlg.m_reportPath));
        EXPECT_EQ(ThreadsOfTheProcess(), threadsBefore);
        if (!writerClosed)
            ::close(writer);
    }
}
#endif

} // namespace
} // namespace orvelle
