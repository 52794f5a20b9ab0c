#include "TemplateControls.h"

#include "AppIcon.h"
#include "WxText.h"

#include <algorithm>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/gauge.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace orvelle {

const char* const kWidestStatus = "Reading line number 4294967295";

namespace {

// A label in a sunken frame. The toolkit's labels draw no frame of their own
// everywhere, so the frame is a plain window around the text; it carries the
// control's id and its text and never takes the focus.
class CSunkenLabel : public wxWindow {
public:
    CSunkenLabel(wxWindow* parent, wxWindowID id, const wxString& text) {
        // Created here rather than by the base constructor, so that the
        // toolkit already sees the focus overrides below.
        Create(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_SUNKEN);
        // Without auto-resizing, the text keeps the size that the handler below gives it, whatever
        // label is set later.
        m_text = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                  wxALIGN_LEFT | wxST_NO_AUTORESIZE);
        // Must follow the creation of m_text, because the SetLabel override writes to it.
        SetLabel(text);
        // Keeps the text two pixels in from the left and right and centred vertically: a client
        // area of 100 x 21 with 15-pixel characters puts it at (2, 3), 96 wide and 15 high. The
        // lower bounds of 0 cover a window smaller than its text, as during creation.
        Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
            const wxSize client = GetClientSize();
            const int height = m_text->GetCharHeight();
            m_text->SetSize(2, std::max((client.y - height) / 2, 0), std::max(client.x - 4, 0),
                            height);
            event.Skip();
        });
    }
    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }
    // SetLabelText shows an ampersand as it is instead of taking it as a shortcut mark. The plain
    // text is kept beside it, so that GetLabel returns exactly what was set.
    void SetLabel(const wxString& text) override {
        m_label = text;
        m_text->SetLabelText(text);
    }
    wxString GetLabel() const override { return m_label; }
    // The text is a window of its own on some toolkits.
    void Update() override {
        wxWindow::Update();
        m_text->Update();
    }

    // Room for the longest status in full: a label that is too narrow
    // breaks its text, and the part after the break is cut off.
    wxSize GetNeededSize() const {
        const wxSize border = GetWindowBorderSize();
        const int text = m_text->GetTextExtent(kWidestStatus).x;
        return {border.x + 4 + text + GetCharWidth(), border.y + m_text->GetCharHeight() + 2};
    }

private:
    wxStaticText* m_text;
    wxString m_label;
};

// An edit whose read-only state shows: on GTK a read-only entry keeps the
// white of an editable one, where Windows gives it the dialog's face.
class CTemplateEdit : public wxTextCtrl {
public:
    CTemplateEdit(wxWindow* parent, wxWindowID id, const wxString& text, long style)
        : wxTextCtrl(parent, id, text, wxDefaultPosition, wxDefaultSize, style) {
        ShowState(!(style & wxTE_READONLY), true);
    }
    // A read-only edit is still reached with Tab, so that its text can be
    // read and scrolled from the keyboard.
    bool AcceptsFocusFromKeyboard() const override { return wxControl::AcceptsFocusFromKeyboard(); }
    void SetEditable(bool editable) override {
        wxTextCtrl::SetEditable(editable);
        ShowState(editable, IsThisEnabled());
    }

protected:
    void DoEnable(bool enable) override {
        wxTextCtrl::DoEnable(enable);
        ShowState(IsEditable(), enable);
    }

private:
    // Read-only and enabled: the dialog's face. Disabled, the toolkit's own
    // disabled look, which differs from both. The toolkit's colour (rather
    // than a style sheet of this program's) holds when the text changes.
    void ShowState([[maybe_unused]] bool editable, [[maybe_unused]] bool enabled) {
#ifdef __WXGTK__
        SetBackgroundColour(editable || !enabled
                                ? wxNullColour
                                : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
#endif
    }
};

// The progress bar at the full height the template gives it: GTK's theme
// draws a thin line of a few pixels in whatever room the bar has.
class CProgressBar : public wxGauge {
public:
    CProgressBar(wxWindow* parent, wxWindowID id)
        : wxGauge(parent, id, 100, wxDefaultPosition, wxDefaultSize,
                  wxGA_HORIZONTAL | wxGA_SMOOTH | wxBORDER_NONE) {
#ifdef __WXGTK3__
        Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
            const int height = event.GetSize().y;
            if (height > 0 && height != m_styledHeight) {
                m_styledHeight = height;
                const wxString css = wxString::Format(
                    "progressbar trough, progressbar progress { min-height: %dpx; }"
                    " progressbar trough { border-radius: 0; }"
                    " progressbar progress { border-radius: 0; }",
                    height);
                GTKApplyCssStyle(css.utf8_str());
            }
            event.Skip();
        });
#endif
    }

