#include "run/AnalyzerDlg.h"
#include "support/FakeWindow.h"
#include "support/Lines.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace orvelle {
namespace {

using namespace test;

const std::string kData = ORVELLE_TEST_DATA;

class ReportTest : public ::testing::Test {
protected:
    // Logs are named relative to the data folder, as the report shows the name as given.
    ReportTest() : m_previous(std::filesystem::current_path()) {
        std::filesystem::current_path(kData);
        m_settings.reportPath = m_dir.Path("report.rpt");
        m_dlg.m_clock = [] { return std::time_t(1797858309); }; // 21 December 2026, 13:05:09
    }

    std::string Run(const std::string& logPath) {
        m_settings.logPaths = {logPath};
        m_dlg.RunFromControls(m_settings);
        EXPECT_EQ(m_dlg.GetOutcome(), RunOutcome::Completed);
        EXPECT_EQ(m_dlg.m_sites.GetCount(), 0u);
        return ReadFile(m_settings.reportPath);
    }

    // Compares with data/<name>; ORVELLE_UPDATE_EXPECTED=1 rewrites the file.
    void ExpectReport(const std::string& report, const std::string& name) {
        const std::string path = kData + "/" + name;
        if (std::getenv("ORVELLE_UPDATE_EXPECTED"))
            std::ofstream(path, std::ios::binary) << report;
        EXPECT_EQ(report, ReadFile(path)) << name;
    }

    ~ReportTest() override { std::filesystem::current_path(m_previous); }

