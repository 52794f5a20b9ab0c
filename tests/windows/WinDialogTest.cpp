// orvelle.exe under Wine, driven from outside through its windows as a person would: Start on
// the defaults, the About item of the system menu, Save... and View Report with a stand-in
// Notepad that records how it was started, Stop during a run.
#include "WinTestSupport.h"

#include <gtest/gtest.h>

namespace orvelle::wintest {
namespace {

const std::wstring kApp = WindowsPath(ORVELLE_APP_EXE);
const std::wstring kAppData = WindowsPath(ORVELLE_APP_DATA);
const std::wstring kStandInNotepad = WindowsPath(ORVELLE_STAND_IN_NOTEPAD);

constexpr int kClose = 2, kStop = 3, kStart = 1000, kLogPath = 1014, kReportPath = 1015,
              kSave = 1011, kViewReport = 1027;

class WindowsDialogTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_dialog != nullptr && IsWindow(m_dialog)) {
            // Close, as the button does: the program ends.
            Click(kClose);
            DWORD status = 1;
            EXPECT_TRUE(m_process.Wait(std::chrono::seconds(30), status));
            EXPECT_EQ(status, 0u);
        }
    }

    void StartProgram(const std::string& log, const std::vector<std::wstring>& environment = {}) {
        ASSERT_TRUE(WriteFileBytes(m_dir.Path(L"ftp.log"), log));
        ASSERT_TRUE(m_process.Start(kApp, {}, m_dir.Path(), 0, environment));
        ASSERT_TRUE(WaitFor([&] {
            m_dialog = FindTopWindow(m_process.Id(), L"Orvelle 1.1");
            return m_dialog != nullptr && Control(kStart) != nullptr;
        })) << "no main dialog";
    }

    HWND Control(int id) const { return FindChild(m_dialog, id); }
    void Click(int id) const { PostMessageW(Control(id), BM_CLICK, 0, 0); }

    HWND WaitForWindow(const std::function<bool(HWND)>& match) const {
        return wintest::WaitForWindow(m_process.Id(), m_dialog, match);
    }
    HWND WaitForMessage(const std::wstring& text,
                        std::chrono::milliseconds timeout = std::chrono::seconds(60)) const {
        return WaitForMessageBox(m_process.Id(), text, timeout);
    }
    static bool Press(HWND window, const std::wstring& button) {
        return PressButton(window, button);
    }

    std::string ExpectedReport(const std::wstring& name) const {
        const std::string bytes = ReadFileBytes(kAppData + L"\\" + name);
        EXPECT_FALSE(bytes.empty());
        return WithoutWrittenTime(bytes);
    }

    CTempFolder m_dir{L"orvelle dialog \u00e9t\u00e9"};
    CProcess m_process;
    HWND m_dialog = nullptr;
};

TEST_F(WindowsDialogTest, StartOnTheDefaultsWritesTheExpectedReport) {
    StartProgram(ReadFileBytes(kAppData + L"\\gui.log"));
    EXPECT_TRUE(WaitFor([&] { return WindowText(Control(kLogPath)) == L"ftp.log"; }));
    EXPECT_EQ(WindowText(Control(kReportPath)), L"Results.rpt");
    Click(kStart);
    HWND box = WaitForMessage(L"Parsing completed");
    ASSERT_NE(box, nullptr) << "no message \"Parsing completed\"";
    EXPECT_TRUE(Press(box, L"OK"));
    EXPECT_EQ(WithoutWrittenTime(ReadFileBytes(m_dir.Path(L"Results.rpt"))),
              ExpectedReport(L"gui-defaults.rpt"));
    EXPECT_TRUE(IsWindowEnabled(Control(kStart)));
}

TEST_F(WindowsDialogTest, AboutBoxOpensFromTheSystemMenu) {
    StartProgram(ReadFileBytes(kAppData + L"\\gui.log"));
    // Alt+Space opens the system menu, Up goes round to its last item, the About item, and Enter
    // picks it, which sends the system command 0x10.
    PostMessageW(m_dialog, WM_SYSCOMMAND, SC_KEYMENU, L' ');
    ASSERT_TRUE(WaitFor([&] {
        GUITHREADINFO gui{};
        gui.cbSize = sizeof gui;
        return GetGUIThreadInfo(GetWindowThreadProcessId(m_dialog, nullptr), &gui) &&
               (gui.flags & GUI_INMENUMODE);
    })) << "the system menu did not open";
    PostMessageW(m_dialog, WM_KEYDOWN, VK_UP, 0);
    PostMessageW(m_dialog, WM_KEYDOWN, VK_RETURN, 0);
    HWND about = WaitForWindow([](HWND window) { return WindowText(window) == L"About Orvelle"; });
    ASSERT_NE(about, nullptr) << "no About box";
    const auto texts = ChildTexts(about);
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"Orvelle Version 1.1"), texts.end());
    // While it is open the main dialog takes no input.
    EXPECT_FALSE(IsWindowEnabled(m_dialog));
    EXPECT_TRUE(Press(about, L"OK"));
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(m_dialog) != 0; }));
}

