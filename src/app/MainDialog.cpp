#include "MainDialog.h"

#include "AboutDlg.h"
#include "AppIcon.h"
#include "EditorLauncher.h"
#include "PaintNow.h"
#include "platform/Error.h"
#include "report/Report.h"
#include "WxText.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/control.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#ifdef __WXMSW__
#include <wx/msw/wrapwin.h>
#endif

#include <algorithm>

namespace orvelle {

namespace {

constexpr int Id(ControlId id) {
    return static_cast<int>(id);
}

// The date edits in the order in which the defaults and the No Date Filter box
// treat them.
constexpr ControlId kDateEdits[] = {ControlId::FromDay, ControlId::ToDay,    ControlId::FromMonth,
                                    ControlId::ToMonth, ControlId::FromYear, ControlId::ToYear};

// Idle processing ends after this many slices per line even if more is asked.
constexpr long kMaxIdleSlices = 8;

#ifdef __WINDOWS__
constexpr const char* kAllFilesPattern = "*.*";
#else
constexpr const char* kAllFilesPattern = "*"; // "*.*" would miss names without a dot
#endif

wxString LogFilter() {
    return wxString("FTP Log Files (*.log)|*.log|Text Files (*.txt)|*.txt|All Files (*.*)|") +
           kAllFilesPattern;
}

// The text report's types first, then the forms that a report's extension
// chooses, each with the extension that a name typed without one gets.
wxString ReportFilter() {
    return wxString("Report Files (*.rpt)|*.rpt|Text Files (*.txt)|*.txt|All Files (*.*)|") +
           kAllFilesPattern +
           "|Web Pages (*.html)|*.html|JSON Files (*.json)|*.json|CSV Files (*.csv)|*.csv";
}

const char* ExtensionOfFilter(int index) {
    static const char* const kExtensions[] = {"rpt", "txt", "rpt", "html", "json", "csv"};
    return index >= 0 && index < 6 ? kExtensions[index] : "rpt";
}

} // namespace

CMainDialog::CMainDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, ToWx(kMainDialogTemplate.caption), wxDefaultPosition,
               wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxDIALOG_NO_PARENT),
      m_hub(*this) {
    ShowStateChangesAtOnce();
    m_controls = CreateTemplateControls(*this, kMainDialogTemplate);
    for (const CTemplateControl& control : m_controls) {
        const int id = control.control->id;
        if (id > 0 && static_cast<std::size_t>(id) < m_byId.size())
            m_byId[static_cast<std::size_t>(id)] = control.window;
    }
    m_progress = static_cast<wxGauge*>(GetControl(ControlId::Progress));
    m_statusText = GetControl(ControlId::Status);
    LayOutTemplateControls(*this, kMainDialogTemplate, m_controls);
    // The template places the dialog at 0, 0: centred on the screen.
    Centre(wxBOTH);

    // Close, the Escape key and the close box are the cancel command.
    SetEscapeId(Id(ControlId::Close));

    Bind(wxEVT_INIT_DIALOG, &CMainDialog::OnInitDialog, this);
    Bind(wxEVT_CHAR_HOOK, &CMainDialog::OnCharHook, this);
    Bind(wxEVT_DESTROY, &CMainDialog::OnDestroy, this);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { RunAnalysis(); }, Id(ControlId::Start));
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnOpenLog(); }, Id(ControlId::Open));
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnSaveReport(); }, Id(ControlId::Save));
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnViewReport(); }, Id(ControlId::ViewReport));
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnStop(); }, Id(ControlId::Stop));
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, Id(ControlId::Close));
    Bind(
        wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnAllSites(); }, Id(ControlId::AllSites));
    Bind(
        wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnNoDateFilter(); }, Id(ControlId::NoDateFilter));
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnAbout(); }, kAboutCommandId);
#ifndef __WXMSW__
    // Without a system menu the About item lives in the dialog's context menu.
    Bind(wxEVT_CONTEXT_MENU, &CMainDialog::OnContextMenu, this);
#endif
}

CMainDialog::~CMainDialog() {
    // The handlers bound above belong to this object: run the destruction
    // handlers and take the controls down while it is still whole.
    SendDestroyEvent();
    DestroyChildren();
    m_controls.clear();
    m_byId.fill(nullptr);
}

wxWindow* CMainDialog::GetControl(ControlId id) const {
    const auto index = static_cast<std::size_t>(id);
    return index < m_byId.size() ? m_byId[index] : nullptr;
}

