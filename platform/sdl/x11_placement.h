// Where an SDL window sits on its X screen, for covering the screen by hand
// where no window manager offers a full-screen state: the screen's size as
// the server has it now (SDL's own note of it is not kept up to date when
// RANDR resizes the screen under no window manager), and where the window's
// drawable area is and goes, whatever frame a window manager put around it
// (one that states no frame extents, as twm, moves the frame to the place a
// window asks for, not the window). Internal to platform/sdl.
#pragma once

#include <SDL.h>

namespace sdl {

// The size of the X screen of `window` now; false on any other driver.
bool x11ScreenSize(SDL_Window* window, int& width, int& height);

// Where the drawable area of `window` is on its X screen now; false on any
// other driver.
bool x11WindowOrigin(SDL_Window* window, int& x, int& y);

// Moves `window` so that its drawable area's top left corner goes to (x, y)
// on its X screen; through SDL on any other driver.
void x11PlaceWindow(SDL_Window* window, int x, int y);

}  // namespace sdl
