// The window on a Wayland compositor, as the display thread opens it: the
// platform's own client of the compositor, with no other library's window
// between them. Internal to platform/.
#pragma once

#include "display_thread.h"

#include <string>

namespace wayland {

// How opening the window went.
enum class Outcome {
    open,         // the window is there: `backend` shows it
    unavailable,  // no compositor could be reached; `cause` says why, or is "" when nothing more is known
    failed,       // the compositor is there but gave no window; `cause` says why
};

struct WindowOpening {
    Outcome outcome = Outcome::unavailable;
    std::string cause;
};

// Opens the window titled `title` (its app_id too) on the compositor that
// WAYLAND_DISPLAY (as libwayland reads it) names, black, and waits until it
// shows; `displayName` names that display in the causes of failures. A
// compositor that offers no input seat is unavailable: no key could end the
// program, nor any click close its window.
WindowOpening openWindow(const std::string& title, const std::string& displayName);

// The operations of the window openWindow opened.
extern const display::Backend backend;

}  // namespace wayland