wxTextCtrl* CMainDialog::Edit(ControlId id) const {
    return static_cast<wxTextCtrl*>(GetControl(id));
}

wxCheckBox* CMainDialog::Check(ControlId id) const {
    return static_cast<wxCheckBox*>(GetControl(id));
}

wxString CMainDialog::GetMessageCaption() {
    // The application object has no name of its own, so the toolkit names it
    // after the program file.
    return wxTheApp != nullptr ? wxTheApp->GetAppName() : wxString("orvelle");
}

// Opening of the dialog: the defaults shown at every start.
void CMainDialog::OnInitDialog(wxInitDialogEvent& event) {
    wxDialog::OnInitDialog(event);
#ifdef __WXMSW__
    if (HMENU menu = ::GetSystemMenu(GetHWND(), FALSE);
        menu != nullptr && !kAboutMenuText.empty()) {
        ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        ::AppendMenuW(menu, MF_STRING, kAboutCommandId, ToWx(kAboutMenuText).wc_str());
    }
#endif
    SetIcons(LoadAppIcons());

    m_logPath = "ftp.log";
    m_reportPath = "Results.rpt";
    Edit(ControlId::Site)->ChangeValue(wxString());
    Edit(ControlId::Site)->SetEditable(false);
    Check(ControlId::AllSites)->SetValue(true);
    for (const ControlId id : kDateEdits)
        Edit(id)->ChangeValue(wxString());
    for (const ControlId id : kDateEdits)
        Edit(id)->SetEditable(false);
    Check(ControlId::NoDateFilter)->SetValue(true);
    UpdateData(m_shownStatus, m_logPath, m_reportPath);
}

void CMainDialog::SetLogPath(std::string path) {
    m_logPath = std::move(path);
    UpdateData(m_shownStatus, m_logPath, m_reportPath);
}

void CMainDialog::SetReportPath(std::string path) {
    m_reportPath = std::move(path);
    UpdateData(m_shownStatus, m_logPath, m_reportPath);
}

// The Start command. The run keeps the window alive through
// DispatchPendingMessage; a cancel command that arrives meanwhile ends the
// dialog once the run is over.
void CMainDialog::RunAnalysis() {
    if (m_inRun)
        return;
    // Disabling the control that has the focus moves the focus on, as Tab
    // would, until it rests on Stop. Afterwards it goes back where it was
    // (Start, after a click on it), so that the next Enter starts the next
    // run rather than pressing Stop.
    const wxWindowRef focus(FindFocus());
    m_inRun = true;
    CRunSettings settings;
    settings.logPaths = {m_logPath};
    settings.reportPath = m_reportPath;
    // The report's name chooses its form, as -o does for the command line;
    // any other name, Results.rpt among them, gets the text report.
    settings.format = FormatForPath(m_reportPath).value_or(ReportFormat::Text);
    m_hub.RunFromControls(settings);
    PaintChangedControls();
    m_inRun = false;
    ShowPendingState();
    wxWindow* target = focus.get();
    if (target == nullptr || wxGetTopLevelParent(target) != this || !target->IsEnabled() ||
        target == GetControl(ControlId::Stop))
        target = GetControl(ControlId::Start);
    target->SetFocus();
    if (m_closeAfterRun) {
        m_closeAfterRun = false;
        EndDialog(wxID_CANCEL);
    }
}

