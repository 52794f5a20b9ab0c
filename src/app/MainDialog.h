// The main dialog: the window of the analysis hub. It shows the controls of
// template 102, forwards every command to the hub or handles it here, and
// gives the hub the window operations it needs while a run lasts.
#pragma once

#include "run/AnalyzerDlg.h"
#include "run/AnalyzerWindow.h"
#include "TemplateControls.h"

#include <array>
#include <chrono>
#include <vector>
#include <wx/dialog.h>

class wxButton;
class wxCheckBox;
class wxGauge;
class wxTextCtrl;

namespace orvelle {

class CMainDialog : public wxDialog, public CAnalyzerWindow {
public:
    explicit CMainDialog(wxWindow* parent = nullptr);
    ~CMainDialog() override;

    CAnalyzerDlg& GetHub() noexcept { return m_hub; }
    // The log that the next run reads and the report it writes, as the
    // dialog shows them; the setters show the new one.
    const std::string& GetLogPath() const noexcept { return m_logPath; }
    const std::string& GetReportPath() const noexcept { return m_reportPath; }
    void SetLogPath(std::string path);
    void SetReportPath(std::string path);
    // The control with a dialog id, or null.
    wxWindow* GetControl(ControlId id) const;
    // The controls in template order.
    const std::vector<CTemplateControl>& GetTemplateControls() const noexcept { return m_controls; }
    // The caption of every message box: the program file's name without its
    // extension.
    static wxString GetMessageCaption();

    // Command handlers.
    void RunAnalysis();
    void OnOpenLog();
    void OnSaveReport();
    // A name that the save picker returned: adds `extension` (that of the
    // chosen type; "rpt" by default) to a name without one, has the user confirm replacing an
    // existing file or naming a new one, and stores it. False when the user refused.
    bool TakeReportPath(wxString path, const char* extension = "rpt");
    void OnAllSites();
    void OnNoDateFilter();
    void OnStop();
    void OnCancel();
    void OnViewReport();
    void OnAbout();

    // The window operations of the analysis.
    bool IsChecked(ControlId id) override;
    std::string GetControlText(ControlId id, std::size_t maxChars) override;
    void EnableControl(ControlId id, bool enable) override;
    void UpdateData(const std::string& status, const std::string& logPath,
                    const std::string& reportPath) override;
    void SetProgressRange(std::uint16_t maximum) override;
    void SetProgressStep(int step) override;
    void SetProgressPos(std::uint16_t position) override;
    void StepProgress() override;
    void ShowMessage(const std::string& text) override;
    void DispatchPendingMessage() override;
    bool OnIdle(long count) override;
    void DispatchWhileWaiting() override;
    bool GetCursorPos(CPoint& point) override;
    void SetCursorPos(CPoint point) override;
    CRect GetControlRect(ControlId id) override;
    void UpdateWindow() override;

    // The pump lets a line pass without looking for events when the last
    // look was less than this long ago.
    static constexpr std::chrono::microseconds kPumpInterval{5000};
    // During a run the texts and the progress bar reach the screen at most
    // this often: every change costs a repaint of the dialog.
    static constexpr std::chrono::microseconds kStateInterval{50000};
    // The toolkit's idle work (deferred events, idle handlers), which walks
    // every control, follows a pump at most this often during a run.
    static constexpr std::chrono::microseconds kIdleInterval{50000};
    // A line is often shorter than a look at the clock: the pump reads the
    // clock only every few lines, so many that the looks come about this far
    // apart, and never more than kMaxClockStride lines apart.
    static constexpr std::chrono::microseconds kClockLook{500};
    static constexpr int kMaxClockStride = 64;

private:
    void OnInitDialog(wxInitDialogEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnDestroy(wxWindowDestroyEvent& event);
#ifdef __WXMSW__
    WXLRESULT MSWWindowProc(WXUINT message, WXWPARAM wParam, WXLPARAM lParam) override;
#endif
    void EndDialog(int result);
    // Puts the latest texts and progress on screen: now, or during a run at
    // the next pump that comes a state interval after the last showing.
    void ShowStateSoon();
    void ShowPendingState();
    // The same, painted before the call returns.
    void PaintPendingState();
    // Paints the controls whose state the run has changed since the last
    // painting.
    void PaintChangedControls();
    // Asks the user to confirm a report name that the save picker returned.
    bool ConfirmReportPath(const wxString& path);
    bool AskYesNo(const wxString& text);

    wxTextCtrl* Edit(ControlId id) const;
    wxCheckBox* Check(ControlId id) const;

    CAnalyzerDlg m_hub;
    std::string m_logPath;
    std::string m_reportPath;
    std::vector<CTemplateControl> m_controls;
    std::array<wxWindow*, 1028> m_byId{}; // indexed by dialog id
    wxGauge* m_progress = nullptr;
    wxWindow* m_statusText = nullptr;

    // The progress bar in the units of the analysis; the bar itself may lag
    // behind by one state interval.
    int m_progressMax = 0;
    int m_progressPosition = 0;
    int m_progressStep = 10;

    // The bound texts as last published, whether they or the progress
    // position still have to reach the screen, and when the screen was last
    // brought up to date.
    std::string m_shownStatus;
    std::string m_shownLogPath;
    std::string m_shownReportPath;
    bool m_textsPending = false;
    bool m_progressPending = false;
    std::chrono::steady_clock::time_point m_lastStateShown{};

    std::chrono::steady_clock::time_point m_lastPump{};
    std::chrono::steady_clock::time_point m_lastClockLook{};
    int m_clockStride = 1;     // lines from one look at the clock to the next
    int m_linesUntilClock = 0; // lines left before the next look
    std::chrono::steady_clock::time_point m_lastIdle{};
    bool m_idleDue = false; // the idle work of the toolkit follows this line
    bool m_inRun = false;   // inside the Start command
    // The run's read loop has begun a line and made no other call since the
    // pump: a text published now is that line's count.
    bool m_lineStarted = false;
    bool m_closeAfterRun = false;
    std::vector<wxWindow*> m_changedControls; // not yet painted
};

} // namespace orvelle
