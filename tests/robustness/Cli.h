// Runs orvelle-cli as a child process without a shell, so that every argument
// reaches it byte for byte, optionally as an unprivileged user, and measures
// its peak memory. Also snapshots of a folder tree, to show that a run left
// every file as it was.
#pragma once

#include "support/Lines.h"
#include "support/TempDir.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <map>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace orvelle::test {

// The user "nobody": permission bits apply to it, as they do not to root.
constexpr uid_t kNobody = 65534;

inline bool IsRoot() {
    return ::geteuid() == 0;
}

struct CCliResult {
    int status = -1; // exit status, -1 when the program did not exit
    int signal = 0;  // the signal that ended it, if one did
    std::string out;
    std::string err;
    long maxRssKb = 0; // peak resident memory of the child
};

struct CCliCall {
    std::vector<std::string> args = {};
    std::vector<std::string> env = {};    // NAME=value, replacing the same name
    std::string workDir = {};             // empty: the test's own
    bool asNobody = false;                // when run as root: drop to "nobody" first
    rlim_t fileSizeLimit = RLIM_INFINITY; // writes beyond it fail; its signal keeps its default
    std::string input = {};               // standard input; empty: /dev/null
    int inputFd = -1;                     // or this descriptor (a pipe the test writes)
    mode_t umask = 022;
    rlim_t openFilesLimit = RLIM_INFINITY; // descriptors the program may hold
    int outputFd = -1;                     // standard output; -1: a file the result holds
    int errorFd = -1;                      // standard error; -1: a file the result holds
    std::vector<int> ignoredSignals = {};  // ignored as a parent can leave them (nohup)
};

// A copy of orvelle-cli that "nobody" can reach, whatever the folders above
// the build tree allow.
inline const std::string& ReachableCli() {
    static const CTempDir dir;
    static const std::string path = [] {
        const std::string copy = dir.Path("orvelle-cli");
        std::filesystem::copy_file(ORVELLE_CLI, copy);
        std::filesystem::permissions(dir.Root(), std::filesystem::perms(0755));
        std::filesystem::permissions(copy, std::filesystem::perms(0755));
        return copy;
    }();
    return path;
}

// orvelle-cli running as a child process until Wait.
class CCliChild {
public:
    explicit CCliChild(const CCliCall& call) {
        const std::string program = call.asNobody ? ReachableCli() : std::string(ORVELLE_CLI);
        std::vector<std::string> env;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            bool replaced = false;
            for (const auto& added : call.env)
                replaced = replaced || text.substr(0, text.find('=') + 1) ==
                                           added.substr(0, added.find('=') + 1);
            if (!replaced)
                env.push_back(text);
        }
        env.insert(env.end(), call.env.begin(), call.env.end());
        std::vector<char*> envp, argv{const_cast<char*>(program.c_str())};
        for (auto& text : env)
            envp.push_back(text.data());
        envp.push_back(nullptr);
        for (const auto& arg : call.args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);

