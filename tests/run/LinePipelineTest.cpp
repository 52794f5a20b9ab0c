// Lines read ahead in blocks: the same lines, positions and progress as
// reading them one by one, and a run on any number of threads that ends as
// the line-by-line run does.
#include "run/LinePipeline.h"

#include "run/AnalyzerDlg.h"
#include "support/FakeWindow.h"
#include "support/Lines.h"
#include "support/TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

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
                dlg.AccumulateFacts(DecodeLine(line));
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
        CRunSummary summary;
        std::string lastLine;
        const std::string expected = LineByLine(summary, lastLine);
        ASSERT_GT(summary.linesConsumedByLookAhead, 1000u);
        ASSERT_NE(expected.find("Files downloaded"), std::string::npos);
        for (const unsigned threads : {0u, 1u, 3u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            EXPECT_EQ(Run(threads), expected);
            EXPECT_EQ(m_dlg.GetSummary(), summary);
            EXPECT_EQ(m_dlg.m_lastLine.m_text, lastLine);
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

} // namespace
} // namespace orvelle
