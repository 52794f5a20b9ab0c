// What the screen shows of orvelle.exe under Wine in the phases of a run that
// may handle no window message for long: before a long first line has been
// read and while the report is written. The run is watched from outside: again
// and again the program is held, the screen's pixels of the dialog are taken
// and it goes on, so that each picture is what the user saw at a point of the
// run where the program was still, however busy the machine. The pictures are
// compared with the looks the dialog's own controls paint when idle. A picture
// of the whole dialog halfway through the report is kept in the temporary
// folder (orvelle-run-phases\writing-the-report.bmp).
#include "support/Gzip.h"
#include "support/Lines.h"
#include "WinScreen.h"
#include "WinTestSupport.h"

#include <algorithm>
#include <array>
#include <commctrl.h>
#include <gtest/gtest.h>
#include <map>

namespace orvelle::wintest {
namespace {

const std::wstring kApp = WindowsPath(ORVELLE_APP_EXE);

constexpr int kClose = 2, kStop = 3, kStart = 1000, kProgress = 1003, kStatus = 1006,
              kSaveNames = 1016;

// The controls that a run disables, in the order in which it disables them.
constexpr std::array<int, 17> kInputControls = {1000, 1018, 1020, 1021, 1024, 1019,
                                                1023, 1022, 1025, 1008, 1011, 1017,
                                                1016, 1014, 1015, 2,    1027};

constexpr int kSites = 4;

// The text that a window of another process holds, read without asking that
// process (which may be busy for long).
std::wstring HeldText(HWND window) {
    wchar_t text[256];
    const int length = GetWindowTextW(window, text, 256);
    return std::wstring(text, static_cast<std::size_t>(std::max(length, 0)));
}

// What the screen showed at one point of the run.
struct CObservation {
    std::wstring status; // the text the status control held
    CScreenArea statusArea;
    CScreenArea barArea;
    std::vector<CScreenArea> inputAreas; // in the order of kInputControls
    CScreenArea dialogArea;              // the whole dialog, while the report is written

