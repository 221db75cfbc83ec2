// A picture target for an X window whose pixels SDL's window surface cannot
// hold (a screen of depth 30, ten bits a channel): a surface of SDL in the
// window's own pixel format, put into the window with Xlib. Internal to
// platform/sdl.
#pragma once

#include <SDL.h>
#include <X11/Xlib.h>

#include <string>

namespace sdl {

struct X11Image;

// Makes the target for the window's visual and `width` x `height` pixels;
// null with `failure` set when the visual has too few colours (depth 8) or
// no surface can be made.
X11Image* openX11Image(SDL_Window* window, int width, int height, std::string& failure);

// The same for the X window `window` of `display` (a window another program
// made), of whatever true-colour depth: its pixels of 16 or 32 bits.
X11Image* openX11ImageIn(Display* display, ::Window window, int width, int height, std::string& failure);

// The surface that the picture is drawn into, in the visual's format.
SDL_Surface* x11ImageSurface(X11Image* image);

// Puts rows [first, first + count) of the surface into the window.
void putX11Image(X11Image* image, int first, int count);

// Frees the target (before the window is destroyed); null does nothing.
void closeX11Image(X11Image* image);

}  // namespace sdl
