// The X connection and window under an SDL window, for the parts of the SDL
// platform that speak to the X server themselves. Internal to platform/sdl.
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

}  // namespace sdl