private:
    int m_styledHeight = 0;
};

// Code that looks up the template's control 1 by id has to ask for wxID_OK, as the window no
// longer carries the 1.
wxWindowID ToWindowId(int id) {
    if (id == kNoId)
        return wxID_ANY;
    if (id == 1)
        return wxID_OK;
    return id;
}

// Digits-only edits take digits and editing keys; any other character is
// refused with a beep.
void FilterDigits(wxKeyEvent& event) {
    // Keys without a character, such as the arrows, give WXK_NONE here.
    const wxChar key = event.GetUnicodeKey();
    const bool command = event.GetModifiers() & (wxMOD_CONTROL | wxMOD_ALT | wxMOD_META);
    // Skip passes the key on to the edit, while returning without it swallows the key. Backspace,
    // Tab and Enter lie below WXK_SPACE; Delete lies above it and needs its own test. Combinations
    // with Ctrl, Alt or Meta pass too, so shortcuts keep working.
    if (key == WXK_NONE || key < WXK_SPACE || key == WXK_DELETE || command ||
        (key >= '0' && key <= '9')) {
        event.Skip();
        return;
    }
    wxBell();
}

wxWindow* CreateControl(wxDialog& dialog, const CControlTemplate& control) {
    const wxWindowID id = ToWindowId(control.id);
    const wxString text = ToWx(control.text);
    switch (control.kind) {
    case CControlKind::GroupBox:
        return new wxStaticBox(&dialog, id, text);
    case CControlKind::Label: {
        auto* label = new wxStaticText(&dialog, id, wxString(), wxDefaultPosition, wxDefaultSize,
                                       wxALIGN_LEFT | wxST_NO_AUTORESIZE);
        if (control.style & kNoPrefix)
            label->SetLabelText(text);
        else
            label->SetLabel(text);
        return label;
    }
    case CControlKind::SunkenLabel:
        return new CSunkenLabel(&dialog, id, text);
    case CControlKind::Edit: {
        long style = 0;
        if (control.style & kReadOnly)
            style |= wxTE_READONLY;
        if (control.style & kRightAligned)
            style |= wxTE_RIGHT;
        auto* edit = new CTemplateEdit(&dialog, id, text, style);
        if (control.style & kDigitsOnly)
            edit->Bind(wxEVT_CHAR, &FilterDigits);
        return edit;
    }
    case CControlKind::CheckBox:
        return new wxCheckBox(&dialog, id, text);
    case CControlKind::PushButton:
    case CControlKind::DefaultPushButton: {
        auto* button =
            new wxButton(&dialog, id, text, wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
        if (control.kind == CControlKind::DefaultPushButton)
            button->SetDefault();
        return button;
    }
    case CControlKind::ProgressBar:
        return new CProgressBar(&dialog, id);
    case CControlKind::Icon:
        return new CFramedPicture(&dialog, id, LoadAppBitmap());
    }
    return nullptr;
}

} // namespace

CFramedPicture::CFramedPicture(wxWindow* parent, wxWindowID id, const wxBitmap& picture)
    : m_picture(picture) {
    Create(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    // The wxPaintDC has to be made even if nothing were drawn: on Windows it is what marks the
    // area as painted, and without it paint events would keep coming.
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxPaintDC dc(this);
        const wxSize size = GetClientSize();
        // The dialog's background inside, a frame half way between the
        // background and the text: visible on any theme.
        const wxColour back = GetParent()->GetBackgroundColour();
        const wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
        // Each channel is the mean of the two colours: a background of 240 and a text of 0 give
        // 120.
        dc.SetPen(wxPen(wxColour((back.Red() + text.Red()) / 2, (back.Green() + text.Green()) / 2,
                                 (back.Blue() + text.Blue()) / 2)));
        dc.SetBrush(wxBrush(back));
        // One call does both jobs: the brush fills the inside and the pen draws the frame along
        // the edge.
        dc.DrawRectangle(0, 0, size.x, size.y);
        // With no valid picture just the empty frame is drawn. A picture larger than the window
        // gets a negative offset and is cut evenly on both sides.
        if (m_picture.IsOk())
            dc.DrawBitmap(m_picture, (size.x - m_picture.GetWidth()) / 2,
                          (size.y - m_picture.GetHeight()) / 2, true);
    });
}

