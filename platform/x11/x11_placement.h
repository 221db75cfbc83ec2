// Where the window sits on its X screen, for covering the screen by hand
// where no window manager offers a full-screen state: the screen's size as
// the server has it now (RANDR may have resized it), and where the window's
// drawable area is and goes, whatever frame a window manager put around it
// (one that states no frame extents, as twm, moves the frame to the place a
// window asks for, not the window). Internal to platform/x11.
#pragma once

#include <X11/Xlib.h>

namespace x11 {

// The size of the root of `window`'s screen now; false when the window is
// gone.
bool screenSizeNow(Display* display, ::Window window, int& width, int& height);

// Where the drawable area of `window` is on its screen now; false when the
// window is gone.
bool windowOrigin(Display* display, ::Window window, int& x, int& y);

// Moves `window` so that its drawable area's top left corner goes to (x, y)
// on its screen.
void placeWindow(Display* display, ::Window window, int x, int y);

}  // namespace x11