void CMainDialog::OnOpenLog() {
    wxFileDialog picker(this, "Open", wxString(), wxString(), LogFilter(),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    const wxString path = picker.ShowModal() == wxID_OK ? picker.GetPath() : wxString();
    if (path.empty())
        return;
    SetLogPath(PathFromWx(path));
}

void CMainDialog::OnSaveReport() {
    wxString directory, name;
    while (true) {
        wxFileDialog picker(this, "Save As", directory, name, ReportFilter(), wxFD_SAVE);
        const wxString path = picker.ShowModal() == wxID_OK ? picker.GetPath() : wxString();
        if (path.empty() || TakeReportPath(path, ExtensionOfFilter(picker.GetFilterIndex())))
            return;
        // Back to the picker with the name that was refused.
        const wxFileName refused(path);
        directory = refused.GetPath();
        name = refused.GetFullName();
    }
}

bool CMainDialog::TakeReportPath(wxString path, const char* extension) {
    // A name typed without an extension gets that of the chosen type.
    if (!wxFileName(path).HasExt())
        path += wxString(".") + extension;
    if (!ConfirmReportPath(path))
        return false;
    SetReportPath(PathFromWx(path));
    return true;
}

// Choosing a name creates nothing; the report is written by the next run. The
// user confirms both replacing a file and naming a new one.
bool CMainDialog::ConfirmReportPath(const wxString& path) {
    const wxString folder = wxFileName(path).GetPath();
    if (!folder.empty() && !wxDirExists(folder)) {
        ShowMessage(FromWx(folder) + "\nThis folder does not exist.");
        return false;
    }
    if (wxFileExists(path))
        return AskYesNo(path + " already exists.\nDo you want to replace it?");
    return AskYesNo(path + "\nThis file does not exist.\nDo you want to create it?");
}

bool CMainDialog::AskYesNo(const wxString& text) {
    wxMessageDialog box(this, text, GetMessageCaption(), wxYES_NO | wxICON_QUESTION | wxCENTRE);
    return box.ShowModal() == wxID_YES;
}

void CMainDialog::OnAllSites() {
    Edit(ControlId::Site)->SetEditable(!IsChecked(ControlId::AllSites));
}

void CMainDialog::OnNoDateFilter() {
    for (const ControlId id : kDateEdits)
        Edit(id)->SetEditable(!IsChecked(ControlId::NoDateFilter));
}

void CMainDialog::OnStop() {
    m_hub.OnStop();
}

void CMainDialog::OnCancel() {
    m_hub.OnCancel();
    if (m_inRun)
        m_closeAfterRun = true; // the run stops after its current line
    else
        EndDialog(wxID_CANCEL);
}

void CMainDialog::EndDialog(int result) {
    if (IsModal())
        EndModal(result);
    else
        Show(false);
}

void CMainDialog::OnDestroy(wxWindowDestroyEvent& event) {
    if (event.GetEventObject() == this)
        m_hub.OnDestroy();
    event.Skip();
}

void CMainDialog::OnViewReport() {
    const std::string& path = m_reportPath;
    if (path.empty()) {
        ShowMessage("File not found !!!");
        return;
    }
    std::error_code reason;
    if (!LaunchEditor(path, &reason))
        ShowFileMessage("No text editor could be started for : " + path, ErrorText(reason));
}

void CMainDialog::OnAbout() {
    CAboutDlg about(this);
    about.ShowModal();
}

void CMainDialog::OnContextMenu(wxContextMenuEvent& event) {
    // Edits bring their own context menu.
    if (dynamic_cast<wxTextCtrl*>(event.GetEventObject()) != nullptr) {
        event.Skip();
        return;
    }
    wxMenu menu;
    menu.Append(kAboutCommandId, ToWx(kAboutMenuText));
    PopupMenu(&menu);
}

#ifdef __WXMSW__
WXLRESULT CMainDialog::MSWWindowProc(WXUINT message, WXWPARAM wParam, WXLPARAM lParam) {
    if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == kAboutCommandId) {
        OnAbout();
        return 0;
    }
    return wxDialog::MSWWindowProc(message, wParam, lParam);
}
#endif

namespace {

bool IsArrowKey(int key) {
    switch (key) {
    case WXK_LEFT:
    case WXK_RIGHT:
    case WXK_UP:
    case WXK_DOWN:
    case WXK_NUMPAD_LEFT:
    case WXK_NUMPAD_RIGHT:
    case WXK_NUMPAD_UP:
    case WXK_NUMPAD_DOWN:
        return true;
    default:
        return false;
    }
}

// Whether the focused control moves its own caret with an arrow key. Windows
// edits take all four; a GTK entry takes Left and Right and would pass Up and
// Down on to the window, which moves the focus with them.
bool UsesArrowKey(const wxWindow* focus, int key) {
    if (dynamic_cast<const wxTextCtrl*>(focus) == nullptr)
        return false;
#ifdef __WXMSW__
    (void)key;
    return true;
#else
    return key == WXK_LEFT || key == WXK_RIGHT || key == WXK_NUMPAD_LEFT || key == WXK_NUMPAD_RIGHT;
#endif
}

} // namespace

