// A report takes the place of the old one only once it is whole: a run that
// fails, is stopped or is killed while it reads or writes leaves the old
// report as it was and no temporary file; two runs on one report leave one
// of the two reports; links, modes and files that are not regular files are
// kept as they are.
#include "robustness/Cli.h"
#include "support/Lines.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <thread>

namespace orvelle {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Tells when an entry is created in a folder.
class CCreationWatch {
public:
    explicit CCreationWatch(const fs::path& folder)
        : m_fd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        ::inotify_add_watch(m_fd, folder.c_str(), IN_CREATE);
    }
    ~CCreationWatch() { ::close(m_fd); }
    CCreationWatch(const CCreationWatch&) = delete;
    CCreationWatch& operator=(const CCreationWatch&) = delete;

    // The name of the first entry created while `child` runs; nothing when
    // it ends first (or after a minute).
    std::string Wait(const CCliChild& child) const {
        for (int i = 0; i < 6000; ++i) {
            pollfd ready{m_fd, POLLIN, 0};
            if (::poll(&ready, 1, 10) == 1) {
                alignas(inotify_event) char buffer[4096];
                const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
                if (n >= static_cast<ssize_t>(sizeof(inotify_event)))
                    return reinterpret_cast<const inotify_event*>(buffer)->name;
            }
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(child.Pid()), &info,
                         WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid != 0)
                return {};
        }
        return {};
    }

private:
    int m_fd;
};

// Writes all of `bytes` to a pipe whose reader may be gone.
void WriteAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

