// Replays the inputs kept in regressions/ (each once made a fuzz target fail)
// and runs the targets on the sample logs under every combination of
// settings, as part of the regular test suite.
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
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

} // namespace
} // namespace orvelle::fuzz