// Enter starts a run wherever the focus is, except on a push button, which
// Enter presses instead. The run starts once the key has been handled: on
// Windows this hook sees the key before it leaves the queue, where the run's
// own look for messages (and any message box) would take it a second time and
// hand it to the control that has the focus by then.
//
// Every button and check box is a group of its own and the edits keep the
// arrow keys for their caret, so no arrow key moves the focus.
void CMainDialog::OnCharHook(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    wxWindow* focus = FindFocus();
    if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && event.GetModifiers() == wxMOD_NONE &&
        dynamic_cast<wxButton*>(focus) == nullptr) {
        CallAfter([this] {
            wxWindow* start = GetControl(ControlId::Start);
            if (m_inRun || !start->IsEnabled())
                return;
            wxCommandEvent click(wxEVT_BUTTON, start->GetId());
            click.SetEventObject(start);
            start->GetEventHandler()->ProcessEvent(click);
        });
        return;
    }
    if (IsArrowKey(key) && !UsesArrowKey(focus, key))
        return;
    event.Skip();
}

bool CMainDialog::IsChecked(ControlId id) {
    return Check(id)->IsChecked();
}

std::string CMainDialog::GetControlText(ControlId id, std::size_t maxChars) {
    wxWindow* control = GetControl(id);
    auto* edit = dynamic_cast<wxTextCtrl*>(control);
    const wxString text =
        edit != nullptr ? edit->GetValue() : wxControl::RemoveMnemonics(control->GetLabel());
    return FromWx(maxChars < text.length() ? text.Left(maxChars) : text);
}

// A run changes the controls' state from inside the Start command, where the
// window may handle no event for a long time (the first line of a log can be
// very long): the changes are painted at once, together when the run turns to
// anything else.
void CMainDialog::EnableControl(ControlId id, bool enable) {
    m_lineStarted = false;
    wxWindow* control = GetControl(id);
    if (!control->Enable(enable))
        return;
    // Some toolkits mark the control for painting only when they next lay
    // out the window, from the event loop.
    control->Refresh();
    if (m_inRun)
        m_changedControls.push_back(control);
}

void CMainDialog::PaintChangedControls() {
    if (m_changedControls.empty())
        return;
    PaintNow(m_changedControls);
    m_changedControls.clear();
}

// While the run reads its lines, the status text changes every hundred lines
// and the progress position every thousand bytes or so, far more often than
// anyone can see, and each change on screen costs a repaint of the dialog: what
// they show is put on screen by the pump at most once per state interval, and
// whenever the run repaints, shows a message or ends. Any other text that a run
// publishes begins a phase (reading, writing the report, freeing, the end) that
// may handle no event for a long time: it is painted at once.
void CMainDialog::UpdateData(const std::string& status, const std::string& logPath,
                             const std::string& reportPath) {
    m_shownStatus = status;
    m_shownLogPath = logPath;
    m_shownReportPath = reportPath;
    m_textsPending = true;
    if (!m_inRun)
        ShowPendingState();
    else if (!m_lineStarted)
        PaintPendingState();
}

void CMainDialog::ShowStateSoon() {
    if (!m_inRun)
        ShowPendingState();
}

void CMainDialog::ShowPendingState() {
    m_lastStateShown = std::chrono::steady_clock::now();
    if (m_progressPending) {
        m_progressPending = false;
        if (m_progress->GetValue() != m_progressPosition)
            m_progress->SetValue(m_progressPosition);
    }
    if (!m_textsPending)
        return;
    m_textsPending = false;
    const wxString status = ToWx(m_shownStatus);
    if (m_statusText->GetLabel() != status)
        m_statusText->SetLabel(status);
    const auto show = [](wxTextCtrl* edit, const wxString& text) {
        if (edit->GetValue() != text)
            edit->ChangeValue(text);
    };
    show(Edit(ControlId::LogPath), PathToWx(m_shownLogPath));
    show(Edit(ControlId::ReportPath), PathToWx(m_shownReportPath));
}

void CMainDialog::PaintPendingState() {
    ShowPendingState();
    m_changedControls.insert(
        m_changedControls.end(),
        {m_statusText, m_progress, Edit(ControlId::LogPath), Edit(ControlId::ReportPath)});
    PaintChangedControls();
}

void CMainDialog::SetProgressRange(std::uint16_t maximum) {
    m_lineStarted = false;
    PaintChangedControls();
    m_progressMax = maximum;
    m_progressPosition = std::min(m_progressPosition, m_progressMax);
    m_progress->SetRange(std::max(m_progressMax, 1));
    m_progress->SetValue(m_progressPosition);
    m_progressPending = false;
}

void CMainDialog::SetProgressStep(int step) {
    m_lineStarted = false;
    PaintChangedControls();
    m_progressStep = step;
}

