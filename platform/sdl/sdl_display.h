// The display thread of the SDL2 platform: it owns every SDL call, the window,
// its refresh from the visible page and the keyboard. Internal to platform/.
#pragma once

#ifndef FOUNTAIN_PLATFORM_INTERNALS
#error "sdl_display.h is internal to platform/"
#endif

#include <string>

namespace sdl {

// Starts the display thread, which opens a window titled `title`, and waits
// until the window is open (returns "") or could not be opened (returns the
// cause; the thread has then ended and released SDL, or it parked after the
// display connection was lost).
std::string startDisplay(const std::string& title);

// Asks the display thread to close the window, release SDL and end, and
// waits for it, unless it parked for ever after the display connection was
// lost or it does not answer within a few seconds. Returns whether the
// thread ended normally, so that the process may run its exit handlers.
// Does nothing (and returns true) when no display thread was started.
bool stopDisplay();

}  // namespace sdl
