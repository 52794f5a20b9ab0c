// The web page where its layout has edges: the last label under a chart's
// axis, a scale that is exactly 1, 2 or 5 MB, days grouped by week, the top
// list of 25 names and the bound on the names listed, one line cut, and a
// control byte of any kind in a name.
#include "platform/Text.h"
#include "run/AnalyzerDlg.h"
#include "support/FakeWindow.h"
#include "support/Settings.h"
#include "support/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace orvelle {
namespace {

using namespace test;

const std::string kData = ORVELLE_TEST_DATA;

class PageTest : public ::testing::Test {
protected:
    // The page of the log at `path`, with the names of the files.
    std::string Page(const std::string& path) {
        m_window.m_checked[ControlId::AllSites] = true;
        m_window.m_checked[ControlId::SaveNames] = true;
        m_window.m_checked[ControlId::NoDateFilter] = true;
        CAnalyzerDlg dlg(m_window);
        const CRunSettings runSettings =
            SettingsOf(path, m_dir.Path("report.html"), ReportFormat::Html);
        dlg.m_clock = [] { return std::time_t(1797858309); }; // 21 December 2026, 13:05:09
        dlg.RunFromControls(runSettings);
        EXPECT_EQ(dlg.GetOutcome(), RunOutcome::Completed);
        std::string page = ReadFile(runSettings.reportPath);
        // The log as the page would name it in the data folder.
        for (std::size_t at; (at = page.find(path)) != std::string::npos;)
            page.replace(at, path.size(), "page.log");
        return page;
    }

    CTempDir m_dir;
    CFakeWindow m_window;
};

// A line of connection `number` on day `day` of `month` 1997 (days past the
// month's end roll over).
std::string Line(int tag, int day, const char* month, int number, const std::string& text) {
    char head[64];
    std::snprintf(head, sizeof head, "[%d] Mon %02d%s97 10:00:00 (%06d) ", tag, day, month, number);
    return head + text + "\r\n";
}

std::string Sent(int day, const char* month, int number, const std::string& name, int kilobytes) {
    return Line(3, day, month, number,
                "Sent file " + name + " successfully (1 sec - " + std::to_string(kilobytes * 1024) +
                    " bytes)");
}

std::string Connected(int day, const char* month, int number, const char* address,
                      const char* login) {
    return Line(5, day, month, number, std::string("connected (Local address ") + address + ")") +
           "[2] USER " + login + "\r\n";
}

TEST_F(PageTest, TheEdgesOfTheLayoutMatchTheExpectedPage) {
    std::string log;
    // Twelve days, the last the largest at exactly 1 MB: labels under the
    // axis every other day, none just before the last, which has its own.
    log += Connected(1, "Jul", 1, "10.0.0.1", "bob");
    for (int day = 1; day <= 12; ++day)
        log += Sent(day, "Jul", 1, "/pub/daily", day == 12 ? 1024 : 64 * day);
    // 27 names downloaded 1 to 27 times, of which the top list holds 25; a
    // name with DEL; an upload of exactly 2 MB.
    log += Connected(20, "Jul", 2, "10.0.0.2", "ANONYMOUS");
    for (int name = 1; name <= 27; ++name)
        for (int k = 0; k < name; ++k)
            log += Sent(20, "Jul", 2, "/pub/file-" + std::to_string(100 + name), 0);
    log += Sent(20, "Jul", 2, "/pub/del\x7Fname", 0);
    log += Line(4, 21, "Jul", 2, "Received file /in/two successfully (1 sec - 2097152 bytes)");
    // Seventy days of visitors, grouped by week; one week of exactly 5 MB.
    for (int day = 1; day <= 70; ++day)
        log += Connected(day, "Aug", 1000 + day, "10.0.0.3", day % 2 ? "ANONYMOUS" : "carol");
    log += Sent(30, "Aug", 1030, "/pub/five", 5 * 1024);
    // More names than the page lists.
    log += Connected(1, "Dec", 3, "10.0.0.4", "dave");
    for (int name = 0; name < 1001; ++name)
        log += Sent(1, "Dec", 3, "/pub/many-" + std::to_string(name), 0);
    // One line cut at 16 MiB.
    log += std::string((16 << 20) + 10, '.') + "\r\n";

    const std::string page = Page(m_dir.Write("page.log", log));
    const std::string path = kData + "/page.html";
    if (std::getenv("ORVELLE_UPDATE_EXPECTED"))
        std::ofstream(path, std::ios::binary) << page;
    EXPECT_EQ(page, ReadFile(path));
}

// No control character reaches the page: each becomes the replacement
// character, but for the tab; the name around it stays.
// A scale of a million megabytes and more is written in full on every chart
// (a month's of a busy server), as the page's script writes it.
TEST_F(PageTest, AScaleOfAMillionMegabytesIsWrittenInFull) {
    const std::string log =
        Connected(8, "Jul", 1, "10.0.0.1", "bob") +
        Line(3, 8, "Jul", 1, "Sent file /big successfully (1 sec - 644245094400 bytes)");
    const std::string page = Page(m_dir.Write("big.log", log));
    EXPECT_NE(page.find(">1,000,000 MB</text>"), std::string::npos);
    EXPECT_NE(page.find(">500,000 MB</text>"), std::string::npos);
    EXPECT_EQ(page.find("e+"), std::string::npos);
}

TEST_F(PageTest, EveryControlByteOfANameIsReplaced) {
    std::vector<int> bytes;
    for (int c = 0; c < 0x20; ++c)
        if (c != '\n' && c != '\r') // these end a line
            bytes.push_back(c);
    bytes.push_back(0x7F);
    std::string log = Connected(8, "Jul", 1, "10.0.0.1", "bob");
    for (const int c : bytes)
        log += Sent(8, "Jul", 1, "/n" + std::to_string(c) + "-" + std::string(1, char(c)) + "-", 1);
    const std::string page = Page(m_dir.Write("controls.log", log));
    for (const int c : bytes) {
        const std::string shown = c == '\t' ? "\t" : "\xEF\xBF\xBD";
        EXPECT_NE(page.find("/n" + std::to_string(c) + "-" + shown + "-"), std::string::npos) << c;
    }
    for (const char c : page)
        EXPECT_TRUE((static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) || c == '\n' || c == '\t')
            << int(c);
}

} // namespace
} // namespace orvelle
