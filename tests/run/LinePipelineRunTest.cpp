// A run on any number of reader threads ends as the line-by-line run does,
// stops where it is told to, and gives up a log that gives no data.
#include "read/LinePipeline.h"
#include "run/AnalyzerDlg.h"
#include "support/FakeWindow.h"
#include "support/LineByLine.h"
#include "support/Lines.h"
#include "support/Settings.h"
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

namespace orvelle {
namespace {

using namespace test;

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
        m_settings =
            SettingsOf(m_dir.Write("busy.log", BusyLog(6'000'000)), m_dir.Path("report.rpt"));
        m_dlg.m_clock = [] { return std::time_t{1797858309}; };
        m_window.m_checked[ControlId::SaveNames] = true;
    }

    // The run's plainest loop, line by line, then the report.
    std::string LineByLine(CRunSummary& summary, std::string& lastLine) {
        CAnalyzerDlg dlg(m_window);
        dlg.m_clock = m_dlg.m_clock;
        CountLineByLine(dlg, m_settings);
        summary = dlg.GetSummary();
        lastLine = dlg.m_lastLine.m_text;
        EXPECT_TRUE(dlg.WriteReport());
        return ReadFile(m_settings.reportPath);
    }

    std::string Run(unsigned threads) {
        m_settings.readerThreads = threads;
        m_dlg.RunFromControls(m_settings);
        EXPECT_EQ(m_dlg.GetOutcome(), RunOutcome::Completed);
        return ReadFile(m_settings.reportPath);
    }

    CTempDir m_dir;
    CRunSettings m_settings;
    CFakeWindow m_window;
    CAnalyzerDlg m_dlg{m_window};
};

TEST_F(LinePipelineRunTest, EndsAsTheLineByLineRunOnAnyNumberOfThreads) {
    // The log has blocks whose last line is a connection, so that the line
    // that follows it comes from the next block: blocks as the reader
    // threads take them, by ranges of the file.
    {
        CLogFile file;
        ASSERT_TRUE(file.Open(m_settings.logPaths));
        CLineBlock block;
        CDateFilter all;
        int endsWithConnection = 0;
        for (;;) {
            CLogRange range;
            std::error_code error;
            if (file.NextRange(range))
                ASSERT_TRUE(file.ReadRange(range, block.m_text, error));
            else if (!file.ReadBlock(block.m_text))
                break;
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
            m_settings.format = format;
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
            for (const unsigned threads : {0u, 1u, 2u, 3u, 8u}) {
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
    for (const unsigned threads : {0u, 1u, 3u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        m_window.m_dispatches = 0;
        m_window.m_onDispatch = {{5000, [this] { m_dlg.OnStop(); }}};
        m_settings.readerThreads = threads;
        m_dlg.RunFromControls(m_settings);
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
    m_settings.logPaths = {m_dir.Write("busy.log", log)};
    {
        CLogFile file;
        ASSERT_TRUE(file.Open(m_settings.logPaths));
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
        CRunSettings settings = SettingsOf(fifo, dir.Path("report.rpt"));
        settings.readerThreads = threads;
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
        dlg.RunAnalysis(settings);
        ended.set_value();
        failsafe.join();
        EXPECT_EQ(dlg.GetOutcome(), RunOutcome::Stopped);
        EXPECT_EQ(window.m_waits, 10);
        EXPECT_EQ(dlg.GetSummary().linesRead, 1u); // the login was the look-ahead's
        EXPECT_FALSE(dlg.m_logFile.IsOpen());
        EXPECT_TRUE(dlg.m_connections.IsEmpty());
        EXPECT_TRUE(window.m_messages.empty());
        EXPECT_FALSE(std::filesystem::exists(settings.reportPath));
        EXPECT_EQ(ThreadsOfTheProcess(), threadsBefore);
        if (!writerClosed)
            ::close(writer);
    }
}
#endif

} // namespace
} // namespace orvelle