// Two pixels on each side, one for the frame and one of space: a 32 x 32 picture asks for 36 x 36.
wxSize CFramedPicture::DoGetBestSize() const {
    return m_picture.GetSize() + wxSize(4, 4);
}

std::vector<CTemplateControl> CreateTemplateControls(wxDialog& dialog,
                                                     const CDialogTemplate& dialogTemplate) {
    std::vector<CTemplateControl> controls;
    controls.reserve(dialogTemplate.controls.size());
    // Each entry keeps the address of its template control, not a copy.
    for (const CControlTemplate& control : dialogTemplate.controls)
        controls.push_back({&control, CreateControl(dialog, control)});
    return controls;
}

wxSize GetNeededSize(const CTemplateControl& control) {
    wxWindow& window = *control.window;
    switch (control.control->kind) {
    // The title with its side borders and two characters of slack, and the height of the borders
    // alone. The controls inside are not counted; they are separate items of the layout.
    case CControlKind::GroupBox: {
        auto& box = static_cast<wxStaticBox&>(window);
        int top = 0, other = 0;
        box.GetBordersForSizer(&top, &other);
        const wxSize title = box.GetTextExtent(box.GetLabelText());
        return {title.x + 2 * other + window.GetCharWidth() * 2, top + other};
    }
    case CControlKind::SunkenLabel:
        return static_cast<CSunkenLabel&>(window).GetNeededSize();
    // Measured as a row of zeros, at least one: visibleChars of 4 measures "0000".
    // GetSizeFromTextSize then adds the edit's own borders, and the height is never below the
    // toolkit's best.
    case CControlKind::Edit: {
        auto& edit = static_cast<wxTextCtrl&>(window);
        const int chars = std::max(control.control->visibleChars, 1);
        const wxSize text = edit.GetTextExtent(wxString(wxT('0'), chars));
        const wxSize fitting = edit.GetSizeFromTextSize(text.x);
        return {fitting.x, std::max(fitting.y, edit.GetBestSize().y)};
    }
    case CControlKind::Label:
    case CControlKind::CheckBox:
    case CControlKind::PushButton:
    case CControlKind::DefaultPushButton:
    case CControlKind::ProgressBar:
    case CControlKind::Icon:
        break;
    }
    return window.GetBestSize();
}

void LayOutTemplateControls(wxDialog& dialog, const CDialogTemplate& dialogTemplate,
                            const std::vector<CTemplateControl>& controls) {
    std::vector<CLayoutItem> items;
    items.reserve(controls.size());
    // One set of margins serves the whole dialog: each side takes the largest value found over all
    // group boxes. Without a group box the defaults of CGroupMargins stay.
    CGroupMargins margins;
    for (const CTemplateControl& control : controls) {
        const wxSize needed = GetNeededSize(control);
        const bool isGroup = control.control->kind == CControlKind::GroupBox;
        items.push_back({control.control->rect, needed.x, needed.y, isGroup});
        if (isGroup) {
            int top = 0, other = 0;
            static_cast<wxStaticBox*>(control.window)->GetBordersForSizer(&top, &other);
            // A quarter of a line of space between border and content: with 16-pixel characters
            // and a top border of 15, the top margin is 19.
            const int gap = dialog.GetCharHeight() / 4;
            margins.top = std::max(margins.top, top + gap);
            margins.bottom = std::max(margins.bottom, other + gap);
            margins.side = std::max(margins.side, other + gap);
        }
    }
    const auto xToPixels = [&](int x) { return dialog.ConvertDialogToPixels(wxPoint(x, 0)).x; };
    const auto yToPixels = [&](int y) { return dialog.ConvertDialogToPixels(wxPoint(0, y)).y; };
    const CLayout layout = LayOutDialog(dialogTemplate.width, dialogTemplate.height, items,
                                        xToPixels, yToPixels, margins);
    // Items were added in the order of the controls, so rectangle i belongs to control i.
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const CPxRect& r = layout.rects[i];
        controls[i].window->SetSize(r.x, r.y, r.width, r.height);
    }
    dialog.SetClientSize(layout.clientWidth, layout.clientHeight);
}

} // namespace orvelle