    std::filesystem::path m_previous;
    CTempDir m_dir;
    CFakeWindow m_window;
    CAnalyzerDlg m_dlg{m_window};
    CRunSettings m_settings;
};

TEST_F(ReportTest, MatchesTheExpectedFiles) {
    const struct {
        const char* expected;
        bool allSites;
        const char* site;
        bool saveNames;
        const char* from[3]; // month, day, year; empty: no date filter
        const char* to[3];
    } cases[] = {
        {"small-names.rpt", true, "", true, {"", "", ""}, {"", "", ""}},
        {"small-plain.rpt", true, "", false, {"", "", ""}, {"", "", ""}},
        {"small-site.rpt", false, "10.0.0.2", true, {"", "", ""}, {"", "", ""}},
        {"small-dates.rpt", true, "", true, {"7", "9", "1997"}, {"07", "10", "1997"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const bool noDateFilter = *c.from[0] == '\0';
        m_window.m_checked[ControlId::AllSites] = c.allSites;
        m_window.m_texts[ControlId::Site] = c.site;
        m_window.m_checked[ControlId::SaveNames] = c.saveNames;
        m_window.m_checked[ControlId::NoDateFilter] = noDateFilter;
        m_window.m_texts[ControlId::FromMonth] = c.from[0];
        m_window.m_texts[ControlId::FromDay] = c.from[1];
        m_window.m_texts[ControlId::FromYear] = c.from[2];
        m_window.m_texts[ControlId::ToMonth] = c.to[0];
        m_window.m_texts[ControlId::ToDay] = c.to[1];
        m_window.m_texts[ControlId::ToYear] = c.to[2];
        ExpectReport(Run("small.log"), c.expected);
    }
}

TEST_F(ReportTest, HeaderLeavesOutDatesThatLinesDoNotCarry) {
    const std::string log = m_dir.Write("ftp.log", CrLf({"[0] Server started", "no date"}));
    const std::string header = "__________________________________________________\r\n"
                               "\t\t\tORVELLE : Log File \r\n"
                               "\t\tPer-site traffic of an FTP server log\r\n"
                               "__________________________________________________\r\n"
                               "Date : Monday, December, 21, 2026.  Time : 13:05:09\r\n\r\n"
                               "FTP Log File : " +
                               log + "\r\nNo date range.\r\n\r\n";
    EXPECT_EQ(Run(log), header);
}

TEST_F(ReportTest, AnEmptyToDateReportsToday) {
    m_window.m_checked[ControlId::NoDateFilter] = false;
    m_window.m_texts[ControlId::FromMonth] = "12";
    m_window.m_texts[ControlId::FromDay] = "1";
    m_window.m_texts[ControlId::FromYear] = "2026";
    const std::string report = Run(m_dir.Write("ftp.log", ""));
    // The header alone, ending with the To line.
    EXPECT_TRUE(report.ends_with("ftp.log\r\nFrom : Tuesday, December, 01, 2026.\r\n"
                                 "To : Monday, December, 21, 2026.\r\n"))
        << report;
}

TEST_F(ReportTest, AnExistingReportIsReplaced) {
    std::ofstream(m_settings.reportPath, std::ios::binary) << std::string(100000, 'x');
    const std::string report = Run(m_dir.Write("ftp.log", ""));
    EXPECT_EQ(report.find('x'), std::string::npos);
    EXPECT_TRUE(report.ends_with("ftp.log\r\nNo date range.\r\n\r\n")) << report;
}

// A stop asked for while the report is written (Ctrl-C in the command-line
// program) gives up the report in every form, at any point: the old report
// stays, no other file is left, and the run ends as a stopped run does.
TEST_F(ReportTest, AStopWhileWritingKeepsTheOldReport) {
    m_window.m_checked[ControlId::SaveNames] = true;
    // small.log has three sites: the writers ask before each site and once
    // more before the report would take the old one's place.
    for (const ReportFormat format :
         {ReportFormat::Text, ReportFormat::Json, ReportFormat::Csv, ReportFormat::CsvFiles}) {
        for (const int stopFrom : {1, 2, 4}) {
            SCOPED_TRACE(static_cast<int>(format) * 10 + stopFrom);
            std::ofstream(m_settings.reportPath, std::ios::binary) << "an earlier report\r\n";
            int asked = 0;
            m_window.m_stopRequested = [&] { return ++asked >= stopFrom; };
            m_window.m_messages.clear();
            m_settings.format = format;
            m_settings.logPaths = {"small.log"};
            m_dlg.RunFromControls(m_settings);
            EXPECT_EQ(m_dlg.GetOutcome(), RunOutcome::Stopped);
            EXPECT_EQ(ReadFile(m_settings.reportPath), "an earlier report\r\n");
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.Root()), {}), 1);
            EXPECT_TRUE(m_window.m_messages.empty());
            EXPECT_TRUE(m_dlg.m_sites.IsEmpty());
            EXPECT_EQ(m_window.m_statuses.back(), "");
        }
    }
}

#ifndef _WIN32 // Windows keeps no count of a process's write calls in /proc
// The write calls the process made so far, as the system counts them.
long WriteCalls() {
    std::ifstream in("/proc/self/io");
    std::string key;
    long value = 0;
    while (in >> key >> value)
        if (key == "syscw:")
            return value;
    return -1;
}

TEST_F(ReportTest, TheReportIsWrittenInBlocksOf64KiB) {
    std::string log = CrLf({Connect(1, "10.0.0.1"), Login(1, "user")});
    for (int i = 0; i < 20000; ++i)
        log += Sent(1, "/pub/file" + std::to_string(i), 10) + "\r\n";
    m_window.m_checked[ControlId::SaveNames] = true;
    m_settings.logPaths = {m_dir.Write("names.log", log)};
    const long before = WriteCalls();
    ASSERT_GE(before, 0);
    const std::string report = Run(m_settings.logPaths.front());
    const long writes = WriteCalls() - before;
    ASSERT_GT(report.size(), 20u * 65536);
    // One write a block; a write a line would be 20000. The margin is for
    // writes the process makes of its own (the sanitizers' runtimes probe
    // memory through a pipe).
    EXPECT_LE(writes, static_cast<long>(report.size() / 65536 + 1) + 200);
}
#endif

} // namespace
} // namespace orvelle
