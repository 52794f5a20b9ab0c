// orvelle.exe under Wine, used from the keyboard and the mouse as a person would: the key presses
// and clicks go through the X server that Wine shows its windows on (orvelle-xkeys), so that the
// program sees them as it sees a user's, with every message a real key brings. Enter wherever the
// focus is, the first focus and Tab, the arrow keys, the focus after a run.
#include "WinTestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace orvelle::wintest {
namespace {

const std::wstring kApp = WindowsPath(ORVELLE_APP_EXE);
const std::wstring kAppData = WindowsPath(ORVELLE_APP_DATA);
const std::wstring kXKeys = WindowsPath(ORVELLE_XKEYS);

constexpr int kClose = 2, kStop = 3, kStart = 1000, kSite = 1017, kAllSites = 1018,
              kFromMonth = 1019;

// The tab stops in template order.
constexpr int kTabOrder[] = {1017, 1018, 1016, 1014, 1008, 1015, 1011, 1019, 1021,
                             1022, 1023, 1024, 1025, 1020, 1000, 2,    1027, 3};

class WindowsKeyboardTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_dialog != nullptr && IsWindow(m_dialog)) {
            PostMessageW(FindChild(m_dialog, kClose), BM_CLICK, 0, 0);
            DWORD status = 1;
            EXPECT_TRUE(m_process.Wait(std::chrono::seconds(30), status));
        }
    }

    // The program in a folder with `log` as its ftp.log (none without), its dialog in front.
    void StartProgram(const std::string* log) {
        if (log != nullptr) {
            ASSERT_TRUE(WriteFileBytes(m_dir.Path(L"ftp.log"), *log));
        }
        ASSERT_TRUE(m_process.Start(kApp, {}, m_dir.Path()));
        ASSERT_TRUE(WaitFor([&] {
            m_dialog = FindTopWindow(m_process.Id(), L"Orvelle 1.1");
            return m_dialog != nullptr && FindChild(m_dialog, kStart) != nullptr;
        })) << "no main dialog";
        m_thread = GetWindowThreadProcessId(m_dialog, nullptr);
        SetForegroundWindow(m_dialog);
        ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == m_dialog; }));
    }

    // Keys by their X names, "Shift+Tab", "click:X,Y". The program of the build machine that
    // sends them marks its end with a file, as Wine gives no exit status for it.
    void Input(const std::vector<std::wstring>& actions) const {
        const std::wstring done = m_dir.Path(L"input-done");
        DeleteFileW(done.c_str());
        std::vector<std::wstring> arguments{UnixPath(done)};
        arguments.insert(arguments.end(), actions.begin(), actions.end());
        CProcess sender;
        ASSERT_TRUE(sender.Start(kXKeys, arguments, {}));
        ASSERT_TRUE(WaitFor([&] { return FileExists(done); }, std::chrono::seconds(20)))
            << "orvelle-xkeys did not finish";
    }

    // The id of the dialog's control that has the keyboard focus; 0 when none has.
    int FocusId() const {
        GUITHREADINFO gui{};
        gui.cbSize = sizeof gui;
        if (!GetGUIThreadInfo(m_thread, &gui) || gui.hwndFocus == nullptr ||
            GetAncestor(gui.hwndFocus, GA_ROOT) != m_dialog)
            return 0;
        return GetDlgCtrlID(gui.hwndFocus);
    }
    ::testing::AssertionResult FocusComesTo(int id) const {
        if (WaitFor([&] { return FocusId() == id; }, std::chrono::seconds(5)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the focus is on " << FocusId() << ", not on " << id;
    }
    // Gives a control the focus as a click would, without clicking it.
    void FocusOn(int id) const {
        AttachThreadInput(GetCurrentThreadId(), m_thread, TRUE);
        SetFocus(FindChild(m_dialog, id));
        AttachThreadInput(GetCurrentThreadId(), m_thread, FALSE);
        ASSERT_TRUE(FocusComesTo(id));
    }

    HWND WaitForMessage(const std::wstring& text) const {
        return WaitForMessageBox(m_process.Id(), text, std::chrono::seconds(30));
    }
    // A message box is still there a while after it came up: no key press meant for the dialog
    // has closed it.
    static bool Stays(HWND box) {
        Sleep(500);
        return IsWindow(box) && IsWindowVisible(box);
    }

    CTempFolder m_dir{L"orvelle keyboard"};
    CProcess m_process;
    HWND m_dialog = nullptr;
    DWORD m_thread = 0;
};

// Start is the default push button: Enter does what a click on it does wherever the focus is, and
// the run goes to its end.
TEST_F(WindowsKeyboardTest, EnterOnAnyKindOfControlRunsToTheReport) {
    const std::string log = ReadFileBytes(kAppData + L"\\gui.log");
    const std::string expected =
        WithoutWrittenTime(ReadFileBytes(kAppData + L"\\gui-defaults.rpt"));
    StartProgram(&log);
    const struct {
        const char* kind;
        int id;
    } cases[] = {
        {"check box", kAllSites}, {"edit", kSite}, {"date edit", kFromMonth}, {"Start", kStart}};
    const std::wstring report = m_dir.Path(L"Results.rpt");
    for (const auto& on : cases) {
        SCOPED_TRACE(on.kind);
        DeleteFileW(report.c_str());
        FocusOn(on.id);
        Input({L"Return"});
        HWND box = WaitForMessage(L"Parsing completed");
        ASSERT_NE(box, nullptr) << "no \"Parsing completed\"";
        EXPECT_TRUE(Stays(box));
        EXPECT_TRUE(PressButton(box, L"OK"));
        // The run ends once the box is closed, giving the focus back where it was; only then
        // is the next control's focus its own.
        EXPECT_TRUE(FocusComesTo(on.id));
        EXPECT_EQ(WithoutWrittenTime(ReadFileBytes(report)), expected);
    }
}

// Where the log is missing, the message that says so waits for the user.
TEST_F(WindowsKeyboardTest, EnterWithoutALogLeavesCannotOpenOnScreen) {
    StartProgram(nullptr);
    FocusOn(kAllSites);
    Input({L"Return"});
    HWND box = WaitForMessage(L"Cannot open : ftp.log");
    ASSERT_NE(box, nullptr) << "no \"Cannot open : \"";
    EXPECT_TRUE(Stays(box));
    EXPECT_TRUE(PressButton(box, L"OK"));
}

// The dialog opens with the focus on its first tab stop, and Tab goes round every tab stop in
// template order, the read-only edits too; Shift+Tab goes back.
TEST_F(WindowsKeyboardTest, TabReachesEveryTabStopFromTheFirst) {
    StartProgram(nullptr);
    ASSERT_TRUE(FocusComesTo(kSite));
    constexpr std::size_t count = std::size(kTabOrder);
    for (std::size_t i = 1; i <= count; ++i) {
        Input({L"Tab"});
        ASSERT_TRUE(FocusComesTo(kTabOrder[i % count])) << "Tab number " << i;
    }
    Input({L"Shift+Tab"});
    EXPECT_TRUE(FocusComesTo(kStop));
}

// Arrow keys move the focus within a group only: each button and check box is a group of its own,
// and the edits keep the arrows for their caret. Each batch goes one way four times, so that a
// move cannot undo another; the Tab after it shows where the focus was.
TEST_F(WindowsKeyboardTest, ArrowKeysDoNotMoveTheFocus) {
    StartProgram(nullptr);
    constexpr std::size_t count = std::size(kTabOrder);
    for (const int id : kTabOrder) {
        SCOPED_TRACE(id);
        const std::size_t at = std::find(kTabOrder, kTabOrder + count, id) - kTabOrder;
        FocusOn(id);
        for (const std::vector<std::wstring>& batch :
             {std::vector<std::wstring>{L"Down", L"Down", L"Right", L"Right", L"Tab"},
              std::vector<std::wstring>{L"Up", L"Up", L"Left", L"Left", L"Tab"}}) {
            Input(batch);
            EXPECT_TRUE(FocusComesTo(kTabOrder[(at + 1) % count])) << Utf8(batch.front());
            Input({L"Shift+Tab"});
            EXPECT_TRUE(FocusComesTo(id));
        }
    }
    // No arrow key has changed a check box.
    EXPECT_EQ(SendMessageW(FindChild(m_dialog, kAllSites), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(FindChild(m_dialog, 1016), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageW(FindChild(m_dialog, 1020), BM_GETCHECK, 0, 0), BST_CHECKED);
}

// After a run started with a click on Start the focus is back on Start, not on Stop, which held it
// during the run: the next Enter starts the next run.
TEST_F(WindowsKeyboardTest, AfterAClickedRunEnterStartsTheNext) {
    const std::string log = ReadFileBytes(kAppData + L"\\gui.log");
    StartProgram(&log);
    RECT start{};
    ASSERT_TRUE(GetWindowRect(FindChild(m_dialog, kStart), &start));
    Input({L"click:" + std::to_wstring((start.left + start.right) / 2) + L"," +
           std::to_wstring((start.top + start.bottom) / 2)});
    HWND box = WaitForMessage(L"Parsing completed");
    ASSERT_NE(box, nullptr) << "the click started no run";
    EXPECT_TRUE(PressButton(box, L"OK"));
    EXPECT_TRUE(FocusComesTo(kStart));

    const std::wstring report = m_dir.Path(L"Results.rpt");
    ASSERT_TRUE(DeleteFileW(report.c_str()));
    Input({L"Return"});
    box = WaitForMessage(L"Parsing completed");
    ASSERT_NE(box, nullptr) << "Enter started no run";
    EXPECT_TRUE(PressButton(box, L"OK"));
    EXPECT_TRUE(FileExists(report));
}

} // namespace
} // namespace orvelle::wintest
