// The progress line of the command line on a terminal: the time left in
// minutes and two-digit seconds, rounded, and every redraw covering all of the
// line drawn before it.
#include "cli/CliWindow.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace orvelle {
namespace {

using namespace test;

TEST(ProgressLineTest, TheTimeLeftIsRoundedWithTwoDigitSeconds) {
    // Half of the log read: as much time is left as has passed.
    const struct {
        double seconds;
        const char* left;
    } cases[] = {
        {1.0, "0:01"},       {9.4, "0:09"},           {9.5, "0:10"},       {59.49, "0:59"},
        {59.5, "1:00"},      {69.0, "1:09"},          {605.0, "10:05"},    {3599.4, "59:59"},
        {3599.5, "1:00:00"}, {3609.0, "1:00:09"},     {3660.0, "1:01:00"}, {36065.0, "10:01:05"},
        {0.3, "0:00"},       {360000.0, "100:00:00"},
    };
    for (const auto& c : cases) {
        const std::string text = CCliWindow::ProgressText(7, 1'000'000, 2'000'000, c.seconds);
        const std::string tail = std::string(", ") + c.left + " left";
        EXPECT_TRUE(text.ends_with(tail)) << text << " for " << c.seconds << " s";
    }
    // All read: nothing left; more read than the size said: no guess.
    EXPECT_TRUE(CCliWindow::ProgressText(7, 2'000'000, 2'000'000, 4.0).ends_with(", 0:00 left"));
    EXPECT_EQ(CCliWindow::ProgressText(7, 3'000'000, 2'000'000, 4.0).find("left"),
              std::string::npos);
}

// What the window writes to standard error while `actions` run.
template <class Actions> std::string StandardErrorOf(Actions actions) {
    CTempDir dir;
    const std::string path = dir.Path("stderr");
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, 2);
    ::close(file);
    actions();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    return ReadFile(path);
}

// A redraw shorter than the line before it blanks the rest of that line, and
// the end of reading blanks the whole line.
TEST(ProgressLineTest, AShorterRedrawCoversTheLineBefore) {
    CCliOptions options;
    const std::string drawn = StandardErrorOf([&] {
        CCliWindow window(options, CCliWindow::ProgressStyle::Redraw);
        window.UpdateData("Reading lines ...", "", "");
        const char* const counts[] = {"1234567", "89", "100000", "5"};
        for (const char* count : counts) {
            // The next redraw once the interval has passed, at the next look
            // at the clock.
            std::this_thread::sleep_for(CCliWindow::kRedrawInterval +
                                        std::chrono::milliseconds(20));
            for (int i = 0; i < 100; ++i)
                window.UpdateData(std::string("Reading line number ") + count, "", "");
        }
        window.UpdateData("Writing log file", "", "");
    });
    // Each draw starts at the line's start; the last blanks it and returns.
    ASSERT_FALSE(drawn.empty());
    ASSERT_EQ(drawn.front(), '\r') << drawn;
    ASSERT_EQ(drawn.back(), '\r') << drawn;
    // A slow machine may draw the same text again, over itself.
    const auto visible = [](const std::string& draw) {
        return draw.substr(0, draw.find_last_not_of(' ') + 1);
    };
    std::vector<std::string> draws;
    for (std::size_t at = 1; at < drawn.size();) {
        const std::size_t next = drawn.find('\r', at);
        const std::string draw = drawn.substr(at, next - at);
        if (draws.empty() || visible(draws.back()) != visible(draw) || visible(draw).empty())
            draws.push_back(draw);
        at = next + 1;
    }
    ASSERT_EQ(draws.size(), 5u) << drawn;
    const char* const shown[] = {"Reading: 1234567 lines", "Reading: 89 lines",
                                 "Reading: 100000 lines", "Reading: 5 lines"};
    std::size_t columns = 0; // of text on the terminal
    for (std::size_t i = 0; i < draws.size(); ++i) {
        SCOPED_TRACE(testing::PrintToString(draws[i]));
        const std::size_t text = draws[i].find_last_not_of(' ') + 1;
        if (i < 4) {
            EXPECT_EQ(draws[i].substr(0, text), shown[i]);
        } else {
            EXPECT_EQ(text, 0u);
        }
        EXPECT_GE(draws[i].size(), columns);
        EXPECT_EQ(draws[i].find_first_not_of(' ', text), std::string::npos);
        columns = text;
    }
}

} // namespace
} // namespace orvelle
