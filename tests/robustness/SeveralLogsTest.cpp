// Several logs read as one, plain and compressed, on every number of reader
// threads: the progress goes through all of them to the end, and a log that
// becomes shorter once opened is the one that the message names.
#include "robustness/Robustness.h"
#include "support/Gzip.h"
#include "support/Lines.h"

#include <algorithm>
#include <functional>

namespace orvelle {
namespace {

using namespace test;

// About `size` bytes of visits on two sites, numbered from `first`.
std::string Visits(int first, std::size_t size) {
    std::string log;
    for (int i = first; log.size() < size; ++i) {
        const std::string number = std::to_string(i);
        log += CrLf({Connect(i, i % 2 ? "10.0.0.1" : "10.0.0.2"), Login(i, "user" + number),
                     Sent(i, "/pub/f" + std::to_string(i % 13), 1000 + i), Close(i)});
    }
    return log;
}

// A window that does something once the log is open, before any of it is read:
// when the run sets up its progress bar.
class COpenedWindow : public CFakeWindow {
public:
    void SetProgressRange(std::uint16_t maximum) override {
        if (m_onOpened)
            std::exchange(m_onOpened, nullptr)();
        CFakeWindow::SetProgressRange(maximum);
    }
    std::function<void()> m_onOpened;
};

constexpr unsigned kThreadCounts[] = {0, 1, 2, 3, 4};

// The bar of the reading goes up through every log, plain or compressed, to
// its end: never back, never stuck at the share of the logs before, never
// ahead of what was read.
TEST(SeveralLogsTest, TheProgressGoesThroughEveryLogToTheEnd) {
    const struct {
        const char* name;
        std::vector<bool> compressed; // per log
    } cases[] = {
        {"plain, plain", {false, false}},
        {"gzip, plain", {true, false}},
        {"plain, gzip", {false, true}},
        {"gzip, gzip", {true, true}},
        {"plain, gzip, plain, plain", {false, true, false, false}},
    };
    CTempDir dir;
    for (const auto& c : cases) {
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < c.compressed.size(); ++i) {
            const std::string log = Visits(1 + 100000 * static_cast<int>(i), 1'500'000);
            const std::string path = dir.Path("log" + std::to_string(i));
            if (c.compressed[i])
                WriteGzip(path, log);
            else
                dir.Write("log" + std::to_string(i), log);
            paths.push_back(path);
        }
        for (const unsigned threads : kThreadCounts) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
            CFakeWindow window;
            CAnalyzerDlg dlg(window);
            CRunSettings runSettings;
            runSettings.logPaths = paths;
            runSettings.reportPath = dir.Path("report.rpt");
            runSettings.readerThreads = threads;
            dlg.RunFromControls(runSettings);
            ASSERT_EQ(dlg.GetOutcome(), RunOutcome::Completed);
            // The reading's range, set first, and its positions up to the
            // reset when reading ends.
            const auto range = std::find_if(
                window.m_events.begin(), window.m_events.end(),
                [](const std::string& event) { return event.rfind("range ", 0) == 0; });
            ASSERT_NE(range, window.m_events.end());
            const int maximum = std::stoi(range->substr(6));
            const auto reset = std::find(window.m_positions.begin(), window.m_positions.end(), 0);
            const std::vector<std::uint16_t> reading(window.m_positions.begin(), reset);
            ASSERT_FALSE(reading.empty());
            EXPECT_TRUE(std::is_sorted(reading.begin(), reading.end()));
            // A step of the bar is at most a block of text, or of the
            // compressed bytes taken in for it, and never the logs that
            // follow.
            const int most = static_cast<int>((CLogFile::kBlockSize + 128 * 1024) / 1000) + 1;
            int before = 0;
            for (const std::uint16_t position : reading) {
                EXPECT_LE(position - before, most) << "from " << before << " to " << position;
                before = position;
            }
            EXPECT_EQ(reading.back(), maximum)
                << reading.size() << " positions, the last " << reading.back();
        }
    }
}

// A log that becomes shorter once opened, first, in the middle or last, by a
// little or by all of it, or that another file replaces: the run ends with
// "Cannot read : " and that log.
TEST(SeveralLogsTest, ALogThatBecomesShorterIsTheOneNamed) {
    CTempDir dir;
    // Logs of several ranges each, and short ones that take one.
    const std::size_t sizes[] = {1'400'000, 700'000, 300'000, 1'400'000, 200'000};
    std::vector<std::string> logs, paths;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        logs.push_back(Visits(1 + 100000 * static_cast<int>(i), sizes[i]));
        paths.push_back(dir.Path("log" + std::to_string(i)));
    }
    // The log cut to a size, or another file renamed over it, as rotation
    // does: the one that was opened must be read, or the run fail.
    const auto shrinkTo = [](std::size_t (*size)(std::size_t)) {
        return [size](const std::string& path, std::size_t was) {
            std::filesystem::resize_file(path, size(was));
        };
    };
    const auto replace = [](const std::string& path, std::size_t was) {
        std::ofstream(path + ".new", std::ios::binary) << std::string(2 * was, 'x');
        std::filesystem::rename(path + ".new", path);
    };
    const std::string shorter = "File became shorter while it was read";
    const struct {
        std::size_t log;
        std::function<void(const std::string& path, std::size_t was)> change;
        std::string reason;
    } cases[] = {
        {0, shrinkTo([](std::size_t size) { return size / 2; }), shorter},
        {1, shrinkTo([](std::size_t) { return std::size_t{0}; }), shorter},
        {2, shrinkTo([](std::size_t size) { return size - 1; }), shorter},
        {3, shrinkTo([](std::size_t size) { return size - 100'000; }), shorter},
        {4, shrinkTo([](std::size_t size) { return size / 3; }), shorter},
        {3, replace, "File changed before it was read"},
    };
    for (const auto& c : cases) {
        for (const unsigned threads : kThreadCounts) {
            // Readers that read ahead find out at any moment: several rounds.
            for (int round = 0; round < (threads > 0 ? 4 : 1); ++round) {
                SCOPED_TRACE("log " + std::to_string(c.log) + ", " + std::to_string(threads) +
                             " threads");
                for (std::size_t i = 0; i < logs.size(); ++i)
                    dir.Write("log" + std::to_string(i), logs[i]);
                COpenedWindow window;
                window.m_onOpened = [&] { c.change(paths[c.log], logs[c.log].size()); };
                CAnalyzerDlg dlg(window);
                CRunSettings runSettings;
                runSettings.logPaths = paths;
                runSettings.reportPath = dir.Path("report.rpt");
                runSettings.readerThreads = threads;
                dlg.RunFromControls(runSettings);
                EXPECT_EQ(dlg.GetOutcome(), RunOutcome::CannotRead);
                EXPECT_EQ(window.m_messages,
                          std::vector<std::string>{"Cannot read : " + paths[c.log]});
                EXPECT_EQ(window.m_reasons, std::vector<std::string>{c.reason});
                EXPECT_FALSE(std::filesystem::exists(runSettings.reportPath));
            }
        }
    }
}

} // namespace
} // namespace orvelle
