// Driving the real dialog in the test process: the test body runs inside the
// dialog's modal loop, input goes through the X server as a user's would, and
// modal boxes are recorded and answered instead of waiting for a person.
#pragma once

#include "MainDialog.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

namespace orvelle::test {

// The controls that a run disables, as the user sees them, in the order
// in which it disables them.
constexpr ControlId kInputControls[] = {
    ControlId::Start,      ControlId::AllSites,  ControlId::NoDateFilter, ControlId::FromDay,
    ControlId::ToDay,      ControlId::FromMonth, ControlId::ToMonth,      ControlId::FromYear,
    ControlId::ToYear,     ControlId::Open,      ControlId::Save,         ControlId::Site,
    ControlId::SaveNames,  ControlId::LogPath,   ControlId::ReportPath,   ControlId::Close,
    ControlId::ViewReport,
};

using namespace std::chrono_literals;

// One modal box that was about to be shown.
struct CModalRecord {
    bool isFilePicker = false;
    bool isMessage = false;
    bool isQuestion = false; // a message box with Yes and No
    wxString text;           // the message of a message box
    wxString caption;
    wxPoint pointer; // where the mouse pointer was when the box came up
};

// Records every modal dialog but the main dialog and answers it at once
// without showing it:
// message boxes with OK, or with `m_yesNoAnswer` when they ask a question;
// other dialogs through `m_respond` (Cancel when it is not set).
class CModalRecorder : public wxModalDialogHook {
public:
    CModalRecorder() { Register(); }
    ~CModalRecorder() override { Unregister(); }

    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}

    std::vector<wxString> Messages() const;

    std::vector<CModalRecord> m_records;
    int m_yesNoAnswer = wxID_NO;
    std::function<int(wxDialog&)> m_respond;
};

// Handles pending events and idle work once.
void Pump();
// Pumps until `done` is true; false after `timeout`.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s);
// Pumps for a while.
void Settle(std::chrono::milliseconds duration = 50ms);

// Runs `body` inside the modal loop of `dialog` once the dialog is on screen,
// and returns when the dialog has ended (the body's end closes it if it is
// still open).
void RunModal(wxDialog& dialog, const std::function<void()>& body);

wxPoint CentreOf(const wxWindow& window);
// Mouse and keyboard through the X server, each followed by the handling of
// the events it caused.
void MovePointer(const wxPoint& point);
void Click(const wxWindow& window);
void ClickAt(const wxPoint& point, int button = 1);
// Gives the keyboard focus to a control of a shown dialog.
void Focus(wxWindow& control);
void TypeText(wxWindow& control, const std::string& text);
void PressKey(const std::string& keysym);

// Calls `action` once from the event loop after `delay`.
class COneShot : public wxTimer {
public:
    explicit COneShot(std::function<void()> action) : m_action(std::move(action)) {}
    void Notify() override { m_action(); }

private:
    std::function<void()> m_action;
};

// The program file's name without extension, as the message boxes show it.
wxString ProgramName();

// What the X server shows of a window's rectangle, pixel by pixel. It is read
// through the program's own connection, after everything the program has
// sent, and handles no event.
struct CScreenArea {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // row by row
    friend bool operator==(const CScreenArea&, const CScreenArea&) = default;
    std::uint32_t At(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};
CScreenArea CaptureScreen(const wxWindow& window);
// Writes a capture as a PNG file, to look at when a test fails.
void SaveCapture(const CScreenArea& area, const std::string& path);

} // namespace orvelle::test
