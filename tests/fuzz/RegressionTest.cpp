// Replays the inputs kept in regressions/ (each once made a fuzz target fail)
// and runs the targets on the sample logs under every combination of
// settings, as part of the regular test suite.
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace orvelle::fuzz {
namespace {

using Target = int (*)(const std::uint8_t*, std::size_t);

const std::filesystem::path kRegressions = ORVELLE_FUZZ_REGRESSIONS;

int Call(Target target, const std::string& bytes) {
    return target(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// The sample logs that exist in this tree.
std::vector<std::string> SampleLogs() {
    std::vector<std::string> logs;
    for (const char* path : {ORVELLE_SAMPLE_LOG, ORVELLE_EXAMPLE_LOG})
        if (std::filesystem::exists(path))
            logs.push_back(ReadBytes(path));
    return logs;
}

class FuzzRegressionTest : public ::testing::Test {
protected:
    FuzzRegressionTest() {
        SetFailureHandler([](const std::string& what) { ADD_FAILURE() << what; });
    }

    static void Replay(const char* folder, Target target) {
        std::vector<std::filesystem::path> inputs;
        if (!std::filesystem::exists(kRegressions / folder))
            return; // none kept yet
        for (const auto& entry : std::filesystem::directory_iterator(kRegressions / folder))
            if (entry.is_regular_file())
                inputs.push_back(entry.path());
        std::sort(inputs.begin(), inputs.end());
        for (const auto& path : inputs) {
            SCOPED_TRACE(path.filename().string());
            Call(target, ReadBytes(path.string()));
        }
    }
};

TEST_F(FuzzRegressionTest, KeptInputs) {
    Replay("logline", FuzzLogLine);
    Replay("reader", FuzzReader);
    Replay("run", FuzzRun);
}

TEST_F(FuzzRegressionTest, EveryLineOfTheSampleLogs) {
    const auto logs = SampleLogs();
    ASSERT_FALSE(logs.empty());
    for (const std::string& log : logs) {
        std::size_t start = 0;
        while (start < log.size()) {
            const std::size_t end = std::min(log.find("\r\n", start), log.size());
            Call(FuzzLogLine, log.substr(start, end - start));
            start = end + 2;
        }
    }
}

TEST_F(FuzzRegressionTest, SampleLogsWithEveryPaddingAndCompression) {
    for (const std::string& log : SampleLogs())
        for (int padding = 0; padding < 4; ++padding)
            for (const char operations : {'\0', '\x80'}) {
                SCOPED_TRACE(std::to_string(padding) + " " + std::to_string(operations));
                // Seek back and forth, then read to the end.
                const std::string script = {0, 4, 8, 1, 2, 6, 0, 5, 0, 3, 0, 0, 1, 0};
                std::string input = {static_cast<char>(0x80 | padding | 0x14),
                                     static_cast<char>(operations | script.size())};
                Call(FuzzReader, input + script + log);
            }
}

TEST_F(FuzzRegressionTest, SampleLogsUnderEverySetting) {
    const auto logs = SampleLogs();
    for (std::size_t i = 0; i < logs.size(); ++i) {
        // Every combination of the flags (every third one for the longer
        // logs), with dates around the sample's days (7/9/1997 to 7/10/1997),
        // and the actions at several dispatches.
        for (int flags = 0; flags < 256; flags += i == 0 ? 1 : 3) {
            const std::uint8_t dispatch = static_cast<std::uint8_t>(flags * 7 % 40);
            const std::uint8_t input[10] = {
                static_cast<std::uint8_t>(flags),
                dispatch,
                7,
                9,
                22, // From 7/9/1997
                7,
                10,
                22,                               // To 7/10/1997
                static_cast<std::uint8_t>(flags), // site choice
                static_cast<std::uint8_t>(0x80 | flags % 4 | flags % 32 << 2)};
            SCOPED_TRACE(std::to_string(i) + ": flags " + std::to_string(flags));
            Call(FuzzRun, std::string(reinterpret_cast<const char*>(input), 10) + logs[i]);
        }
        const std::uint8_t refused[10] = {0, 0, 13, 9, 22, 7, 10, 22, 0, 0}; // month 13
        Call(FuzzRun, std::string(reinterpret_cast<const char*>(refused), 10) + logs[i]);
    }
}

// A log of connections on a few sites over days that go on by ones and jump
// ahead by months and years: connections that span midnight, named and
// anonymous visitors, connections closed at once, lines of no known date.
std::string GeneratedLog(unsigned seed, int connections, int jumpPercent) {
    std::mt19937 random(seed);
    const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int year = 80 + static_cast<int>(random() % 10), month = 0, day = 1;
    std::string log;
    const auto line = [&](int tag, int number, const std::string& text) {
        char head[64];
        if (chance(2))
            std::snprintf(head, sizeof head, "[%d] Mon 00Xxx70 10:00:00 (%06d) ", tag, number);
        else
            std::snprintf(head, sizeof head, "[%d] Mon %02d%s%02d 10:00:00 (%06d) ", tag, day,
                          months[month], year, number);
        log += head + text + "\r\n";
    };
    std::vector<int> open;
    for (int number = 1; number <= connections; ++number) {
        if (chance(jumpPercent)) {
            month += 1 + static_cast<int>(random() % 30);
            year = std::min(99, year + month / 12);
            month %= 12;
        } else if (chance(40) && ++day > 28) {
            day = 1;
            if (++month == 12) {
                month = 0;
                year = std::min(99, year + 1);
            }
        }
        line(5, number, "connected (Local address 10.0.0." + std::to_string(random() % 4) + ")");
        const int visitor = static_cast<int>(random() % 4);
        if (visitor == 0) {
            line(5, number, "Closing connection");
            continue;
        }
        log += visitor == 1 ? "[2] USER bob\r\n" : "[1] User ANONYMOUS logged in\r\n";
        open.push_back(number);
        for (int k = static_cast<int>(random() % 4); k > 0; --k) {
            const int who = open[random() % open.size()];
            const std::string size = std::to_string(random() % 3'000'000) + " bytes)";
            line(chance(70) ? 3 : 4, who,
                 (chance(70) ? "Sent file /pub/f" : "Received file /in/g") +
                     std::to_string(random() % 40) + " successfully (1 sec - " + size);
        }
        if (chance(60)) {
            const auto at = open.begin() + static_cast<std::ptrdiff_t>(random() % open.size());
            line(5, *at, "Closing connection");
            open.erase(at);
        }
    }
    return log;
}

// Generated logs of a few days, of many and of many years, under the
// settings that keep every site, one site, the names and the JSON form.
TEST_F(FuzzRegressionTest, GeneratedLogsOfManyDays) {
    const struct { int connections, jumpPercent; } shapes[] = {{60, 0}, {400, 1}, {300, 20}};
    for (unsigned seed = 1; seed <= 3; ++seed)
        for (const auto& shape : shapes)
            for (const std::uint8_t flags : {0x05, 0x07, 0x84, 0x86}) {
                SCOPED_TRACE("seed " + std::to_string(seed) + ", " +
                             std::to_string(shape.connections) + " connections, flags " +
                             std::to_string(flags));
                std::string input(10, '\0');
                input[0] = static_cast<char>(flags);
                input[8] = static_cast<char>(seed);
                Call(FuzzRun, input + GeneratedLog(seed, shape.connections, shape.jumpPercent));
            }
}

} // namespace
} // namespace orvelle::fuzz
