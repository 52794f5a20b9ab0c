// Inputs that never end a line, never end at all or never give data: the
// program's memory stays bounded, and Ctrl-C or the end of a terminal's input
// end the run at once.
#include "robustness/Cli.h"
#include "support/Lines.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <thread>
#include <zlib.h>

namespace orvelle {
namespace {

using namespace test;
using namespace std::chrono_literals;

// The memory that a run may take on any input, line buffers and all.
constexpr long kMemoryBoundKb = 256 * 1024;
// How long a child may take before it counts as stuck (killed, status -1).
constexpr auto kStuck = 240s;

// orvelle-cli as a child whose standard input is `in` (or /dev/null), for
// tests that act on it while it runs.
class CChild {
public:
    // With `terminal`: on a new terminal, which is then its standard input
    // and output, and whose other end `terminal` receives.
    explicit CChild(const std::vector<std::string>& args, int in = -1, int* terminal = nullptr) {
        const std::string errPath = m_capture.Path("err");
        std::vector<char*> argv{const_cast<char*>(ORVELLE_CLI)};
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        const int null = ::open("/dev/null", O_RDWR);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        m_pid = terminal ? ::forkpty(terminal, nullptr, nullptr, nullptr) : ::fork();
        if (m_pid == 0) {
            if (!terminal) {
                ::dup2(in >= 0 ? in : null, 0);
                ::dup2(null, 1);
            }
            ::dup2(err, 2);
            ::execv(ORVELLE_CLI, argv.data());
            ::_exit(122);
        }
        ::close(null);
        ::close(err);
    }
    CChild(const CChild&) = delete;
    CChild& operator=(const CChild&) = delete;
    ~CChild() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    void Signal(int signal) const { ::kill(m_pid, signal); }
    // Waits for the end; the exit status, -1 when it was stuck or killed.
    int Wait() {
        const auto deadline = std::chrono::steady_clock::now() + kStuck;
        int status = 0;
        rusage usage{};
        while (::wait4(m_pid, &status, WNOHANG, &usage) != m_pid) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
                m_pid = -1;
                return -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        m_pid = -1;
        m_maxRssKb = usage.ru_maxrss;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    long MaxRssKb() const { return m_maxRssKb; }
    std::string Errors() const { return ReadFile(m_capture.Path("err")); }

private:
    CTempDir m_capture;
    pid_t m_pid = -1;
    long m_maxRssKb = 0;
};

// `count` gzip members of `size` zero bytes each, one after another: a small
// file that inflates to count * size bytes without a line end.
void WriteGzipBomb(const std::string& path, std::size_t size, int count) {
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    const std::string zeros(size, '\0');
    std::string member(deflateBound(&stream, size), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = reinterpret_cast<Bytef*>(member.data());
    stream.avail_out = static_cast<uInt>(member.size());
    deflate(&stream, Z_FINISH);
    member.resize(stream.total_out);
    deflateEnd(&stream);
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < count; ++i)
        out << member;
}

TEST(BoundedRunTest, MemoryStaysBoundedOnLinesWithoutEnd) {
    CTempDir dir;
    // 10 GiB of NUL bytes, stored sparse.
    const std::string sparse = dir.Write("sparse.log", "");
    std::filesystem::resize_file(sparse, std::uint64_t{10} << 30);
    // 4 GiB of NUL bytes from 64 members of 64 MiB.
    const std::string bomb = dir.Path("bomb.log.gz");
    WriteGzipBomb(bomb, 64u << 20, 64);
    ASSERT_LT(std::filesystem::file_size(bomb), 20u << 20);
    // A connection line of 40 MiB between ordinary lines.
    const std::string start = Connect(17, "10.0.0.1") + " ";
    const std::string mixed =
        dir.Write("mixed.log", CrLf({Connect(16, "10.0.0.1"), Login(16, "ann"),
                                     start + std::string((40u << 20) - start.size(), 'x'),
                                     Login(17, "bob"), Sent(17, "/pub/a", 2048)}));

    // 512 MiB of NUL bytes in each of the other compressions.
    for (const char* tool : {"bzip2", "xz", "zstd"}) {
        const std::string command = "head -c 512M /dev/zero | " + std::string(tool) + " -1 -q >'" +
                                    dir.Path(std::string("bomb.") + tool) + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // Lines of NUL bytes are no lines of the server's: the run reads them all
    // and refuses to write their report.
    const char* const refused = nullptr;
    const struct {
        const char* name;
        std::string log;
        bool interrupt; // the log never ends: Ctrl-C ends the run
        const char* report;
    } cases[] = {
        {"10 GiB without a line end", sparse, false, refused},
        {"a gzip bomb", bomb, false, refused},
        {"a bzip2 bomb", dir.Path("bomb.bzip2"), false, refused},
        {"an xz bomb", dir.Path("bomb.xz"), false, refused},
        {"a zstd bomb", dir.Path("bomb.zstd"), false, refused},
        {"a long connection line", mixed, false, "Number of visitors : 2\t(not anonymous)"},
        {"/dev/zero", "/dev/zero", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string report = dir.Path("report.rpt");
        std::filesystem::remove(report);
        CChild child({"-q", "--stats", "-o", report, c.log});
        if (c.interrupt) {
            std::this_thread::sleep_for(500ms); // reading all the while
            child.Signal(SIGINT);
        }
        const int status = child.Wait();
        EXPECT_EQ(status, c.interrupt ? 130 : c.report ? 0 : 1) << child.Errors();
        if (!c.interrupt) {
            EXPECT_NE(child.Errors().find("lines cut at 16 MiB: 1\n"), std::string::npos)
                << child.Errors();
        }
        if (c.report) {
            EXPECT_NE(ReadFile(report).find(c.report), std::string::npos);
        } else {
            EXPECT_FALSE(std::filesystem::exists(report));
        }
#ifndef ORVELLE_SANITIZED
        EXPECT_LT(child.MaxRssKb(), kMemoryBoundKb) << "peak " << child.MaxRssKb() / 1024 << " MB";
#endif
    }
    // The JSON summary counts them too.
    const std::string json = dir.Path("report.json");
    CChild child({"-q", "--format", "json", "-o", json, mixed});
    ASSERT_EQ(child.Wait(), 0) << child.Errors();
    EXPECT_NE(ReadFile(json).find(",\n    \"lines_cut\": 1\n  }\n}"), std::string::npos)
        << ReadFile(json);
}

// Ctrl-C while the log gives no data: the run ends with status 130, writes no
// report, and leaves none of its threads waiting.
TEST(BoundedRunTest, CtrlCEndsARunWhoseLogGivesNoData) {
    CTempDir dir;
    const std::string fifo = dir.Path("ftp.log");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string lines = CrLf({Connect(1, "10.0.0.1"), Login(1, "bob")});
    const struct {
        const char* name;
        bool named; // the FIFO named as the log, else standard input
        bool someLines;
    } cases[] = {
        {"a silent pipe as standard input", false, false},
        {"a pipe that went silent after two lines", false, true},
        {"a silent FIFO named as the log", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        const int reader = c.named ? ::open(fifo.c_str(), O_RDWR) : pipe[0];
        const int writer = c.named ? reader : pipe[1];
        if (c.someLines) {
            ASSERT_EQ(::write(writer, lines.data(), lines.size()),
                      static_cast<ssize_t>(lines.size()));
        }
        const std::string report = dir.Path("report.rpt");
        CChild child({"-q", "-o", report, c.named ? fifo : "-"}, c.named ? -1 : reader);
        std::this_thread::sleep_for(300ms); // the run waits for data meanwhile
        child.Signal(SIGINT);
        EXPECT_EQ(child.Wait(), 130) << child.Errors();
        EXPECT_FALSE(std::filesystem::exists(report));
        if (!c.named)
            ::close(pipe[0]);
        ::close(pipe[1]);
        if (c.named)
            ::close(reader);
    }
}

// At a terminal, one Ctrl-D on an empty line ends the input.
TEST(BoundedRunTest, OneCtrlDEndsTheInputOfATerminal) {
    CTempDir dir;
    const std::string report = dir.Path("report.rpt");
    int terminal = -1;
    CChild child({"-q", "-o", report, "-"}, -1, &terminal);
    ASSERT_GE(terminal, 0);
    const std::string typed = Connect(1, "10.0.0.1") + "\n" + Login(1, "bob") + "\n\x04";
    ASSERT_EQ(::write(terminal, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    // The terminal's echo must be drained, or the child could block on it.
    std::thread drain([terminal] {
        char bytes[4096];
        while (::read(terminal, bytes, sizeof bytes) > 0) {
        }
    });
    EXPECT_EQ(child.Wait(), 0) << child.Errors();
    drain.join(); // the terminal is gone with the child
    ::close(terminal);
    EXPECT_NE(ReadFile(report).find("Number of visitors : 1\t(not anonymous)"), std::string::npos);
}

} // namespace
} // namespace orvelle
