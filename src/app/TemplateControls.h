// Builds the controls of a dialog template as toolkit windows and places
// them: positions and sizes come from the template's dialog units, converted
// with the dialog's own font, and grow where a control needs more room on this
// toolkit than the template gives it.
#pragma once

#include "DialogTemplates.h"

#include <vector>
#include <wx/bitmap.h>
#include <wx/dialog.h>

namespace orvelle {

// A picture (icon 134) centred in a thin frame. The frame is drawn here, as
// not every toolkit draws the border of its picture control.
class CFramedPicture : public wxWindow {
public:
    CFramedPicture(wxWindow* parent, wxWindowID id, const wxBitmap& picture);
    const wxBitmap& GetPicture() const noexcept { return m_picture; }
    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }

protected:
    wxSize DoGetBestSize() const override;

private:
    wxBitmap m_picture;
};

// The longest text a status control shows: the line count of a run in ten
// digits, the most its counter has.
extern const char* const kWidestStatus;

struct CTemplateControl {
    const CControlTemplate* control;
    wxWindow* window;
};

// Creates the controls in template order, which makes it the tab order. The
// template's id 1 (the OK command) becomes the toolkit's wxID_OK.
std::vector<CTemplateControl> CreateTemplateControls(wxDialog& dialog,
                                                     const CDialogTemplate& dialogTemplate);

// The pixels a control needs on this toolkit to show its content unclipped.
wxSize GetNeededSize(const CTemplateControl& control);

// Sizes the dialog's client area and places every control.
void LayOutTemplateControls(wxDialog& dialog, const CDialogTemplate& dialogTemplate,
                            const std::vector<CTemplateControl>& controls);

} // namespace orvelle
