/*
 * Turns the compiled-in XPM picture into a bitmap and derives both icon sizes from it, so no image
 * file is read at run time.
 */
#include "AppIcon.h"

#include <wx/icon.h>
#include <wx/image.h>

namespace orvelle {

namespace {
#include "res/Icon134.xpm"
} // namespace

wxBitmap LoadAppBitmap() {
    return wxBitmap(icon134_xpm);
}

wxIconBundle LoadAppIcons() {
    wxIconBundle icons;
    const wxBitmap large = LoadAppBitmap();
    wxIcon largeIcon;
    largeIcon.CopyFromBitmap(large);
    icons.AddIcon(largeIcon);
    // Scaling goes through wxImage, which offers the high-quality filter.
    const wxImage small = large.ConvertToImage().Scale(16, 16, wxIMAGE_QUALITY_HIGH);
    wxIcon smallIcon;
    smallIcon.CopyFromBitmap(wxBitmap(small));
    icons.AddIcon(smallIcon);
    return icons;
}

} // namespace orvelle
