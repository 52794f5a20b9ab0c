// The line after a connection tells its visitor and is consumed unless it is
// a closing line, also where the log is cut into blocks between the two, on
// every number of reader threads: the report is the reference run's, byte for
// byte.
#include "model/ReferenceRun.h"
#include "run/AnalyzerDlg.h"
#include "support/FakeWindow.h"
#include "support/Lines.h"
#include "support/Settings.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <random>

namespace orvelle {
namespace {

using namespace test;

constexpr std::time_t kNow = 1797858309; // 21 December 2026, 13:05:09 UTC

// Visits whose connection numbers come back soon, so that a closing line
// taken for a visitor leaves its connection open and refuses the next one of
// its number. Where the log is cut into blocks, the line before a cut is
// most often the one that ends before a long line, or the long line itself:
// regions of long closing lines, long connection lines and long logins take
// turns, so that blocks, whichever way they are cut, end between a
// connection and its closing line or its login, again and again.
struct CEdgesLog {
    std::string text;
    std::uint64_t visits = 0, logins = 0;
};

CEdgesLog EdgesLog() {
    enum Long { Closings, Connections, Logins };
    std::mt19937 random(3);
    const std::string padding(1500, 'x');
    std::string log;
    std::uint64_t visits = 0, logins = 0;
    for (int region = 0; region < 6; ++region) {
        const Long kind = static_cast<Long>(region % 3);
        const auto tail = [&](Long of) { return kind == of ? " " + padding : std::string(); };
        const std::size_t end = log.size() + 1'400'000;
        while (log.size() < end) {
            const int number = 1 + static_cast<int>(visits++ % 5);
            const std::string site = "10.0.0." + std::to_string(random() % 3);
            log += Connect(number, site) + tail(Connections) + "\r\n";
            if (kind == Logins || random() % (kind == Connections ? 2 : 4) == 0) {
                ++logins;
                // Now and then the visitor's line is a transfer or another
                // connection, which the look-ahead consumes as the login.
                const unsigned form = random() % 4;
                log += (form == 0   ? Sent(number, "/ANONYMOUS/f", 1 << 20)
                        : form == 1 ? Connect(number + 5, site)
                                    : Login(number, random() % 2 ? "ANONYMOUS" : "bob")) +
                       tail(Logins) + "\r\n";
                log += Sent(number, "/pub/f" + std::to_string(random() % 7), 1000) + "\r\n";
            }
            log += Close(number) + tail(Closings) + "\r\n";
        }
    }
    return {log, visits, logins};
}

class BlockEdgesTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(BlockEdgesTest, TheLineAfterAConnectionIsConsumedUnlessItClosesAcrossBlocks) {
    static const CEdgesLog edges = EdgesLog();
    const std::string& log = edges.text;
    CTempDir dir;
    CFakeWindow window;
    window.m_checked[ControlId::SaveNames] = true;
    CAnalyzerDlg dlg(window);
    CRunSettings run = SettingsOf(dir.Write("ftp.log", log), dir.Path("report.rpt"));
    dlg.m_clock = [] { return kNow; };
    run.readerThreads = GetParam();
    dlg.RunFromControls(run);
    ASSERT_EQ(dlg.GetOutcome(), RunOutcome::Completed);

    model::CReferenceSettings settings;
    settings.allSites = settings.saveNames = settings.noDateFilter = true;
    settings.now = kNow;
    const model::CReferenceRun reference = model::ReferenceRun(log, settings);
    const std::string expected =
        model::ReferenceReport(reference, settings, run.logPaths.front(), dlg.m_notice);
    EXPECT_TRUE(ReadFile(run.reportPath) == expected); // long reports
    // Every connection opened, and closed by its own closing line; only the
    // logins were consumed.
    const CRunSummary& summary = dlg.GetSummary();
    EXPECT_EQ(summary.connectionsOpened, edges.visits);
    EXPECT_EQ(summary.connectionsRefused, 0u);
    EXPECT_EQ(summary.closingLines, edges.visits);
    EXPECT_EQ(summary.connectionsLeftOpen, 0u);
    EXPECT_EQ(summary.linesConsumedByLookAhead, edges.logins);
    EXPECT_EQ(summary.transfersCounted, edges.logins);
    EXPECT_EQ(summary.otherLines, 0u);
    EXPECT_EQ(summary.linesRead, static_cast<std::uint64_t>(reference.linesRead));
}

INSTANTIATE_TEST_SUITE_P(Readers, BlockEdgesTest, ::testing::Values(0u, 1u, 2u, 3u, 4u),
                         [](const auto& param) { return std::to_string(param.param) + "Threads"; });

} // namespace
} // namespace orvelle
