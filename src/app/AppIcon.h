// Icon 134: the program's picture, 32 x 32 pixels with a transparent
// background. It is the window icon and the picture of the About box.
#pragma once

#include <wx/bitmap.h>
#include <wx/iconbndl.h>

namespace orvelle {

wxBitmap LoadAppBitmap();
// The picture at 32 x 32 and scaled down to 16 x 16, as large and small icon.
wxIconBundle LoadAppIcons();

} // namespace orvelle