// Waits until the program has taken everything written to the pipe.
bool Drained(int fd) {
    for (int i = 0; i < 6000; ++i) {
        int pending = 0;
        if (::ioctl(fd, FIONREAD, &pending) != 0 || pending == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Waits until a signal sent to a process is no longer pending, that is until
// the process has taken it.
bool SignalTaken(pid_t pid, int signal) {
    const std::uint64_t bit = std::uint64_t{1} << (signal - 1);
    for (int i = 0; i < 100000; ++i) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        bool pending = false;
        while (std::getline(status, line))
            if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
                pending = pending || (std::stoull(line.substr(7), nullptr, 16) & bit) != 0;
        if (!pending)
            return true;
    }
    return false;
}

TEST(AtomicReportTest, StopsAndSignalsLeaveTheOldReport) {
    ::signal(SIGPIPE, SIG_IGN);
    CTempDir dir;
    // A report of 50 MB: the signals come while it is written.
    const std::string log = NamesLog("f", 500000);
    dir.Write("names.log", log);
    const std::string report = dir.Write("r.rpt", "an earlier report\r\n");
    fs::permissions(report, fs::perms(0640));

    const struct {
        const char* name;
        int signal;
        bool whileWriting;
        int status; // the exit status, or -1 when the signal ended the program
        bool twice = false;
    } cases[] = {
        {"Ctrl-C while reading", SIGINT, false, 130},
        {"Ctrl-C while writing", SIGINT, true, 130},
        {"SIGTERM while reading", SIGTERM, false, -1},
        {"SIGTERM while writing", SIGTERM, true, -1},
        // The second ends the program at once, unless the first has already
        // ended it.
        {"Ctrl-C twice while writing", SIGINT, true, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CTreeSnapshot before = Snapshot(dir.Root());
        CCliResult result;
        if (c.whileWriting) {
            // The signal comes as soon as the report's file is created.
            const CCreationWatch watch(dir.Root());
            CCliChild child(
                {{"-q", "--save-names", "-o", report, dir.Path("names.log")}, {}, "", false});
            const std::string created = watch.Wait(child);
            EXPECT_EQ(created.rfind(".r.rpt.", 0), 0u) << created;
            if (c.twice) {
                // The first once the sites are being written, the second once
                // the first has been taken.
                std::error_code ignored;
                for (int i = 0;
                     i < 100000 && fs::file_size(dir.Path(created), ignored) < 1000000 && !ignored;
                     ++i)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                child.Signal(SIGSTOP);
                child.Signal(c.signal);
                child.Signal(SIGCONT);
                EXPECT_TRUE(SignalTaken(child.Pid(), c.signal));
            }
            child.Signal(c.signal);
            result = child.Wait();
        } else {
            // Half of the log, then the signal once the program has read
            // it, then the rest.
            int pipeFds[2];
            ASSERT_EQ(::pipe(pipeFds), 0);
            CCliChild child({{"-q", "--save-names", "-o", report, "-"},
                             {},
                             "",
                             false,
                             RLIM_INFINITY,
                             "",
                             pipeFds[0]});
            ::close(pipeFds[0]);
            WriteAll(pipeFds[1], log.substr(0, log.size() / 2));
            EXPECT_TRUE(Drained(pipeFds[1]));
            child.Signal(c.signal);
            WriteAll(pipeFds[1], log.substr(log.size() / 2));
            ::close(pipeFds[1]);
            result = child.Wait();
        }
        if (c.twice) {
            EXPECT_TRUE(result.status == 130 || result.signal == c.signal) << result.status;
        } else {
            EXPECT_EQ(result.status, c.status);
            EXPECT_EQ(result.signal, c.status == -1 ? c.signal : 0);
        }
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, "");
        const CTreeSnapshot after = Snapshot(dir.Root());
        EXPECT_TRUE(before == after) << Differences(before, after);
    }
}

TEST(AtomicReportTest, TwoRunsOnOneReportLeaveOneWholeReport) {
    CTempDir dir;
    const std::string a = dir.Write("a.log", NamesLog("a", 100000));
    const std::string b = dir.Write("b.log", NamesLog("b", 200000));
    const std::string report = dir.Path("r.csv");
    const CCliResult aAlone = RunCli({{"-q", "--format", "csv-files", a}, {}, "", false});
    const CCliResult bAlone = RunCli({{"-q", "--format", "csv-files", b}, {}, "", false});
    ASSERT_EQ(aAlone.status, 0);
    ASSERT_EQ(bAlone.status, 0);
    for (const bool oldReport : {false, true}) {
        SCOPED_TRACE(oldReport ? "over an old report" : "a new report");
        if (oldReport)
            dir.Write("r.csv", "an earlier report\r\n");
        else
            fs::remove(report);
        // The first run is held as soon as it starts writing, while the
        // second writes its whole report; then the first goes on.
        const CCreationWatch watch(dir.Root());
        CCliChild first({{"-q", "--format", "csv-files", "-o", report, a}, {}, "", false});
        EXPECT_NE(watch.Wait(first), "");
        first.Signal(SIGSTOP);
        EXPECT_EQ(RunCli({{"-q", "--format", "csv-files", "-o", report, b}, {}, "", false}).status,
                  0);
        first.Signal(SIGCONT);
        EXPECT_EQ(first.Wait().status, 0);
        const std::string written = ReadFile(report);
        EXPECT_TRUE(written == aAlone.out || written == bAlone.out)
            << written.size() << " bytes, neither report";
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.Root()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"a.log", "b.log", "r.csv"}));
    }
}

// Every entry below a folder with its kind and, for links, their target.
std::map<std::string, std::string> Entries(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).string();
        entries[name] = entry.is_symlink()        ? "-> " + fs::read_symlink(entry.path()).string()
                        : entry.is_directory()    ? "folder"
                        : entry.is_regular_file() ? "file"
                                                  : "other";
    }
    return entries;
}

