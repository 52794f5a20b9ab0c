// A report path that names one of the logs, however it is spelled, is refused
// before anything is read: the run would otherwise replace its own log with
// its report. Paths that only look alike are not refused.
#include "robustness/Cli.h"
#include "support/Gzip.h"

#include <gtest/gtest.h>

namespace orvelle {
namespace {

using namespace test;

const std::string kData = ORVELLE_TEST_DATA;

TEST(SameFileTest, AReportThatIsOneOfTheLogsIsRefusedBeforeAnythingIsRead) {
    CTempDir dir;
    const std::string log = ReadFile(kData + "/small.log");
    // The +2 steps over the CR LF, so first.log ends with a whole line and second.log starts at
    // "[5] Wed". Together they hold the same bytes as a.log.
    const std::size_t split = log.find("\r\n[5] Wed") + 2;
    const std::string a = dir.Write("a.log", log);
    dir.Write("first.log", log.substr(0, split));
    dir.Write("second.log", log.substr(split));
    WriteGzip(dir.Path("c.log.gz"), log);
    std::filesystem::create_directories(dir.Path("links"));
    // The target is resolved from the directory of the link, so ../a.log leads out of links to the
    // a.log above it.
    std::filesystem::create_symlink("../a.log", dir.Path("links/a.rpt"));
    // A hard link is a second name of the same file with no target to follow, so resolving the
    // paths would not reveal it; the identity of the file does.
    std::filesystem::create_hard_link(a, dir.Path("hard.rpt"));

    const struct {
        const char* name;
        std::vector<std::string> args;
        bool logOnStandardInput;
    } cases[] = {
        {"the same path", {"-o", "a.log", "a.log"}, false},
        {"another spelling of the path", {"-o", "./a.log", "a.log"}, false},
        {"a symbolic link to the log", {"-o", "links/a.rpt", "a.log"}, false},
        {"a hard link to the log", {"-o", "hard.rpt", "a.log"}, false},
        {"one of several logs", {"-o", "second.log", "first.log", "second.log"}, false},
        {"a gzip log", {"-o", "c.log.gz", "c.log.gz"}, false},
        {"the file on standard input", {"-o", "a.log", "-"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, once the files are in place, so that a changed log or a
        // leftover file is charged to the case that caused it.
        const CTreeSnapshot before = Snapshot(dir.Root());
        // Standard input shares its offset with this descriptor: it shows
        // whether the program read anything.
        const int input = c.logOnStandardInput ? ::open(a.c_str(), O_RDONLY) : -1;
        std::vector<std::string> args = {"--stats"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CCliResult result =
            RunCli({args, {}, dir.Root().string(), false, RLIM_INFINITY, "", input});
        EXPECT_EQ(result.status, 1);
        // The path is repeated as it was typed: the second case expects ./a.log, not a.log.
        const std::string message =
            "orvelle-cli: The report file is the log file : " + c.args[1] + "\n";
        EXPECT_EQ(result.err.substr(0, message.size()), message);
        // The summary shows that no line was read.
        EXPECT_NE(result.err.find("\nlines read: 0\n"), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        const CTreeSnapshot after = Snapshot(dir.Root());
        EXPECT_TRUE(before == after) << Differences(before, after);
        if (input >= 0) {
            // Moving by 0 from the current place only returns the offset, which was 0 when the
            // descriptor was opened.
            EXPECT_EQ(::lseek(input, 0, SEEK_CUR), 0);
            ::close(input);
        }
    }
}

TEST(SameFileTest, ReportsThatOnlyLookLikeTheLogAreWritten) {
    CTempDir dir;
    const std::string log = ReadFile(kData + "/small.log");
    dir.Write("a.log", log);
    std::filesystem::create_directories(dir.Path("copy"));
    // Same bytes and same last name, but another file: comparing contents or last names would
    // refuse it wrongly.
    dir.Write("copy/a.log", log);

    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        const char* report; // the file that gets the report
    } cases[] = {
        {"a copy of the log elsewhere", {"-o", "copy/a.log", "a.log"}, "", "copy/a.log"},
        {"a log on standard input that is not the report",
         {"-o", "copy/a.log", "-"},
         dir.Path("a.log"),
         "copy/a.log"},
        {"a new report beside the log", {"-o", "new.rpt", "a.log"}, "", "new.rpt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves a report here, so the copy is restored before each case; otherwise
        // the second would start from that report instead of a twin of the log.
        dir.Write("copy/a.log", log);
        std::vector<std::string> args = {"-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CCliResult result =
            RunCli({args, {}, dir.Root().string(), false, RLIM_INFINITY, c.input});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(ReadFile(dir.Path("a.log")), log);
        // A backward search from position 0 can match only at the start, so 0 means the file
        // begins with underscores, and npos comes back for any other beginning.
        EXPECT_EQ(ReadFile(dir.Path(c.report)).rfind("______", 0), 0u);
    }
}

} // namespace
} // namespace orvelle