void CMainDialog::SetProgressPos(std::uint16_t position) {
    m_lineStarted = false;
    PaintChangedControls();
    const int value = std::min<int>(position, m_progressMax);
    if (value == m_progressPosition)
        return;
    m_progressPosition = value;
    m_progressPending = true;
    ShowStateSoon();
}

// Steps come while the report is written and the lists are freed, which
// handle no event: a step is painted when the screen was last brought up to
// date a state interval ago or more, the same pace as while lines are read.
void CMainDialog::StepProgress() {
    m_lineStarted = false;
    PaintChangedControls();
    int next = m_progressPosition + m_progressStep;
    if (next > m_progressMax) // past the end the bar starts over
        next -= m_progressMax;
    next = std::clamp(next, 0, m_progressMax);
    if (next == m_progressPosition)
        return;
    m_progressPosition = next;
    m_progressPending = true;
    if (!m_inRun) {
        ShowPendingState();
    } else if (std::chrono::steady_clock::now() - m_lastStateShown >= kStateInterval) {
        ShowPendingState();
        wxWindow* const bar[] = {m_progress};
        PaintNow(bar);
    }
}

void CMainDialog::ShowMessage(const std::string& text) {
    m_lineStarted = false;
    PaintChangedControls();
    ShowPendingState();
    wxMessageDialog box(this, ToWx(text), GetMessageCaption(), wxOK | wxICON_NONE | wxCENTRE);
    box.ShowModal();
}

// Called once per line of a run.
void CMainDialog::DispatchPendingMessage() {
    m_lineStarted = true;
    m_idleDue = false;
    if (--m_linesUntilClock > 0)
        return;
    const auto now = std::chrono::steady_clock::now();
    // The next look at the clock: about kClockLook from this one at the pace
    // of the last lines, at most twice as many lines as this time, so that a
    // stretch of fast lines cannot leave a slow one unwatched for long.
    const auto sinceLook = now - m_lastClockLook;
    m_lastClockLook = now;
    const auto scaled = sinceLook.count() > 0 ? m_clockStride * kClockLook / sinceLook
                                              : std::int64_t{kMaxClockStride};
    m_clockStride = static_cast<int>(
        std::clamp<std::int64_t>(scaled, 1, std::min(2 * m_clockStride, kMaxClockStride)));
    m_linesUntilClock = m_clockStride;

    if (now - m_lastPump < kPumpInterval)
        return;
    m_lastPump = now;
    if (now - m_lastStateShown >= kStateInterval)
        ShowPendingState();
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (loop != nullptr && loop->IsRunning() && loop->Pending())
        loop->Dispatch();
    m_idleDue = now - m_lastIdle >= kIdleInterval;
    if (m_idleDue)
        m_lastIdle = now;
}

// Called while the run waits for the log: everything pending is handled,
// repaints above all, then the idle work.
void CMainDialog::DispatchWhileWaiting() {
    ShowPendingState();
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    for (int i = 0; loop != nullptr && loop->IsRunning() && loop->Pending() && i < 100; ++i)
        loop->Dispatch();
    if (wxTheApp != nullptr) {
        wxTheApp->ProcessPendingEvents();
        for (long count = 0; count < kMaxIdleSlices && wxTheApp->ProcessIdle(); ++count) {
        }
    }
    // The lines that follow look at the clock again from the first.
    const auto now = std::chrono::steady_clock::now();
    m_lastPump = m_lastIdle = m_lastClockLook = now;
    m_linesUntilClock = 0;
    m_idleDue = false;
}

bool CMainDialog::OnIdle(long count) {
    if (!m_idleDue || wxTheApp == nullptr)
        return false;
    if (count == 0)
        wxTheApp->ProcessPendingEvents();
    const bool more = wxTheApp->ProcessIdle() && count + 1 < kMaxIdleSlices;
    if (!more)
        m_idleDue = false;
    return more;
}

bool CMainDialog::GetCursorPos(CPoint& point) {
    const wxPoint position = wxGetMousePosition();
    point = {position.x, position.y};
    return true;
}

void CMainDialog::SetCursorPos(CPoint point) {
    const wxPoint client = ScreenToClient(wxPoint(point.x, point.y));
    WarpPointer(client.x, client.y);
}

CRect CMainDialog::GetControlRect(ControlId id) {
    const wxRect rect = GetControl(id)->GetScreenRect();
    return {rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
}

void CMainDialog::UpdateWindow() {
    ShowPendingState();
    Update();
}

} // namespace orvelle
