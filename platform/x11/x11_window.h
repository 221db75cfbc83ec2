// The window on an X display, as the display thread opens it: the
// platform's own Xlib client, with the keys through XKB (the key table of
// xkb_keys.h), or the window another program made (given_window.h).
// Internal to platform/.
#pragma once

#include "display_thread.h"

#include <string>

namespace x11 {

// How opening the window went.
enum class Outcome {
    open,         // the window is there: `backend` shows it
    unavailable,  // no X display could be reached (DISPLAY unset, or refused)
    failed,       // the X display is there but gave no window; `cause` says why
};

struct WindowOpening {
    Outcome outcome = Outcome::unavailable;
    std::string cause;
};

// Opens the window titled `title` (its class too) on the X screen DISPLAY
// names, 640x480 at the desktop's scale, centred and fixed in size, black,
// and maps it without waiting for the window manager.
WindowOpening openWindow(const std::string& title);

// The operations of the window openWindow opened.
extern const display::Backend backend;

// Opens the picture in the window connectGivenWindow found, whose backend
// the opening names.
display::Opening openGivenWindow();

}  // namespace x11
