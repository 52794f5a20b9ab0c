// Report targets that cannot be written, through orvelle-cli: the right
// message, exit status 1, no "Parsing completed", and the log and every other
// file as they were.
//
// Root writes into read-only folders and files without write permission, so
// when the tests run as root (as in CI) those cases run the program as the
// user "nobody", for whom the permission bits hold. A limit on the file size
// (which holds for root too) stands for a disk that fills up in the middle of
// the report, /dev/full for one that is full from the start.
#include "robustness/Cli.h"

#include <gtest/gtest.h>

namespace orvelle {
namespace {

using namespace test;

const std::string kData = ORVELLE_TEST_DATA;

// Hands `path` to "nobody", when run as root, so that its own bits count.
void GiveToNobody(const std::string& path) {
    if (IsRoot()) {
        ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0) << path;
    }
}

TEST(ReportTargetTest, UnwritableTargetsFailCleanly) {
    CTempDir dir;
    std::filesystem::permissions(dir.Root(), std::filesystem::perms(0755));
    const std::string log = dir.Write("ftp log.log", ReadFile(kData + "/small.log"));
    std::filesystem::permissions(log, std::filesystem::perms(0644));
    std::filesystem::create_directories(dir.Path("folder"));
    std::filesystem::create_directories(dir.Path("read-only"));
    GiveToNobody(dir.Path("read-only"));
    std::filesystem::permissions(dir.Path("read-only"), std::filesystem::perms(0555));
    const std::string locked = dir.Write("locked.rpt", "an earlier report\r\n");
    GiveToNobody(locked);
    std::filesystem::permissions(locked, std::filesystem::perms(0444));
    const std::string plainFile = dir.Write("plain.txt", "not a folder");
    std::filesystem::create_symlink("loop-b", dir.Path("loop-a"));
    std::filesystem::create_symlink("loop-a", dir.Path("loop-b"));

    const struct {
        const char* name;
        std::string report;
        bool asNobody;
        const char* message;
        const char* reason;
    } cases[] = {
        {"missing folder", dir.Path("missing/r.rpt"), false,
         "Cannot Create : ", "No such file or directory"},
        {"read-only folder", dir.Path("read-only/r.rpt"), true,
         "Cannot Create : ", "Permission denied"},
        {"file without write permission", locked, true, "Cannot Create : ", "Permission denied"},
        {"a path that is a folder", dir.Path("folder"), false,
         "Cannot Create : ", "Is a directory"},
        {"a path through a file", plainFile + "/r.rpt", false,
         "Cannot Create : ", "Not a directory"},
        {"an empty path", "", false, "Cannot Create : ", "No such file or directory"},
        {"a loop of links", dir.Path("loop-a"), false,
         "Cannot Create : ", "Too many levels of symbolic links"},
        {"a full disk", "/dev/full", false, "Cannot write : ", "No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CTreeSnapshot before = Snapshot(dir.Root());
        const CCliResult result = RunCli({{"-o", c.report, log}, {}, "", c.asNobody});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err,
                  "orvelle-cli: " + std::string(c.message) + c.report + ": " + c.reason + "\n");
        EXPECT_EQ(result.out, "");
        const CTreeSnapshot after = Snapshot(dir.Root());
        EXPECT_TRUE(before == after) << Differences(before, after);
    }
    // "nobody" itself can write a report where the bits allow it.
    std::filesystem::permissions(dir.Path("folder"), std::filesystem::perms(0777));
    const CCliResult allowed = RunCli({{"-q", "-o", dir.Path("folder/r.rpt"), log}, {}, "", true});
    EXPECT_EQ(allowed.status, 0) << allowed.err;
}

// A folder that takes no new file cannot hold a replacement; a report in it
// that may be written is written in place, as it always was.
TEST(ReportTargetTest, AWritableReportInAFolderThatTakesNoNewFile) {
    CTempDir dir;
    std::filesystem::permissions(dir.Root(), std::filesystem::perms(0755));
    const std::string log = dir.Write("ftp.log", ReadFile(kData + "/small.log"));
    std::filesystem::permissions(log, std::filesystem::perms(0644));
    std::filesystem::create_directories(dir.Path("closed"));
    const std::string report = dir.Write("closed/r.csv", std::string(5000, 'x'));
    GiveToNobody(report);
    GiveToNobody(dir.Path("closed"));
    std::filesystem::permissions(dir.Path("closed"), std::filesystem::perms(0555));
    const CCliResult expected = RunCli({{"-q", "--format", "csv", log}, {}, "", false});
    const CCliResult result = RunCli({{"-q", "--format", "csv", "-o", report, log}, {}, "", true});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFile(report), expected.out);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path("closed")), {}), 1);
}

// Every format meets a full disk with the same message and its reason.
TEST(ReportTargetTest, EveryFormatTellsAFullDisk) {
    CTempDir dir;
    const std::string log = dir.Write("ftp.log", ReadFile(kData + "/small.log"));
    for (const char* format : {"text", "json", "csv", "csv-files", "csv-days", "html"}) {
        SCOPED_TRACE(format);
        const CCliResult result =
            RunCli({{"-q", "--format", format, "-o", "/dev/full", log}, {}, "", false});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "orvelle-cli: Cannot write : /dev/full: No space left on device\n");
        EXPECT_EQ(result.out, "");
    }
}

TEST(ReportTargetTest, ADiskThatFillsUpInTheMiddleOfTheReport) {
    CTempDir dir;
    const std::string log = dir.Write("ftp.log", ReadFile(kData + "/small.log"));
    const std::string report = dir.Path("r.rpt");
    const CCliResult full = RunCli({{"--save-names", "-o", report, log}, {}, "", false});
    ASSERT_EQ(full.status, 0) << full.err;
    const std::uintmax_t size = std::filesystem::file_size(report);
    ASSERT_GT(size, 1500u);

    // The same run again, with files limited to less than the report: the
    // header fits, the sites do not. The limit's signal is left at its
    // default, which would end the program. Whatever was there before stays
    // as it was: the old report, or no report at all.
    for (const bool oldReport : {true, false}) {
        SCOPED_TRACE(oldReport ? "an old report" : "no report yet");
        if (!oldReport)
            std::filesystem::remove(report);
        const CTreeSnapshot before = Snapshot(dir.Root());
        const CCliResult cut = RunCli({{"--save-names", "-o", report, log}, {}, "", false, 1000});
        EXPECT_EQ(cut.status, 1);
        EXPECT_EQ(cut.err, "orvelle-cli: Cannot write : " + report + ": File too large\n");
        EXPECT_EQ(cut.out, "");
        const CTreeSnapshot after = Snapshot(dir.Root());
        EXPECT_TRUE(before == after) << Differences(before, after);
        EXPECT_EQ(ReadFile(log), ReadFile(kData + "/small.log"));
    }
}

} // namespace
} // namespace orvelle
