// What the display thread learns from SDL's X connection as events are read
// from the server, before SDL's pump reaches them: the window manager's close
// request, the window's destruction and a change of the screen's size; and it
// keeps the pointer's motion and the focus changes and clicks that change
// nothing out of SDL's way. Internal to platform/sdl.
#pragma once

#include <X11/Xlib.h>

namespace sdl {

// Watches the events of `connection` for `window` from now on: each close
// request calls onCloseRequest and each destruction of the window calls
// onDestroyed, on the thread that reads the connection, as soon as Xlib
// reads the event, however many events are still to be dispatched before it.
// Pointer motion, the focus changes SDL passes over, pairs of focus changes
// that cancel out, and the clicks nothing acts on (of every button but the
// first, and the first's from the third of a run) are dropped as they are
// read.
void watchX11Window(Display* connection, Window window, void (*onCloseRequest)(), void (*onDestroyed)());

// Whether the root window of the watched window was configured (RANDR
// resized the screen, say) since the last call; false when no watch runs.
bool screenConfiguredSinceAsked();

// Whether a close request reached SDL's pump that the watch already reported
// (counts it off); false when no watch runs.
bool closeRequestAlreadySeen();

// Throws away the events Xlib holds for SDL's pump, when nothing but the end
// of the program is left to do. Does nothing when no watch runs.
void dropPendingX11Events();

// Stops watching (before the connection closes).
void stopWatchingX11();

}  // namespace sdl
