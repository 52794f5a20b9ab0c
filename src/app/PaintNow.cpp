#include "PaintNow.h"

#include <wx/toplevel.h>
#include <wx/window.h>

#ifdef __WXGTK3__
#include <gtk/gtk.h>
#endif
#ifdef __WXMSW__
#include <wx/msw/wrapwin.h>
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
#ifdef __WXMSW__
    // Under Wine what a thread paints stays in a buffer of the process until
    // the thread next waits for a message, or paints again a while later; a
    // busy run does neither for long. A wait of no time hands it over. The
    // wait neither takes nor handles any message, and on Windows itself it
    // returns at once.
    MsgWaitForMultipleObjectsEx(0, nullptr, 0, 0, 0);
#endif
}

void ShowStateChangesAtOnce() {
#ifdef __WXGTK3__
    if (GtkSettings* settings = gtk_settings_get_default())
        g_object_set(settings, "gtk-enable-animations", FALSE, nullptr);
#endif
}

} // namespace orvelle
