// What the SDL platform looks up on an X desktop itself: the X connection and
// window under an SDL window, the desktop's scale, and whether its window
// manager offers a full-screen state. Internal to platform/sdl.
#pragma once

#include <SDL.h>
#include <X11/Xlib.h>

namespace sdl {

struct X11Window {
    Display* display = nullptr;
    ::Window window = 0;
};

// The X connection and window of `window`; both null when SDL runs it on
// another driver (or cannot say).
X11Window x11WindowOf(SDL_Window* window);

// On an X display whose desktop states a scale of 2 or more (Xft.dpi of 192
// or more), makes the still hidden `window` that many times 640x480 pixels,
// centred, as far as the display holds it; elsewhere does nothing.
void applyX11DesktopScale(SDL_Window* window);

// Whether `window` is on an X display whose window manager offers no
// full-screen state (none runs, or it does not say it has one): a request for
// it would change nothing there, and the window must cover the screen by
// hand. False on any other driver.
bool x11FullScreenByHand(SDL_Window* window);

}  // namespace sdl