unsigned ModeOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(AtomicReportTest, LinksAndModesAreKept) {
    const CCliResult expected = RunCli(
        {{"-q", "--format", "csv", std::string(ORVELLE_TEST_DATA) + "/small.log"}, {}, "", false});
    ASSERT_EQ(expected.status, 0);

    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links; // name, target
        std::vector<std::pair<std::string, unsigned>> old;      // old reports and their modes
        mode_t umask;
        const char* report;  // the path given
        const char* written; // the file that gets the report
        unsigned mode;
    } cases[] = {
        {"a new report, umask 022", {}, {}, 022, "r.csv", "r.csv", 0644},
        {"a new report, umask 077", {}, {}, 077, "r.csv", "r.csv", 0600},
        {"an old report keeps its mode", {}, {{"r.csv", 0640}}, 022, "r.csv", "r.csv", 0640},
        {"whatever the umask", {}, {{"r.csv", 0664}}, 077, "r.csv", "r.csv", 0664},
        {"a link: the file it names is replaced",
         {{"link.csv", "sub/r.csv"}},
         {{"sub/r.csv", 0640}},
         022,
         "link.csv",
         "sub/r.csv",
         0640},
        {"a chain of links from another folder",
         {{"sub/r.csv", "../r.csv"}, {"link.csv", "sub/r.csv"}},
         {{"r.csv", 0600}},
         022,
         "link.csv",
         "r.csv",
         0600},
        {"a link to a file not yet there",
         {{"link.csv", "sub/r.csv"}},
         {},
         022,
         "link.csv",
         "sub/r.csv",
         0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        fs::create_directories(dir.Path("sub"));
        dir.Write("small.log", ReadFile(std::string(ORVELLE_TEST_DATA) + "/small.log"));
        for (const auto& [name, mode] : c.old) {
            dir.Write(name, "an earlier report\r\n");
            fs::permissions(dir.Path(name), fs::perms(mode));
        }
        for (const auto& [name, target] : c.links)
            fs::create_symlink(target, dir.Path(name));
        const auto entriesBefore = Entries(dir.Root());

        const CCliResult result = RunCli({{"-q", "--format", "csv", "-o", c.report, "small.log"},
                                          {},
                                          dir.Root().string(),
                                          false,
                                          RLIM_INFINITY,
                                          "",
                                          -1,
                                          c.umask});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(ReadFile(dir.Path(c.written)), expected.out);
        EXPECT_EQ(ModeOf(dir.Path(c.written)), c.mode);
        // The links as they were, and no other file than the report.
        auto entriesAfter = Entries(dir.Root());
        auto wanted = entriesBefore;
        wanted[c.written] = "file";
        EXPECT_EQ(entriesAfter, wanted);
    }
}

TEST(AtomicReportTest, ReportsThatAreNoRegularFilesAreWrittenInPlace) {
    CTempDir dir;
    const std::string log = std::string(ORVELLE_TEST_DATA) + "/small.log";
    const CCliResult expected = RunCli({{"-q", "--format", "csv", log}, {}, "", false});
    ASSERT_EQ(expected.status, 0);

    // A pipe with a reader, through its name and through a link to it.
    ASSERT_EQ(::mkfifo(dir.Path("pipe").c_str(), 0644), 0);
    fs::create_symlink("pipe", dir.Path("pipe-link"));
    for (const char* name : {"pipe", "pipe-link"}) {
        SCOPED_TRACE(name);
        std::string received;
        std::thread reader([&] { received = ReadFile(dir.Path("pipe")); });
        const CCliResult result =
            RunCli({{"-q", "--format", "csv", "-o", dir.Path(name), log}, {}, "", false});
        reader.join();
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(received, expected.out);
        EXPECT_EQ(Entries(dir.Root()), (std::map<std::string, std::string>{
                                           {"pipe", "other"}, {"pipe-link", "-> pipe"}}));
    }
    // The null device stays the null device.
    const CCliResult toNull =
        RunCli({{"-q", "--format", "csv", "-o", "/dev/null", log}, {}, "", false});
    EXPECT_EQ(toNull.status, 0) << toNull.err;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// The other signals whose default ends a program, sent while the report is
// written: each ends it as it would, and removes the temporary file first.
// SIGPIPE, which the program ignores (its lost messages end no run), lets the
// run end with its report.
TEST(AtomicReportTest, EveryEndingSignalRemovesTheTemporaryFile) {
    CTempDir dir;
    const std::string log = dir.Write("names.log", NamesLog("f", 200000));
    const std::string report = dir.Write("r.rpt", "an earlier report\r\n");
    for (const int signal :
         {SIGHUP, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGPIPE}) {
        SCOPED_TRACE(strsignal(signal));
        dir.Write("r.rpt", "an earlier report\r\n");
        const CTreeSnapshot before = Snapshot(dir.Root());
        const CCreationWatch watch(dir.Root());
        CCliChild child({{"-q", "--save-names", "-o", report, log}});
        EXPECT_EQ(watch.Wait(child).rfind(".r.rpt.", 0), 0u);
        child.Signal(signal);
        const CCliResult result = child.Wait();
        EXPECT_EQ(result.err, "");
        if (signal == SIGPIPE) {
            EXPECT_EQ(result.status, 0);
            EXPECT_NE(ReadFile(report).find("/pub/f199999 "), std::string::npos);
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.Root()), {}), 2);
        } else {
            EXPECT_EQ(result.signal, signal);
            const CTreeSnapshot after = Snapshot(dir.Root());
            EXPECT_TRUE(before == after) << Differences(before, after);
        }
    }
}

