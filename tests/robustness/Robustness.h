// What the robustness tests share: a run of the analysis on bytes through the
// fake window, in a fresh folder that is the current one while it lasts, so
// that a log named "small.log" gives the header of the expected reports.
#pragma once

#include "run/AnalyzerDlg.h"
#include "support/FakeWindow.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace orvelle::test {

const std::string kData = ORVELLE_TEST_DATA;
constexpr std::time_t kClock = 1797858309; // 21 December 2026, 13:05:09 UTC

// The header of a report on `logName` without dates and date filter.
inline std::string BareHeader(const std::string& logName) {
    return "__________________________________________________\r\n"
           "\t\t\tORVELLE : Log File \r\n"
           "\t\tPer-site traffic of an FTP server log\r\n"
           "__________________________________________________\r\n"
           "Date : Monday, December, 21, 2026.  Time : 13:05:09\r\n\r\n"
           "FTP Log File : " +
           logName + "\r\nNo date range.\r\n\r\n";
}

class CRunFixture : public ::testing::Test {
protected:
    CRunFixture() : m_previous(std::filesystem::current_path()) {
        std::filesystem::current_path(m_dir.Root());
        m_settings.reportPath = "report.rpt";
        m_dlg.m_clock = [] { return kClock; };
    }
    ~CRunFixture() override { std::filesystem::current_path(m_previous); }

    // Runs on `bytes` as "small.log"; the report, empty when none was written.
    std::string Run(const std::string& bytes, const std::string& name = "small.log") {
        m_window.m_messages.clear();
        m_window.m_dispatches = 0;
        std::filesystem::remove(m_settings.reportPath);
        m_dir.Write(name, bytes);
        m_settings.logPaths = {name};
        m_dlg.RunFromControls(m_settings);
        return std::filesystem::exists(m_settings.reportPath) ? ReadFile(m_settings.reportPath)
                                                              : std::string();
    }

    // A run that ended as every complete run must.
    void ExpectCompleted() {
        EXPECT_EQ(m_dlg.GetOutcome(), RunOutcome::Completed);
        EXPECT_EQ(m_window.m_messages, std::vector<std::string>{"Parsing completed"});
        ExpectCleanEnd();
    }
    void ExpectCleanEnd() {
        EXPECT_TRUE(m_dlg.m_sites.IsEmpty());
        EXPECT_TRUE(m_dlg.m_connections.IsEmpty());
        EXPECT_FALSE(m_dlg.m_logFile.IsOpen());
        for (const auto& [id, enabled] : m_window.m_enabled)
            EXPECT_TRUE(enabled) << static_cast<int>(id);
        ASSERT_FALSE(m_window.m_statuses.empty());
        EXPECT_EQ(m_window.m_statuses.back(), "");
    }

    std::filesystem::path m_previous;
    CTempDir m_dir;
    CFakeWindow m_window;
    CAnalyzerDlg m_dlg{m_window};
    CRunSettings m_settings;
};

} // namespace orvelle::test
