// What the analysis needs of the window it runs in, and nothing more. The
// desktop dialog, the command-line program and the tests each implement it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvelle {

// The controls of the main dialog, by their dialog ids.
enum class ControlId : int {
    Close = 2, // the cancel id
    Stop = 3,
    Start = 1000,
    Progress = 1003,
    Status = 1006,
    ParsingLabel = 1007,
    Open = 1008,
    Save = 1011,
    LogFileLabel = 1012,
    ReportFileLabel = 1013,
    LogPath = 1014,
    ReportPath = 1015,
    SaveNames = 1016,
    Site = 1017,
    AllSites = 1018,
    FromMonth = 1019,
    NoDateFilter = 1020,
    FromDay = 1021,
    FromYear = 1022,
    ToMonth = 1023,
    ToDay = 1024,
    ToYear = 1025,
    ViewReport = 1027,
};

struct CPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const CPoint&, const CPoint&) = default;
};

struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

class CAnalyzerWindow {
public:
    virtual ~CAnalyzerWindow() = default;

    // Whether a check box is checked.
    virtual bool IsChecked(ControlId id) = 0;
    // A control's text, cut to at most `maxChars` characters.
    virtual std::string GetControlText(ControlId id, std::size_t maxChars) = 0;
    // Lets a control accept or refuse input.
    virtual void EnableControl(ControlId id, bool enable) = 0;
    // Shows the three texts bound to controls: the status, the log path and
    // the report path.
    virtual void UpdateData(const std::string& status, const std::string& logPath,
                            const std::string& reportPath) = 0;

    // The progress bar: range 0 to `maximum`, the amount of one step, the
    // position, and one step forward.
    virtual void SetProgressRange(std::uint16_t maximum) = 0;
    virtual void SetProgressStep(int step) = 0;
    virtual void SetProgressPos(std::uint16_t position) = 0;
    virtual void StepProgress() = 0;

    // A modal message with an OK button; returns when it is closed.
    virtual void ShowMessage(const std::string& text) = 0;
    // The same for a file that could not be opened, read, created or
    // written, with the system's reason (empty when there is none): unless a
    // window shows it otherwise, on a line of its own under the text.
    virtual void ShowFileMessage(const std::string& text, const std::string& reason) {
        ShowMessage(reason.empty() ? text : text + "\r\n" + reason);
    }

    // Delivers at most one pending window message; commands such as Stop
    // reach the analysis from here.
    virtual void DispatchPendingMessage() = 0;
    // One slice of idle work; true while more remains.
    virtual bool OnIdle(long count) = 0;
    // The lines the run reads from one call of DispatchPendingMessage and
    // OnIdle to the next: one for a window with messages of its own, more
    // for one whose commands come otherwise (a signal) and need no queue.
    virtual unsigned GetLinesPerDispatch() const { return 1; }
    // Keeps the window alive while the run waits for the log, which may give
    // no data for a long time: called about every 20 ms then, in place of the
    // calls per line. Stop and the other commands reach the analysis here too.
    virtual void DispatchWhileWaiting() {
        DispatchPendingMessage();
        for (long count = 0; OnIdle(count); ++count) {
        }
    }
    // Whether the user asked to stop while the report is being written, when
    // no message is dispatched (Ctrl-C in the command-line program): the
    // report is then given up and the old one kept.
    virtual bool StopRequested() { return false; }

    // The mouse pointer in screen coordinates; false when it cannot be read.
    virtual bool GetCursorPos(CPoint& point) = 0;
    virtual void SetCursorPos(CPoint point) = 0;
    // A control's rectangle in screen coordinates.
    virtual CRect GetControlRect(ControlId id) = 0;
    // Repaints the window at once.
    virtual void UpdateWindow() = 0;
};

} // namespace orvelle
