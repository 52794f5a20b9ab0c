// A log that changes while it is read: one that grows is read up to the
// length it had when it was opened; one that shrinks or becomes unreadable
// ends the run with "Cannot read : ", no report and nothing left open.
#include "robustness/Robustness.h"
#include "support/Lines.h"

#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace orvelle {
namespace {

using namespace test;

// A log of about 7 MB, well beyond what the reader takes ahead of the run:
// connections on two sites with transfers, and a last line cut short.
std::string LongLog() {
    std::string log;
    for (int i = 1; i <= 30000; ++i) {
        const std::string site = i % 2 ? "10.0.0.1" : "10.0.0.2";
        log += CrLf({Connect(i, site), Login(i, "user" + std::to_string(i)),
                     Sent(i, "/pub/file" + std::to_string(i % 7), 1000 + i), Close(i)});
    }
    return log + Connect(40000, "10.0.0.3").substr(0, 40);
}

// The descriptors this process has open.
std::vector<std::string> OpenDescriptors() {
    std::vector<std::string> fds;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        fds.push_back(entry.path().filename().string());
    std::sort(fds.begin(), fds.end());
    return fds;
}

// The descriptor on which this process has `path` open, or -1.
int DescriptorOf(const std::string& path) {
    const auto target = std::filesystem::canonical(path);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) == target)
            return std::stoi(entry.path().filename().string());
    }
    return -1;
}

class ChangingLogTest : public CRunFixture {
protected:
    ChangingLogTest() { m_window.m_checked[ControlId::SaveNames] = true; }
    std::string Path() const { return m_dir.Path("small.log"); }
};

TEST_F(ChangingLogTest, AGrowingLogIsReadUpToItsLengthAtOpening) {
    const std::string log = LongLog();
    const std::string expected = Run(log);
    ExpectCompleted();
    ASSERT_NE(expected.find("Site : 10.0.0.2"), std::string::npos);

    // More lines of a new site, and the rest of the cut line, arrive while it
    // is read: before the first line, and after the first refill.
    const auto grow = [this] {
        std::ofstream(Path(), std::ios::app | std::ios::binary)
            << "0) ANONYMOUS\r\n" + CrLf({Connect(9000, "10.9.9.9"), Login(9000, "late")});
    };
    for (const int dispatch : {1, 2, 9000}) {
        SCOPED_TRACE(dispatch);
        m_window.m_onDispatch = {{dispatch, grow}, {dispatch + 3, grow}};
        EXPECT_EQ(Run(log), expected);
        ExpectCompleted();
        EXPECT_GT(std::filesystem::file_size(Path()), log.size());
    }
}

TEST_F(ChangingLogTest, AShrinkingOrUnreadableLogEndsWithCannotRead) {
    const std::string log = LongLog();
    const auto shrinkTo = [this](std::uintmax_t size) {
        return [this, size] { std::filesystem::resize_file(Path(), size); };
    };
    // The log's descriptor now reads nothing: it is open for writing only.
    const auto unreadable = [this] {
        const int fd = DescriptorOf(Path());
        ASSERT_GE(fd, 0);
        const int writeOnly = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(::dup3(writeOnly, fd, O_CLOEXEC), 0);
        ::close(writeOnly);
    };
    // The reader may have taken a whole short log before the first line, so
    // the changes come once a first buffer of the long log has been read.
    const char* const kShrunk = "File became shorter while it was read";
    const struct {
        const char* name;
        int dispatch;
        std::function<void()> action;
        const char* reason; // as the message tells it
    } cases[] = {
        {"shrinks to half at the first line", 1, shrinkTo(log.size() / 2), kShrunk},
        {"shrinks to nothing at the first line", 1, shrinkTo(0), kShrunk},
        {"shrinks by one byte at the first line", 1, shrinkTo(log.size() - 1), kShrunk},
        {"shrinks to half later", 9000, shrinkTo(log.size() / 2), kShrunk},
        {"shrinks to its first buffer later", 9000, shrinkTo(CLogFile::kBufferSize), kShrunk},
        {"shrinks by one byte later", 9000, shrinkTo(log.size() - 1), kShrunk},
        {"becomes unreadable at the first line", 1, unreadable, "Bad file descriptor"},
        {"becomes unreadable later", 9000, unreadable, "Bad file descriptor"},
    };
    const std::vector<std::string> before = OpenDescriptors();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_window.m_onDispatch = {{c.dispatch, c.action}};
        // A report from before stays as it was.
        std::ofstream("report.rpt", std::ios::binary) << "an earlier report";
        m_window.m_messages.clear();
        m_window.m_reasons.clear();
        m_window.m_dispatches = 0;
        m_dir.Write("small.log", log);
        m_settings.logPaths = {"small.log"};
        m_dlg.RunFromControls(m_settings);

        EXPECT_EQ(m_dlg.GetOutcome(), RunOutcome::CannotRead);
        EXPECT_EQ(m_window.m_messages, std::vector<std::string>{"Cannot read : small.log"});
        EXPECT_EQ(m_window.m_reasons, std::vector<std::string>{c.reason});
        EXPECT_EQ(ReadFile("report.rpt"), "an earlier report");
        ExpectCleanEnd();
        EXPECT_EQ(OpenDescriptors(), before);
    }
}

} // namespace
} // namespace orvelle
