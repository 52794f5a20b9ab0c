#include "run/AnalyzerDlg.h"
#include "support/FakeWindow.h"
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
        m_dlg.m_reportPath = m_dir.Path("report.rpt");
        m_dlg.m_clock = [] { return std::time_t(1797858309); }; // 21 December 2026, 13:05:09
    }

    std::string Run(const std::string& logPath) {
        m_dlg.m_logPath = logPath;
        m_dlg.RunAnalysis();
        EXPECT_EQ(m_dlg.GetOutcome(), RunOutcome::Completed);
        EXPECT_EQ(m_dlg.m_sites.GetCount(), 0u);
        return ReadFile(m_dlg.m_reportPath);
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
    std::ofstream(m_dlg.m_reportPath, std::ios::binary) << std::string(100000, 'x');
    const std::string report = Run(m_dir.Write("ftp.log", ""));
    EXPECT_EQ(report.find('x'), std::string::npos);
    EXPECT_TRUE(report.ends_with("ftp.log\r\nNo date range.\r\n\r\n")) << report;
}

} // namespace
} // namespace orvelle
