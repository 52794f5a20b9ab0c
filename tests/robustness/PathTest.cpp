// Paths with blanks, quotes, shell characters and bytes beyond ASCII, for the
// log and the report of orvelle-cli: each reaches the program byte for byte
// (no shell in between), the report goes exactly there, shows the log path
// as given, and nothing else is created.
#include "robustness/Cli.h"
#include "support/WrittenTime.h"

#include <gtest/gtest.h>

namespace orvelle {
namespace {

using namespace test;

const std::string kData = ORVELLE_TEST_DATA;

// The expected report of small.log, for a log named `logPath`.
std::string ExpectedFor(const std::string& logPath) {
    std::string report = WithoutWrittenTime(ReadFile(kData + "/small-plain.rpt"));
    const std::string shown = "FTP Log File : small.log\r\n";
    report.replace(report.find(shown), shown.size(), "FTP Log File : " + logPath + "\r\n");
    return report;
}

const char* const kNames[] = {
    "with blanks  and a tab\t.log",
    "it's.log",
    "say \"hi\".log",
    "$(touch pwned) `touch pwned2`; touch pwned3 | & < > * ? ! # ~ {a,b} [x] \\ %s %n.log",
    "größe 日本語 ☃.log",
    "latin-1 \xe9\xe8 and broken \xff\xfe\xc3.log",
    "-starts-with-a-dash.log",
    "line\nbreak.log",
    "..dots...",
    "=equals=",
};

TEST(PathTest, OddNamesForTheLogAndTheReport) {
    const std::string log = ReadFile(kData + "/small.log");
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        CTempDir dir;
        // A folder of the same name holds both; the log is named as given,
        // relative to it, and as a whole path.
        const std::filesystem::path folder = dir.Root() / name;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / name, std::ios::binary) << log;
        const std::string report = std::string(name) + ".rpt";
        const std::string absoluteLog = (folder / name).string();
        const std::string absoluteReport = (folder / report).string();

        const CCliResult relative =
            RunCli({{"-q", "-o", report, "--", name}, {}, folder.string(), false});
        EXPECT_EQ(relative.status, 0) << relative.err;
        EXPECT_EQ(relative.err, "");
        EXPECT_EQ(WithoutWrittenTime(ReadFile(absoluteReport)), ExpectedFor(name));

        const CCliResult absolute =
            RunCli({{"--output=" + absoluteReport, "-q", absoluteLog}, {}, "", false});
        EXPECT_EQ(absolute.status, 0) << absolute.err;
        EXPECT_EQ(WithoutWrittenTime(ReadFile(absoluteReport)), ExpectedFor(absoluteLog));

        // To standard output, and a missing log of the same kind of name.
        const CCliResult toStdout = RunCli({{"-q", "--", name}, {}, folder.string(), false});
        EXPECT_EQ(toStdout.status, 0);
        EXPECT_EQ(WithoutWrittenTime(toStdout.out), ExpectedFor(name));
        const std::string missing = absoluteLog + " missing";
        const CCliResult absent = RunCli({{"-q", "-o", absoluteReport, missing}, {}, "", false});
        EXPECT_EQ(absent.status, 1);
        EXPECT_EQ(absent.err,
                  "orvelle-cli: Cannot open : " + missing + ": No such file or directory\n");

        // Nothing but the log and the report: no command ran.
        std::vector<std::string> entries;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Root()))
            entries.push_back(std::filesystem::relative(entry.path(), dir.Root()).string());
        std::sort(entries.begin(), entries.end());
        std::vector<std::string> expected = {name, (std::filesystem::path(name) / name).string(),
                                             (std::filesystem::path(name) / report).string()};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(entries, expected);
    }
}

} // namespace
} // namespace orvelle
