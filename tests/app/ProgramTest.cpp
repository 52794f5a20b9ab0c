// The program itself: started as a user starts it, ended by the Escape key
// or by the window's close box.
#include "support/TempDir.h"
#include "X11Session.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvelle::test {
namespace {

using namespace std::chrono_literals;

// The program running in a folder of its own; killed if a test leaves it.
class CProgram {
public:
    explicit CProgram(const std::string& folder, const std::vector<std::string>& args = {}) {
        std::vector<char*> argv{const_cast<char*>(ORVELLE_PROGRAM)};
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            if (chdir(folder.c_str()) == 0)
                execv(ORVELLE_PROGRAM, argv.data());
            _exit(127);
        }
    }
    ~CProgram() {
        if (m_pid > 0 && !m_exited) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    CProgram(const CProgram&) = delete;
    CProgram& operator=(const CProgram&) = delete;

    pid_t Pid() const noexcept { return m_pid; }

    // The exit status once the program has ended within `timeout`.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_exited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

private:
    pid_t m_pid = -1;
    bool m_exited = false;
};

enum class CEnding { EscapeKey, CloseBox };

void PrintTo(CEnding ending, std::ostream* out) {
    *out << (ending == CEnding::EscapeKey ? "Escape key" : "close box");
}

class ProgramTest : public ::testing::TestWithParam<CEnding> {};

TEST_P(ProgramTest, EndsTheProgram) {
    ASSERT_TRUE(X11().IsOpen());
    CTempDir folder;
    CProgram program(folder.Root().string());
    ASSERT_GT(program.Pid(), 0);
    const unsigned long window = X11().WaitForWindow(program.Pid(), "Orvelle 1.1", 20s);
    ASSERT_NE(window, 0u) << "the main dialog did not appear";
    std::this_thread::sleep_for(300ms); // let it settle on screen
    if (GetParam() == CEnding::EscapeKey) {
        X11().Focus(window);
        std::this_thread::sleep_for(200ms);
        X11().PressKey("Escape");
    } else {
        X11().RequestClose(window);
    }
    EXPECT_EQ(program.WaitForExit(10s), std::optional<int>(0));
    // Closing saves nothing: the folder stays empty.
    EXPECT_TRUE(std::filesystem::is_empty(folder.Root()));
}

// As a file manager opens a log with the program: the log given is the "FTP
// File", and Start (Enter) analyses it into the default report.
TEST(ProgramArgumentTest, TheLogGivenIsTheFtpFile) {
    ASSERT_TRUE(X11().IsOpen());
    CTempDir folder;
    const std::string log =
        folder.Write("rotated log.1", ReadFile(ORVELLE_APP_TEST_DATA "/gui.log"));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{log}, std::vector<std::string>{"--", log}}) {
        SCOPED_TRACE(args.front());
        const std::string report = folder.Path("Results.rpt");
        std::filesystem::remove(report);
        CProgram program(folder.Root().string(), args);
        const unsigned long window = X11().WaitForWindow(program.Pid(), "Orvelle 1.1", 20s);
        ASSERT_NE(window, 0u) << "the main dialog did not appear";
        std::this_thread::sleep_for(300ms);
        X11().Focus(window);
        std::this_thread::sleep_for(200ms);
        X11().PressKey("Return");
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        std::string written;
        while (std::chrono::steady_clock::now() < deadline &&
               (written = ReadFile(report)).find("Site : ") == std::string::npos)
            std::this_thread::sleep_for(50ms);
        EXPECT_NE(written.find("FTP Log File : " + log + "\r\n"), std::string::npos) << written;
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, ProgramTest,
                         ::testing::Values(CEnding::EscapeKey, CEnding::CloseBox),
                         [](const auto& param) {
                             return param.param == CEnding::EscapeKey ? "EscapeKey" : "CloseBox";
                         });

} // namespace
} // namespace orvelle::test