// The stand-in takes the place of the system's Notepad in the tests' Wine prefix for the test.
class WindowsViewReportTest : public WindowsDialogTest {
protected:
    void SetUp() override {
        // One test at a time has the stand-in in place, whatever runs in parallel.
        m_lock = CreateMutexW(nullptr, FALSE, L"orvelle-stand-in-notepad");
        ASSERT_NE(m_lock, nullptr);
        ASSERT_NE(WaitForSingleObject(m_lock, 600000), WAIT_TIMEOUT);
        wchar_t folder[MAX_PATH];
        const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
        ASSERT_GT(length, 0u);
        m_notepad = std::wstring(folder, length) + L"\\notepad.exe";
        m_original = m_notepad + L".orvelle-original";
        if (!FileExists(m_original)) {
            ASSERT_TRUE(MoveFileExW(m_notepad.c_str(), m_original.c_str(), 0));
        }
        ASSERT_TRUE(CopyFileW(kStandInNotepad.c_str(), m_notepad.c_str(), FALSE));
        // Wine runs its own Notepad for that name unless told to take the file.
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kOverrides, L"notepad.exe", REG_SZ, L"native",
                                  sizeof(L"native")),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        WindowsDialogTest::TearDown();
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kOverrides, L"notepad.exe");
        EXPECT_TRUE(MoveFileExW(m_original.c_str(), m_notepad.c_str(), MOVEFILE_REPLACE_EXISTING));
        if (m_lock != nullptr) {
            ReleaseMutex(m_lock);
            CloseHandle(m_lock);
        }
    }

    void StartWithStandIn() {
        StartProgram(ReadFileBytes(kAppData + L"\\gui.log"),
                     {L"ORVELLE_NOTEPAD_RECORD=" + m_record});
    }

    static constexpr const wchar_t* kOverrides = L"Software\\Wine\\DllOverrides";

    // The command line and the arguments Notepad was started with.
    std::vector<std::string> Recorded() {
        EXPECT_TRUE(WaitFor([&] { return FileExists(m_record); })) << "Notepad was not started";
        std::vector<std::string> lines;
        std::string text = ReadFileBytes(m_record);
        for (std::size_t end; (end = text.find('\n')) != std::string::npos; text.erase(0, end + 1))
            lines.push_back(text.substr(0, end));
        return lines;
    }

    HANDLE m_lock = nullptr;
    std::wstring m_notepad, m_original;
    std::wstring m_record = m_dir.Path(L"notepad.txt");
};

TEST_F(WindowsViewReportTest, OnTheDefaultsNotepadGetsResultsRpt) {
    StartWithStandIn();
    Click(kViewReport);
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"notepad.exe \"Results.rpt\"", "notepad.exe",
                                                    "Results.rpt"}));
}

// A report named in the save picker with blanks and characters beyond ASCII: the run writes it
// there and Notepad gets its full path as one argument, every character unchanged.
TEST_F(WindowsViewReportTest, APickedNameReachesTheReportAndNotepadWhole) {
    StartWithStandIn();
    const std::wstring report = m_dir.Path(L"week 27 \u00e9t\u00e9 \u2603 \u65e5\u5fd7.rpt");
    Click(kSave);
    HWND picker = WaitForWindow([](HWND window) { return WindowText(window) == L"Save As"; });
    ASSERT_NE(picker, nullptr) << "no save picker";
    HWND name = FindChild(picker, 0x47c); // the file name box
    if (name == nullptr)
        name = FindChild(picker, 0x480);
    ASSERT_NE(name, nullptr);
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(report.c_str()));
    PostMessageW(picker, WM_COMMAND, IDOK, 0);
    // Naming a file that does not exist is confirmed.
    HWND confirm = WaitForWindow([](HWND window) { return WindowText(window) == L"orvelle"; });
    ASSERT_NE(confirm, nullptr) << "no confirmation";
    EXPECT_TRUE(Press(confirm, L"&Yes") || Press(confirm, L"Yes"));
    ASSERT_TRUE(WaitFor([&] { return WindowText(Control(kReportPath)) == report; }))
        << Utf8(WindowText(Control(kReportPath)));

    Click(kStart);
    HWND box = WaitForMessage(L"Parsing completed");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(Press(box, L"OK"));
    EXPECT_EQ(WithoutWrittenTime(ReadFileBytes(report)), ExpectedReport(L"gui-defaults.rpt"));

    Click(kViewReport);
    EXPECT_EQ(Recorded(), (std::vector<std::string>{"notepad.exe \"" + Utf8(report) + "\"",
                                                    "notepad.exe", Utf8(report)}));
}

// Stop, clicked while the run reads, ends it: no report, no message. The click is queued behind
// Start, so that it reaches the run at its first look for messages; the same log read again to
// its end gives the report.
TEST_F(WindowsDialogTest, StopEndsALongRun) {
    const std::string lines = ReadFileBytes(kAppData + L"\\gui.log");
    std::string log;
    while (log.size() < (32u << 20))
        log += lines;
    StartProgram(log);
    Click(kStart);
    Click(kStop);
    EXPECT_EQ(WaitForMessage(L"Parsing completed", std::chrono::seconds(3)), nullptr);
    EXPECT_FALSE(FileExists(m_dir.Path(L"Results.rpt")));
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(Control(kStart)) != 0; }));

    Click(kStart);
    HWND box = WaitForMessage(L"Parsing completed");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(Press(box, L"OK"));
    EXPECT_TRUE(FileExists(m_dir.Path(L"Results.rpt")));
}

} // namespace
} // namespace orvelle::wintest
