// A window that another program made, named on the command line (a
// screensaver daemon's window, or the root window): found on the X display
// before the program starts, then drawn into by the display thread through
// a connection of its own, with nothing asked of the window but its size,
// its exposures, whether it can be seen, and its end. Internal to
// platform/x11.
#pragma once

#include "command_line.h"

#include <X11/Xlib.h>

#include <string>

namespace x11 {

struct GivenWindow {
    Display* display = nullptr;  // null: no window was given
    ::Window window = 0;
};

// Connects to the X display and finds the window that `target` names (with
// --root: XSCREENSAVER_WINDOW's, else the root window), and asks the server
// for the window's structure and exposure events on this connection alone.
// When it cannot, reports the cause on stderr, naming `program`, and ends
// the process: with status 2 for a target that cannot be had (a Wayland
// desktop, an id of no window, an XSCREENSAVER_WINDOW that is not an id),
// with status 1 when there is no display to connect to.
void connectGivenWindow(const display::DrawingTarget& target, const std::string& program);

// The window found by connectGivenWindow; display null when none was.
GivenWindow givenWindow();

// What the given window's events since the last call asked for.
struct GivenWindowNews {
    bool resized = false;    // its size changed
    bool exposed = false;    // it lost what it showed
    bool destroyed = false;  // it is gone
};

// Waits up to `milliseconds` for an event on the given window's connection,
// then takes every event queued there, each also shown to `note` by its
// type (the picture's completions). About once a second it also asks the
// server whether the window and the screen can be seen.
GivenWindowNews waitForGivenWindow(int milliseconds, void (*note)(int eventType));

// Whether the given window can be seen, as far as its events and the last
// question to the server tell: mapped with every ancestor, not wholly
// covered by other windows, and on a screen that the X server has neither
// blanked for its own screen saver nor switched off to save power (DPMS).
bool givenWindowCanBeSeen();

// The given window's size now; false when it is gone.
bool givenWindowSize(int& width, int& height);

// Closes the connection (on the display thread, at the end of the program).
void disconnectGivenWindow();

}  // namespace x11
