/*
 * Drives a wxWidgets dialog from inside its own modal loop and answers the modal boxes that come
 * up meanwhile. RunModal queues the test body and then blocks in ShowModal, so the body runs as an
 * event of that loop, on the same thread as the dialog. Input therefore takes two steps: X11()
 * sends it to the server, then Settle or WaitUntil calls Pump until the resulting events have been
 * handled. CModalRecorder steps in before a box is shown, and the capture functions read back what
 * is on the screen.
 */
#include "AppTestSupport.h"

#include "X11Session.h"

#include <thread>
#include <unistd.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/msgdlg.h>
#include <wx/toplevel.h>
#include <wx/utils.h>
// After the toolkit, whose names the X headers would shadow.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orvelle::test {

// wxWidgets calls this before a modal dialog is shown: wxID_NONE lets it appear, and any other
// value becomes the result of ShowModal without a window.
int CModalRecorder::Enter(wxDialog* dialog) {
    if (dynamic_cast<CMainDialog*>(dialog) != nullptr)
        return wxID_NONE; // the dialog under test runs as it is
    CModalRecord record;
    record.isFilePicker = dynamic_cast<wxFileDialog*>(dialog) != nullptr;
    record.caption = dialog->GetTitle();
    record.pointer = wxGetMousePosition();
    if (auto* box = dynamic_cast<wxMessageDialog*>(dialog); box != nullptr) {
        record.isMessage = true;
        record.isQuestion = (box->GetMessageDialogStyle() & wxYES_NO) != 0;
        record.text = box->GetMessage();
        record.caption = box->GetTitle();
    }
    // Stored before m_respond runs, so a response already finds its own box in m_records.
    m_records.push_back(record);
    if (record.isMessage)
        return record.isQuestion ? m_yesNoAnswer : wxID_OK;
    return m_respond ? m_respond(*dialog) : wxID_CANCEL;
}

std::vector<wxString> CModalRecorder::Messages() const {
    std::vector<wxString> messages;
    for (const CModalRecord& record : m_records)
        if (record.isMessage)
            messages.push_back(record.text);
    return messages;
}

void Pump() {
    // No loop is active before ShowModal or after it; pending events and idle work are still
    // handled then.
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (loop != nullptr)
        loop->YieldFor(wxEVT_CATEGORY_ALL);
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // The deadline is tested only after `done` has failed, so a zero timeout still gets one
        // check and the last pump is always followed by another.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        Pump();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

void Settle(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        Pump();
        std::this_thread::sleep_for(1ms);
    }
}

void RunModal(wxDialog& dialog, const std::function<void()>& body) {
    // Queued first because ShowModal returns only when the dialog has ended. The body is copied
    // into the event; the dialog is held by reference and outlives it.
    dialog.CallAfter([&dialog, body] {
        WaitUntil([&] { return dialog.IsShownOnScreen(); });
        Settle(100ms); // the window is mapped and placed
        body();
        // The body may have ended the dialog already, and EndModal is valid only while it is
        // modal.
        if (dialog.IsModal())
            dialog.EndModal(wxID_CANCEL);
    });
    dialog.ShowModal();
}

wxPoint CentreOf(const wxWindow& window) {
    const wxRect rect = window.GetScreenRect();
    return {rect.x + rect.width / 2, rect.y + rect.height / 2};
}

void MovePointer(const wxPoint& point) {
    X11().MovePointer(point.x, point.y);
    WaitUntil([&] { return wxGetMousePosition() == point; }, 2s);
    Settle(20ms);
}

void ClickAt(const wxPoint& point, int button) {
    MovePointer(point);
    X11().Click(button);
    Settle(50ms);
}

void Click(const wxWindow& window) {
    ClickAt(CentreOf(window));
}

void Focus(wxWindow& control) {
    auto* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(&control));
    // Keys go to the X window that has the focus, so the top-level window gets it before the
    // control does.
    if (const unsigned long window =
            X11().WaitForWindow(getpid(), top->GetTitle().utf8_string(), 2s);
        window != 0)
        X11().Focus(window);
    Settle(20ms);
    control.SetFocus();
    WaitUntil([&] { return wxWindow::FindFocus() == &control; }, 2s);
}

void TypeText(wxWindow& control, const std::string& text) {
    Focus(control);
    X11().Type(text);
    Settle(50ms);
}

void PressKey(const std::string& keysym) {
    X11().PressKey(keysym);
    Settle(50ms);
}

wxString ProgramName() {
    wxString name;
    wxFileName::SplitPath(wxTheApp->argv[0], nullptr, &name, nullptr);
    return name;
}

CScreenArea CaptureScreen(const wxWindow& window) {
    CScreenArea area;
    Display* display = wxGetX11Display();
    const wxRect rect = window.GetScreenRect();
    XImage* image = XGetImage(display, DefaultRootWindow(display), rect.x, rect.y,
                              static_cast<unsigned>(rect.width), static_cast<unsigned>(rect.height),
                              AllPlanes, ZPixmap);
    if (image == nullptr)
        return area;
    area.width = rect.width;
    area.height = rect.height;
    area.pixels.reserve(static_cast<std::size_t>(rect.width) *
                        static_cast<std::size_t>(rect.height));
    // The mask keeps the low 24 bits, so 0xFF102030 and 0x00102030 compare equal.
    for (int y = 0; y < rect.height; ++y)
        for (int x = 0; x < rect.width; ++x)
            area.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
    XDestroyImage(image);
    return area;
}

void SaveCapture(const CScreenArea& area, const std::string& path) {
    wxImage image(area.width, area.height);
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
            const std::uint32_t pixel = area.At(x, y);
            image.SetRGB(x, y, (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
        }
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxInitAllImageHandlers();
    image.SaveFile(path, wxBITMAP_TYPE_PNG);
}

} // namespace orvelle::test
