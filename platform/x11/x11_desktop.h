// What the window looks up on its X desktop: the desktop's scale (Xft.dpi),
// the room the desktop leaves for windows, and whether its window manager
// offers a full-screen state. Internal to platform/x11.
#pragma once

#include <X11/Xlib.h>

namespace x11 {

// The whole scale the desktop states through Xft.dpi in the root's
// RESOURCE_MANAGER: dpi / 96 rounded down when that is 2 or more, otherwise
// (and without the resource, or with one that is not a number) 1.
int desktopScaleOf(Display* display);

// The part of `screen`'s root that the desktop leaves for windows: its work
// area where a window manager states one, else the whole screen.
void usableArea(Display* display, int screen, int& width, int& height);

// Whether a running window manager says it puts windows in its full-screen
// state: without one (none runs, or it does not say it has one) a request
// for it would change nothing, and the window must cover the screen by
// hand.
bool windowManagerDoesFullScreen(Display* display, int screen);

}  // namespace x11
