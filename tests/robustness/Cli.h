// Runs orvelle-cli as a child process without a shell, so that every argument
// reaches it byte for byte, optionally as an unprivileged user, and measures
// its peak memory. Also snapshots of a folder tree, to show that a run left
// every file as it was.
#pragma once

#include "support/TempDir.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
    std::vector<std::string> args;
    std::vector<std::string> env;         // NAME=value, replacing the same name
    std::string workDir;                  // empty: the test's own
    bool asNobody = false;                // when run as root: drop to "nobody" first
    rlim_t fileSizeLimit = RLIM_INFINITY; // writes beyond it fail; its signal keeps its default
    std::string input = {};               // standard input; empty: /dev/null
    int inputFd = -1;                     // or this descriptor (a pipe the test writes)
    mode_t umask = 022;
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
        const int out = ::open(OutPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(ErrPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
            if (call.asNobody && IsRoot() &&
                (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
                ::_exit(121);
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(122);
        }
        if (call.inputFd < 0)
            ::close(in);
        ::close(out);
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
        result.out = ReadFile(OutPath());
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
