// Painting outside the event loop. A run writes its report and frees its
// statistics inside the Start command without handling any event, yet what
// it shows must reach the screen when it happens.
#pragma once

#include <span>

class wxWindow;

namespace orvelle {

// Paints what has changed in the given controls of one shown window before
// returning, without handling any event.
void PaintNow(std::span<wxWindow* const> controls);

// A control that is enabled, disabled or checked shows its new state the next
// time it is painted, rather than fading into it through an animation that
// only the event loop plays. For the whole program; the main dialog asks for it.
void ShowStateChangesAtOnce();

} // namespace orvelle
