#include "PaintNow.h"

#include <wx/toplevel.h>
#include <wx/window.h>

#ifdef __WXGTK3__
#include <gtk/gtk.h>
#endif

namespace orvelle {

void PaintNow(std::span<wxWindow* const> controls) {
    if (controls.empty())
        return;
#ifdef __WXGTK3__
    // The toolkit lays out what changed size (a longer text, the filled part
    // of a progress bar) only just before it paints from the event loop; the
    // layout is done here instead, so that the paint below shows the change.
    if (wxWindow* top = wxGetTopLevelParent(controls.front());
        top != nullptr && top->GetHandle() != nullptr && top->IsShownOnScreen())
        gtk_container_check_resize(GTK_CONTAINER(top->GetHandle()));
#endif
    // Each control: on some toolkits a control is a window of its own, which
    // the paint of its parent leaves out.
    for (wxWindow* control : controls)
        control->Update();
}

void ShowStateChangesAtOnce() {
#ifdef __WXGTK3__
    if (GtkSettings* settings = gtk_settings_get_default())
        g_object_set(settings, "gtk-enable-animations", FALSE, nullptr);
#endif
}

} // namespace orvelle
