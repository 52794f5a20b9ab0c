// The program at the edges of what the system gives it: FIFOs whose other
// end never comes or stops taking, more logs than files it may hold open,
// signals its parent told it to ignore, files whose size reads 0, and
// standard output or error whose reader has gone.
#include "robustness/Cli.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

namespace orvelle {
namespace {

using namespace test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kData = ORVELLE_TEST_DATA;

// One Ctrl-C ends a run that waits for the other end of a FIFO: a log that no
// one writes, a report that no one reads, or one whose reader stopped taking
// it; the same for standard output that no one reads.
TEST(FifoWaitTest, OneCtrlCEndsAWaitForTheOtherEnd) {
    ::signal(SIGPIPE, SIG_IGN);
    CTempDir dir;
    const std::string fifo = dir.Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string small = kData + "/small.log";
    // Its report of 2 MB fills any pipe.
    const std::string names = dir.Write("names.log", NamesLog("f", 20000));
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool readerTakesNothing; // the FIFO is opened for reading and never read
        bool outputToAPipe;      // standard output is a pipe that no one reads
    } cases[] = {
        {"a log that no one writes", {"-q", "-o", dir.Path("r.rpt"), fifo}, false, false},
        {"a report that no one reads", {"-q", "-o", fifo, small}, false, false},
        {"a report whose reader takes nothing",
         {"-q", "--save-names", "-o", fifo, names},
         true,
         false},
        {"standard output that no one reads", {"-q", "--save-names", names}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int reader =
            c.readerTakesNothing ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        int output[2] = {-1, -1};
        if (c.outputToAPipe) {
            ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
        }
        CCliCall call{c.args};
        call.outputFd = output[1];
        CCliChild child(call);
        if (output[1] >= 0)
            ::close(output[1]);
        std::this_thread::sleep_for(500ms); // it waits meanwhile
        EXPECT_FALSE(HasEnded(child));
        child.Signal(SIGINT);
        EXPECT_TRUE(EndsWithin(child, 3s));
        const CCliResult result = child.Wait();
        EXPECT_EQ(result.status, 130) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_FALSE(fs::exists(dir.Path("r.rpt")));
        if (reader >= 0)
            ::close(reader);
        if (output[0] >= 0)
            ::close(output[0]);
    }
}

// More logs than the program may hold open files: each is opened when the
// run reaches it, and they give the report of their concatenation.
TEST(OpenFileLimitTest, MoreLogsThanOpenFiles) {
    CTempDir dir;
    std::vector<std::string> args = {"-q", "--save-names", "-o", dir.Path("r.rpt")};
    std::string whole;
    for (int i = 1; i <= 1100; ++i) {
        const std::string log =
            CrLf({Connect(i, "10.0.0." + std::to_string(i % 7)), Login(i, i % 3 ? "bob" : "IP"),
                  Sent(i, "/pub/f" + std::to_string(i % 11), 1000 * i), Close(i)});
        whole += log;
        args.push_back(dir.Write("log" + std::to_string(i), log));
    }
    dir.Write("whole.log", whole);
    const CCliResult expected =
        RunCli({{"-q", "--save-names", "-o", dir.Path("whole.rpt"), dir.Path("whole.log")}});
    ASSERT_EQ(expected.status, 0) << expected.err;
    CCliCall call{args};
    call.openFilesLimit = 1024;
    const CCliResult result = RunCli(call);
    ASSERT_EQ(result.status, 0) << result.err;
    // The same report but for the header's list of logs.
    const auto body = [](const std::string& report) {
        return report.substr(report.find("Starts on"));
    };
    EXPECT_EQ(body(ReadFile(dir.Path("r.rpt"))), body(ReadFile(dir.Path("whole.rpt"))));
}

// A signal that the parent left ignored (a background job of a script, nohup)
// stays ignored: the run goes on to its report.
TEST(InheritedSignalTest, AnIgnoredSignalStaysIgnored) {
    CTempDir dir;
    const std::string log = NamesLog("f", 2000);
    for (const int signal : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        int input[2];
        ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
        CCliCall call{{"-q", "-o", dir.Path("r.rpt"), "-"}};
        call.inputFd = input[0];
        call.ignoredSignals = {signal};
        CCliChild child(call);
        ::close(input[0]);
        ASSERT_EQ(::write(input[1], log.data(), log.size() / 2),
                  static_cast<ssize_t>(log.size() / 2));
        std::this_thread::sleep_for(200ms);
        child.Signal(signal);
        std::this_thread::sleep_for(200ms);
        const std::string rest = log.substr(log.size() / 2);
        ASSERT_EQ(::write(input[1], rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
        ::close(input[1]);
        const CCliResult result = child.Wait();
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(ReadFile(dir.Path("r.rpt")).find("Number of visitors : 1"), std::string::npos);
        fs::remove(dir.Path("r.rpt"));
    }
}

// Files whose size reads 0 although they hold text, as the system's own files
// do, are read to their end as streams; one that cannot be read says so.
TEST(StreamFileTest, AFileWhoseSizeReadsZeroIsReadToItsEnd) {
    // A process whose environment is a log: /proc shows it as a file of size 0.
    const std::string log = CrLf({Connect(1, "10.0.0.1"), Login(1, "bob"), Close(1)});
    std::string variable = "X=\r\n" + log;
    const pid_t holder = ::fork();
    if (holder == 0) {
        char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
        char* envp[] = {variable.data(), nullptr};
        ::execve("/bin/sleep", argv, envp);
        ::_exit(127);
    }
    const std::string environ = "/proc/" + std::to_string(holder) + "/environ";
    for (int i = 0; i < 1000 && ReadFile(environ).find("Local address") == std::string::npos; ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(fs::file_size(environ), 0u);
    const CCliResult text = RunCli({{"-q", environ}});
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("-------------  Site : 10.0.0.1\r\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Number of visitors : 1\t(not anonymous)"), std::string::npos);

    // The memory of the program itself cannot be read from its start.
    const CCliResult memory = RunCli({{"-q", "/proc/self/mem"}});
    EXPECT_EQ(memory.status, 1);
    EXPECT_EQ(memory.err, "orvelle-cli: Cannot read : /proc/self/mem: Input/output error\n");
    EXPECT_EQ(memory.out, "");
}

// A reader of standard error or output that has gone: a warning that is lost
// does not end a run that succeeded; a report that is lost ends the program
// quietly, as a closed pipe ends any program that writes to it.
TEST(ClosedOutputTest, AClosedStandardErrorOrOutput) {
    const std::string log = kData + "/small.log";
    const struct {
        const char* name;
        bool errorClosed;
        int status;
        int signal;
    } cases[] = {
        {"standard error closed, a warning to give", true, 0, 0},
        {"standard output closed, the report to give", false, -1, SIGPIPE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        ::close(pipe[0]);
        CTempDir dir;
        // The site filter matches nothing: a warning.
        CCliCall call{c.errorClosed ? std::vector<std::string>{"--site", "10.9.9.9", "-o",
                                                               dir.Path("r.rpt"), log}
                                    : std::vector<std::string>{"--save-names", log}};
        (c.errorClosed ? call.errorFd : call.outputFd) = pipe[1];
        const CCliResult result = RunCli(call);
        ::close(pipe[1]);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.signal, c.signal);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(fs::exists(dir.Path("r.rpt")), c.errorClosed);
    }
}

} // namespace
} // namespace orvelle