    bool operator==(const CObservation& other) const {
        return status == other.status && statusArea == other.statusArea &&
               barArea == other.barArea && inputAreas == other.inputAreas;
    }
};

class WindowsRunPhasesTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_thread != nullptr)
            CloseHandle(m_thread);
        if (m_dialog != nullptr && IsWindow(m_dialog)) {
            PostMessageW(Control(kClose), BM_CLICK, 0, 0);
            DWORD status = 1;
            EXPECT_TRUE(m_process.Wait(std::chrono::seconds(60), status));
        }
    }

    void StartProgram(const std::string& log) {
        orvelle::test::WriteGzip(Utf8(m_dir.Path(L"ftp.log")), log);
        ASSERT_TRUE(FileExists(m_dir.Path(L"ftp.log")));
        ASSERT_TRUE(m_process.Start(kApp, {}, m_dir.Path()));
        ASSERT_TRUE(WaitFor([&] {
            m_dialog = FindTopWindow(m_process.Id(), L"Orvelle 1.1");
            return m_dialog != nullptr && Control(kStart) != nullptr;
        })) << "no main dialog";
        m_thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE,
                              GetWindowThreadProcessId(m_dialog, nullptr));
        ASSERT_NE(m_thread, nullptr);
        // The status text is a label inside the sunken frame that has the id.
        m_statusText = GetWindow(Control(kStatus), GW_CHILD);
        ASSERT_NE(m_statusText, nullptr);
        for (const int id : kInputControls)
            m_controls[id] = Control(id);
        m_controls[kStatus] = Control(kStatus);
        m_controls[kProgress] = Control(kProgress);
    }

    HWND Control(int id) const { return FindChild(m_dialog, id); }

    CScreenArea Capture(HWND control) const { return CaptureScreen(control); }

    // The control's look once the program has handled what it was sent and
    // the look, if it is to change from `before`, has changed and stopped
    // changing.
    CScreenArea Settled(HWND control, const CScreenArea* before = nullptr) const {
        WaitForInputIdle(m_process.Handle(), 10000);
        if (before != nullptr)
            WaitFor([&] { return !(Capture(control) == *before); });
        CScreenArea last = Capture(control);
        int same = 0;
        WaitFor(
            [&] {
                Sleep(50);
                CScreenArea next = Capture(control);
                same = next == last ? same + 1 : 0;
                last = std::move(next);
                return same >= 3;
            },
            std::chrono::seconds(30));
        return last;
    }

    CObservation Observe() const {
        CObservation seen;
        seen.status = HeldText(m_statusText);
        CScreenArea dialog = Capture(m_dialog);
        seen.statusArea = dialog.Part(m_controls.at(kStatus));
        seen.barArea = dialog.Part(m_controls.at(kProgress));
        for (const int id : kInputControls)
            seen.inputAreas.push_back(dialog.Part(m_controls.at(id)));
        if (seen.status == L"Writing log file")
            seen.dialogArea = std::move(dialog);
        return seen;
    }

    // Observes the run, with the program held at each picture, until it shows
    // a window of its own besides the dialog.
    std::vector<CObservation> WatchRun() {
        // Every thread of the program at once: its reading threads too, so
        // that a phase lasts as many pictures however fast they read.
        using ProcessCall = LONG(NTAPI*)(HANDLE);
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        const auto suspend = reinterpret_cast<ProcessCall>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "NtSuspendProcess")));
        const auto resume = reinterpret_cast<ProcessCall>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "NtResumeProcess")));
        std::vector<CObservation> seen;
        if (suspend == nullptr || resume == nullptr) {
            ADD_FAILURE() << "no NtSuspendProcess";
            return seen;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::vector<HWND> windows = TopWindows(m_process.Id());
            if (std::any_of(windows.begin(), windows.end(),
                            [&](HWND window) { return window != m_dialog; }))
                break;
            if (suspend(m_process.Handle()) < 0)
                break;
            // The dialog's thread is held once its context can be read.
            CONTEXT context{};
            context.ContextFlags = CONTEXT_CONTROL;
            GetThreadContext(m_thread, &context);
            CObservation observation = Observe();
            resume(m_process.Handle());
            // Only what changed is kept.
            if (seen.empty() || !(observation == seen.back()))
                seen.push_back(std::move(observation));
            Sleep(1);
        }
        return seen;
    }

    // Notes a picture that differs from the look expected, and keeps both as
    // bitmaps to look at.
    void ExpectLook(const std::string& moment, const std::string& what, const CScreenArea& seen,
                    const CScreenArea& expected) {
        if (seen == expected)
            return;
        if (m_differences.size() < 20) {
            CreateDirectoryW(m_pictures.c_str(), nullptr);
            const std::wstring name =
                m_pictures + L"\\" + Wide(std::to_string(m_differences.size()) + "-" + what);
            seen.Save(name + L"-seen.bmp");
            expected.Save(name + L"-expected.bmp");
        }
        m_differences.push_back(moment + ": " + what);
    }

    std::vector<std::string> m_differences;
    std::wstring m_pictures = TempPath(L"orvelle-run-phases");
    CTempFolder m_dir{L"orvelle run phases"};
    CProcess m_process;
    HWND m_dialog = nullptr;
    HWND m_statusText = nullptr;
    HANDLE m_thread = nullptr;
    std::map<int, HWND> m_controls;
};

// A long first line, then sites with many downloaded names each, written with
// "Save name of files": the phase before the first line and the report last
// long enough to be seen, and the report makes one step of the bar per site.
// Compressed, the log is small and its first line slow to read.
std::string PhasesLog() {
    using namespace orvelle::test;
    std::string log = "[0] Mon 07Jul97 23:59:59 (000000) " + std::string(256u << 20, 'x') + "\r\n";
    for (int site = 1; site <= kSites; ++site) {
        log += Connect(site, "10.0.0." + std::to_string(site)) + "\r\n";
        log += Login(site, "bob") + "\r\n";
        for (int name = 0; name < 300000; ++name)
            log += Sent(site, "/pub/file" + std::to_string(name), 4096) + "\r\n";
        log += Close(site) + "\r\n";
    }
    return log;
}