// What marks a temporary file as a run's own: the boot and the namespace of
// process numbers, as the program records them, then a process number and
// its start time.
std::string MarkOf(long pid, const std::string& start) {
    std::string boot;
    for (const char c : ReadFile("/proc/sys/kernel/random/boot_id"))
        if (std::isxdigit(static_cast<unsigned char>(c)))
            boot.push_back(c);
    const std::string ns = fs::read_symlink("/proc/self/ns/pid").string();
    return boot.substr(0, 16) + "-" + ns.substr(5, ns.size() - 6) + "-" + std::to_string(pid) +
           "-" + start;
}

// A run removes the temporary files that ended runs of the program left
// beside its report (killed while they wrote), and nothing else: not those
// of a run that goes on, nor of another boot or user, nor files that merely
// look alike.
TEST(AtomicReportTest, ARunRemovesTheTemporaryFilesOfEndedRuns) {
    CTempDir dir;
    const std::string log = dir.Write("names.log", NamesLog("f", 200000));
    const std::string report = dir.Write("r.rpt", "an earlier report\r\n");
    // Two runs killed while they write, one held while it writes.
    std::vector<std::string> leftBehind;
    for (int i = 0; i < 2; ++i) {
        const CCreationWatch watch(dir.Root());
        CCliChild child({{"-q", "--save-names", "-o", report, log}});
        leftBehind.push_back(watch.Wait(child));
        child.Signal(SIGKILL);
        child.Wait();
        ASSERT_TRUE(fs::exists(dir.Path(leftBehind.back()))) << leftBehind.back();
    }
    const CCreationWatch watch(dir.Root());
    CCliChild held({{"-q", "--save-names", "-o", report, log}});
    const std::string ofTheHeld = watch.Wait(held);
    held.Signal(SIGSTOP);
    // Look-alikes that stay: another boot, a process that runs (this one) at
    // its start time, another user's, names that only start alike, and a
    // temporary of another report.
    const std::string self = ReadFile("/proc/self/stat");
    std::istringstream fields(self.substr(self.rfind(')') + 2));
    std::string start;
    for (int i = 0; i < 20; ++i)
        fields >> start;
    const std::vector<std::string> kept = {
        ".r.rpt.abcdefghijkl.0123456789abcdef-4026531836-999999-1.tmp",
        ".r.rpt.abcdefghijkl." + MarkOf(::getpid(), start) + ".tmp",
        ".r.rpt.abcdefghijkm." + MarkOf(999999999, "1") + ".tmp",
        ".r.rpt.abcdefghijkn." + MarkOf(999999999, "1") + ".tmp.old",
        ".r.rpt.abcdefghij." + MarkOf(999999999, "1") + ".tmp",
        ".r.rpt.mine.tmp",
        ".q.rpt.abcdefghijkl." + MarkOf(999999999, "1") + ".tmp",
    };
    for (const std::string& name : kept)
        dir.Write(name, "x");
    if (IsRoot()) {
        ASSERT_EQ(::chown(dir.Path(kept[2]).c_str(), kNobody, kNobody), 0);
    }

    const CCliResult result = RunCli({{"-q", "--save-names", "-o", report, log}});
    EXPECT_EQ(result.status, 0) << result.err;
    for (const std::string& name : leftBehind)
        EXPECT_FALSE(fs::exists(dir.Path(name))) << name;
    if (IsRoot()) {
        for (const std::string& name : kept)
            EXPECT_TRUE(fs::exists(dir.Path(name))) << name;
    }
    EXPECT_TRUE(fs::exists(dir.Path(ofTheHeld)));
    held.Signal(SIGCONT);
    EXPECT_EQ(held.Wait().status, 0);
    EXPECT_FALSE(fs::exists(dir.Path(ofTheHeld)));
}

} // namespace
} // namespace orvelle
