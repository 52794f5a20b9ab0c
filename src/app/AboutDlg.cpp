/*
 * Builds the whole About box in its constructor from the shared dialog template: controls are
 * created first, then placed, so new texts or controls belong in the template.
 */
#include "AboutDlg.h"

#include "AppIcon.h"
#include "TemplateControls.h"
#include "WxText.h"

namespace orvelle {

CAboutDlg::CAboutDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, ToWx(kAboutDialogTemplate.caption), wxDefaultPosition,
               wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
    const std::vector<CTemplateControl> controls =
        CreateTemplateControls(*this, kAboutDialogTemplate);
    LayOutTemplateControls(*this, kAboutDialogTemplate, controls);
    SetIcons(LoadAppIcons());
    // Centred over its owner, the main dialog.
    CentreOnParent(wxBOTH);
}

} // namespace orvelle
