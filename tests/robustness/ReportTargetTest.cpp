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

#include <csignal>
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

// A folder that takes no new file cannot hold a replacement: the new report
// is written to an unnamed file of the system's temporary folder and goes
// over the old one only once it is complete, with its room on the disk
// reserved first. Until then nothing stops the old report from staying as it
// was: a size limit, a full disk, Ctrl-C, SIGKILL.
TEST(ReportTargetTest, AnOldReportInAFolderThatTakesNoNewFileStaysWholeUntilTheNewOne) {
    ::signal(SIGPIPE, SIG_IGN);
    CTempDir dir;
    std::filesystem::permissions(dir.Root(), std::filesystem::perms(0755));
    // A report of 50 MB: the signals come while it is written.
    const std::string log = dir.Write("names.log", NamesLog("f", 500000));
    std::filesystem::permissions(log, std::filesystem::perms(0644));
    const CCliResult expected = RunCli({{"-q", "--format", "csv-files", log}, {}, "", false});
    ASSERT_EQ(expected.status, 0);
    const std::string old = std::string(5000, 'x');

    const struct {
        const char* name;
        rlim_t fileSizeLimit = RLIM_INFINITY;
        int signal = 0;         // sent once the new text is partly written
        bool smallDisk = false; // the folder on a disk of 1 MiB
        int status;             // -1: ended by the signal
        const char* reason;     // of "Cannot write : ", when it fails so
    } cases[] = {
        {"replaced", RLIM_INFINITY, 0, false, 0, nullptr},
        {"a size limit", 64 * 1024, 0, false, 1, "File too large"},
        {"a full disk", RLIM_INFINITY, 0, true, 1, "No space left on device"},
        {"Ctrl-C while writing", RLIM_INFINITY, SIGINT, false, 130, nullptr},
        {"SIGKILL while writing", RLIM_INFINITY, SIGKILL, false, -1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.smallDisk && !PrivateMounts())
            continue; // only root may mount the small disk
        const std::string folder = dir.Path(c.smallDisk ? "small" : "closed");
        std::filesystem::create_directories(folder);
        if (c.smallDisk) {
            ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m,mode=0755"), 0);
        }
        std::filesystem::permissions(folder, std::filesystem::perms(0755));
        const std::string report = folder + "/r.rpt";
        dir.Write(report.substr(dir.Root().string().size() + 1), old);
        GiveToNobody(report);
        GiveToNobody(folder);
        std::filesystem::permissions(folder, std::filesystem::perms(0555));

        CCliChild child(
            {{"-q", "--format", "csv-files", "-o", report, log}, {}, "", true, c.fileSizeLimit});
        if (c.signal != 0) {
            ASSERT_TRUE(WritingUnnamed(child, 1000000));
            // Held, so that the signal surely comes before the text is whole.
            child.Signal(SIGSTOP);
            child.Signal(c.signal);
            child.Signal(SIGCONT);
        }
        const CCliResult result = child.Wait();
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(result.signal, c.status == -1 ? c.signal : 0);
        EXPECT_EQ(result.err, c.reason
                                  ? "orvelle-cli: Cannot write : " + report + ": " + c.reason + "\n"
                                  : std::string());
        const std::string now = ReadFile(report);
        EXPECT_TRUE(now == (c.status == 0 ? expected.out : old)) << now.size() << " bytes";
        // Nothing beside the report, and the report as it was: the same file.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
        std::filesystem::permissions(folder, std::filesystem::perms(0755));
        if (c.smallDisk)
            ::umount(folder.c_str());
        std::filesystem::remove_all(folder);
    }
}

// A report that may be written but not renamed over: another user's file in
// a sticky folder such as /tmp, or a file mounted on its own as containers
// mount them. Where a plain ">" works, the report is written too: the
// complete new text goes over the old one, which keeps its owner.
TEST(ReportTargetTest, AReportThatCannotBeRenamedOverIsWrittenOverWhole) {
    if (!PrivateMounts())
        GTEST_SKIP() << "needs root: another user, and a mount";
    CTempDir dir;
    std::filesystem::permissions(dir.Root(), std::filesystem::perms(0755));
    const std::string log = dir.Write("ftp.log", ReadFile(kData + "/small.log"));
    std::filesystem::permissions(log, std::filesystem::perms(0644));
    const CCliResult expected = RunCli({{"-q", "--format", "csv", log}, {}, "", false});
    ASSERT_EQ(expected.status, 0);

    // The sticky folder and root's report in it, which "nobody" may write.
    std::filesystem::create_directories(dir.Path("sticky"));
    std::filesystem::permissions(dir.Path("sticky"), std::filesystem::perms(01777));
    const std::string sticky = dir.Write("sticky/r.csv", std::string(5000, 'x'));
    std::filesystem::permissions(sticky, std::filesystem::perms(0666));
    // A file mounted over another.
    std::filesystem::create_directories(dir.Path("mounted"));
    const std::string source = dir.Write("source.csv", std::string(5000, 'y'));
    const std::string mounted = dir.Write("mounted/r.csv", "");
    ASSERT_EQ(::mount(source.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr), 0);

    const struct {
        const char* name;
        std::string report;
        bool asNobody;
        std::string alsoHolds; // the same file under another name
    } cases[] = {
        {"another user's report in a sticky folder", sticky, true, ""},
        {"a file mounted on its own", mounted, false, source},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct stat before {};
        ASSERT_EQ(::stat(c.report.c_str(), &before), 0);
        const CCliResult result =
            RunCli({{"-q", "--format", "csv", "-o", c.report, log}, {}, "", c.asNobody});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(ReadFile(c.report), expected.out);
        if (!c.alsoHolds.empty()) {
            EXPECT_EQ(ReadFile(c.alsoHolds), expected.out);
        }
        struct stat after {};
        ASSERT_EQ(::stat(c.report.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, before.st_uid);
        const std::filesystem::path folder = std::filesystem::path(c.report).parent_path();
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
    }
    ::umount(mounted.c_str());
}

// The report's fate is decided before the log is read: a report that cannot
// be written is refused at once, not after a long analysis (here, a log that
// never ends).
TEST(ReportTargetTest, AReportThatCannotBeWrittenIsRefusedBeforeTheLogIsRead) {
    CTempDir dir;
    std::filesystem::permissions(dir.Root(), std::filesystem::perms(0755));
    std::filesystem::create_directories(dir.Path("read-only"));
    GiveToNobody(dir.Path("read-only"));
    std::filesystem::permissions(dir.Path("read-only"), std::filesystem::perms(0555));
    const struct {
        const char* name;
        std::string report;
        bool asNobody;
        const char* reason;
    } cases[] = {
        {"missing folder", dir.Path("missing/r.rpt"), false, "No such file or directory"},
        {"read-only folder", dir.Path("read-only/r.rpt"), true, "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int input[2];
        ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
        CCliChild child(
            {{"-q", "-o", c.report, "-"}, {}, "", c.asNobody, RLIM_INFINITY, "", input[0]});
        ::close(input[0]);
        EXPECT_TRUE(EndsWithin(child, std::chrono::seconds(10)));
        const CCliResult result = child.Wait();
        ::close(input[1]);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "orvelle-cli: Cannot Create : " + c.report + ": " + c.reason + "\n");
    }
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
