// The About box (template 100): icon 134, the name and version of the
// program, a notice line and OK. OK, Escape and the close box end it.
#pragma once

#include <wx/dialog.h>

namespace orvelle {

class CAboutDlg : public wxDialog {
public:
    explicit CAboutDlg(wxWindow* parent);
};

} // namespace orvelle