TEST_F(WindowsRunPhasesTest, EachPhaseIsOnScreenWhileItLasts) {
    StartProgram(PhasesLog());
    const HWND bar = Control(kProgress);
    const HWND saveNames = Control(kSaveNames);

    PostMessageW(saveNames, BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return SendMessageW(saveNames, BM_GETCHECK, 0, 0) == BST_CHECKED; }));

    // The focus, which the click gave to the box, goes to Stop, where a run
    // leaves it: no input control shows a focus frame.
    const DWORD self = GetCurrentThreadId();
    const DWORD dialogThread = GetWindowThreadProcessId(m_dialog, nullptr);
    ASSERT_TRUE(AttachThreadInput(self, dialogThread, TRUE));
    SetFocus(Control(kStop));
    AttachThreadInput(self, dialogThread, FALSE);

    // The looks to expect, painted by the idle dialog's own controls.
    std::vector<CScreenArea> idleLook;
    for (const int id : kInputControls)
        idleLook.push_back(Settled(Control(id)));
    std::map<std::wstring, CScreenArea> statusLook;
    for (const wchar_t* text : {L"Reading lines ...", L"Writing log file", L"Freeing Memory"}) {
        const CScreenArea before = Capture(Control(kStatus));
        SendMessageTimeoutW(m_statusText, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text),
                            SMTO_ABORTIFHUNG, 10000, nullptr);
        statusLook[text] = Settled(Control(kStatus), &before);
    }
    SendMessageTimeoutW(m_statusText, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""),
                        SMTO_ABORTIFHUNG, 10000, nullptr);
    const auto range = SendMessageW(bar, PBM_GETRANGE, FALSE, 0);
    SendMessageW(bar, PBM_SETRANGE32, 0, kSites);
    std::vector<CScreenArea> barLook; // 0 to kSites steps of kSites
    for (int step = 0; step <= kSites; ++step) {
        SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(step), 0);
        barLook.push_back(Settled(bar, step == 0 ? nullptr : &barLook.back()));
    }
    SendMessageW(bar, PBM_SETPOS, 0, 0);
    SendMessageW(bar, PBM_SETRANGE32, 0, range);
    // Some are disabled already (the dates, while there is no date filter).
    // An empty edit that takes no input looks the same disabled; buttons and
    // boxes that are enabled do not.
    std::vector<bool> enabled;
    std::vector<bool> changes;
    for (const int id : kInputControls) {
        wchar_t kind[64];
        GetClassNameW(Control(id), kind, 64);
        enabled.push_back(IsWindowEnabled(Control(id)) != 0);
        changes.push_back(enabled.back() && lstrcmpiW(kind, L"Button") == 0);
    }
    std::vector<CScreenArea> disabledLook;
    for (const int id : kInputControls)
        EnableWindow(Control(id), FALSE);
    for (std::size_t i = 0; i < kInputControls.size(); ++i)
        disabledLook.push_back(
            Settled(Control(kInputControls[i]), changes[i] ? &idleLook[i] : nullptr));
    for (std::size_t i = 0; i < kInputControls.size(); ++i)
        EnableWindow(Control(kInputControls[i]), enabled[i]);
    for (std::size_t i = 0; i < kInputControls.size(); ++i) {
        if (changes[i]) {
            ASSERT_FALSE(disabledLook[i] == idleLook[i])
                << "control " << kInputControls[i] << " looks the same disabled";
        }
    }
    ASSERT_FALSE(statusLook[L"Reading lines ..."] == statusLook[L"Writing log file"]);
    for (int step = 1; step <= kSites; ++step)
        ASSERT_FALSE(barLook[step] == barLook[step - 1]) << "step " << step;

    PostMessageW(Control(kStart), BM_CLICK, 0, 0);
    const std::vector<CObservation> seen = WatchRun();
    ASSERT_FALSE(seen.empty());
    // The run ends with its message, which is closed before anything else.
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        for (HWND window : TopWindows(m_process.Id())) {
            const std::vector<std::wstring> texts = ChildTexts(window);
            if (window != m_dialog && FindButton(window, L"OK") != nullptr &&
                std::find(texts.begin(), texts.end(), L"Parsing completed") != texts.end())
                box = window;
        }
        return box != nullptr;
    })) << "no message \"Parsing completed\"";
    PostMessageW(FindButton(box, L"OK"), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); }));

    // Each phase starts when the status control takes its text. The first
    // picture after that may come before the phase is painted; every later
    // one shows it: the status, and before the first line is read every input
    // control disabled. Before the first line has been read the bar is empty;
    // while the report is written it shows the steps made, one more each time
    // the screen changes.
    std::map<std::wstring, int> pictures; // of each status
    bool seenBeforeFirstLine = false;
    std::vector<int> writingSteps;
    for (std::size_t index = 0; index < seen.size(); ++index) {
        const CObservation& observation = seen[index];
        const auto look = statusLook.find(observation.status);
        if (look == statusLook.end())
            continue;
        const bool first = pictures[observation.status]++ == 0;
        const bool shown = observation.statusArea == look->second;
        if (observation.status == L"Reading lines ...") {
            bool disabled = true;
            for (std::size_t i = 0; i < kInputControls.size(); ++i)
                disabled = disabled && observation.inputAreas[i] == disabledLook[i];
            seenBeforeFirstLine = seenBeforeFirstLine ||
                                  (shown && disabled && observation.barArea == barLook.front());
        } else if (observation.status == L"Writing log file" && shown) {
            const auto step = std::find(barLook.begin(), barLook.end(), observation.barArea);
            const int steps = static_cast<int>(step - barLook.begin());
            if (step == barLook.end())
                writingSteps.push_back(-1);
            else if (writingSteps.empty() || writingSteps.back() != steps)
                writingSteps.push_back(steps);
            // A picture of the whole dialog halfway through the report.
            if (steps == kSites / 2) {
                CreateDirectoryW(m_pictures.c_str(), nullptr);
                observation.dialogArea.Save(m_pictures + L"\\writing-the-report.bmp");
            }
        }
        if (first)
            continue;
        const std::string moment = std::to_string(index) + " (" + Utf8(observation.status) + ")";
        ExpectLook(moment, "status", observation.statusArea, look->second);
        if (observation.status == L"Reading lines ...") {
            for (std::size_t i = 0; i < kInputControls.size(); ++i)
                ExpectLook(moment, "control-" + std::to_string(kInputControls[i]),
                           observation.inputAreas[i], disabledLook[i]);
        }
    }
    EXPECT_EQ(m_differences, std::vector<std::string>())
        << "the screen differs from what the controls show when painted as usual (pictures in "
        << Utf8(m_pictures) << ")";
    EXPECT_TRUE(seenBeforeFirstLine)
        << "\"Reading lines ...\", the disabled controls and the empty bar were not seen";
    ASSERT_FALSE(writingSteps.empty()) << "\"Writing log file\" was not seen";
    // -1: a bar at no step of the report.
    EXPECT_TRUE(std::is_sorted(writingSteps.begin(), writingSteps.end()))
        << ::testing::PrintToString(writingSteps);
    // The status is shown before the first step of the bar is.
    EXPECT_EQ(writingSteps.front(), 0) << ::testing::PrintToString(writingSteps);
    EXPECT_GE(writingSteps.size(), 3u) << "the bar hardly moved while the report was written: "
                                       << ::testing::PrintToString(writingSteps);
    EXPECT_EQ(writingSteps.back(), kSites) << ::testing::PrintToString(writingSteps);
}

} // namespace
} // namespace orvelle::wintest