        const int in =
            call.inputFd >= 0
                ? call.inputFd
                : ::open(call.input.empty() ? "/dev/null" : call.input.c_str(), O_RDONLY);
        const int out = call.outputFd >= 0
                            ? call.outputFd
                            : ::open(OutPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = call.errorFd >= 0
                            ? call.errorFd
                            : ::open(ErrPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::umask(call.umask);
            if (!call.workDir.empty() && ::chdir(call.workDir.c_str()) != 0)
                ::_exit(120);
            if (call.fileSizeLimit != RLIM_INFINITY) {
                // As a shell's "ulimit -f" leaves it: the signal would end the
                // program unless the program itself ignores it.
                ::signal(SIGXFSZ, SIG_DFL);
                const rlimit limit{call.fileSizeLimit, call.fileSizeLimit};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    ::_exit(123);
            }
            if (call.openFilesLimit != RLIM_INFINITY) {
                const rlimit limit{call.openFilesLimit, call.openFilesLimit};
                if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                    ::_exit(124);
            }
            for (const int signal : call.ignoredSignals)
                ::signal(signal, SIG_IGN);
            if (call.asNobody && IsRoot() &&
                (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
                ::_exit(121);
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(122);
        }
        if (call.inputFd < 0)
            ::close(in);
        if (call.outputFd < 0)
            ::close(out);
        if (call.errorFd < 0)
            ::close(err);
    }
    CCliChild(const CCliChild&) = delete;
    CCliChild& operator=(const CCliChild&) = delete;
    ~CCliChild() {
        if (m_pid > 0 && !m_waited) {
            ::kill(m_pid, SIGKILL);
            Wait();
        }
    }

    pid_t Pid() const { return m_pid; }
    void Signal(int signal) const { ::kill(m_pid, signal); }
    CCliResult Wait() {
        CCliResult result;
        int status = 0;
        rusage usage{};
        while (::wait4(m_pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        m_waited = true;
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        result.maxRssKb = usage.ru_maxrss;
        if (std::filesystem::exists(OutPath()))
            result.out = ReadFile(OutPath());
        if (std::filesystem::exists(ErrPath()))
            result.err = ReadFile(ErrPath());
        return result;
    }

private:
    std::string OutPath() const { return m_capture.Path("out"); }
    std::string ErrPath() const { return m_capture.Path("err"); }

    CTempDir m_capture;
    pid_t m_pid = -1;
    bool m_waited = false;
};

inline CCliResult RunCli(const CCliCall& call) {
    return CCliChild(call).Wait();
}

// Whether `child` has ended (it is left to Wait).
inline bool HasEnded(const CCliChild& child) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(child.Pid()), &info, WEXITED | WNOHANG | WNOWAIT) ==
               0 &&
           info.si_pid != 0;
}

// Whether `child` ends within `limit`; else it is ended by SIGKILL.
inline bool EndsWithin(const CCliChild& child, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (HasEnded(child))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    child.Signal(SIGKILL);
    return false;
}

// Waits until `child` has written at least `bytes` to a file that no name
// reaches (the new text of a report, before it goes over the old one); false
// when it ends first, or after a minute.
inline bool WritingUnnamed(const CCliChild& child, std::uintmax_t bytes) {
    const std::string fds = "/proc/" + std::to_string(child.Pid()) + "/fd";
    for (int i = 0; i < 60000 && !HasEnded(child); ++i) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
            std::error_code ignored;
            const std::string target = std::filesystem::read_symlink(entry.path(), ignored);
            struct stat info {};
            if (target.find(" (deleted)") != std::string::npos &&
                ::stat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                static_cast<std::uintmax_t>(info.st_size) >= bytes)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Mounts of the test process's own, gone with it; false where it may not
// mount (not root).
inline bool PrivateMounts() {
    static const bool made = IsRoot() && ::unshare(CLONE_NEWNS) == 0 &&
                             ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return made;
}

// A log of one visit that downloads `names` files of distinct names, so that
// its report with --save-names is about 100 bytes a name.
inline std::string NamesLog(const std::string& prefix, int names) {
    std::string log = Connect(1, "10.0.0.1") + "\r\n" + Login(1, "user") + "\r\n";
    for (int i = 0; i < names; ++i)
        log += Sent(1, "/pub/" + prefix + std::to_string(i), 10) + "\r\n";
    return log + Close(1) + "\r\n";
}

// Every entry below a folder: its kind, permission bits, modification time
// and, for files, the bytes (for links, where they lead).
struct CEntryState {
    std::filesystem::file_type type;
    unsigned mode;
    std::int64_t mtimeNs;
    std::string bytes;
    friend bool operator==(const CEntryState&, const CEntryState&) = default;
};
using CTreeSnapshot = std::map<std::string, CEntryState>;

inline CTreeSnapshot Snapshot(const std::filesystem::path& root) {
    CTreeSnapshot snapshot;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        CEntryState state{entry.symlink_status().type(),
                          static_cast<unsigned>(info.st_mode & 07777),
                          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                              info.st_mtim.tv_nsec,
                          {}};
        if (state.type == std::filesystem::file_type::regular)
            state.bytes = ReadFile(entry.path().string());
        else if (state.type == std::filesystem::file_type::symlink)
            state.bytes = std::filesystem::read_symlink(entry.path()).string();
        snapshot[entry.path().lexically_relative(root).string()] = std::move(state);
    }
    return snapshot;
}

// Entries that differ between two snapshots, for failure messages.
inline std::string Differences(const CTreeSnapshot& before, const CTreeSnapshot& after) {
    std::string text;
    for (const auto& [name, state] : before)
        if (!after.count(name))
            text += " removed " + name;
        else if (!(after.at(name) == state))
            text += " changed " + name;
    for (const auto& [name, state] : after)
        if (!before.count(name))
            text += " added " + name;
    return text;
}

} // namespace orvelle::test
