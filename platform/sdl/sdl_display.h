// The display thread of the SDL2 platform: it owns every SDL call, the window,
// its refresh from the visible page and the keyboard. Internal to platform/.
#pragma once

#include <string>

namespace sdl {

// How startDisplay ended.
enum class DisplayStart { open, failed, abandoned };

// Starts the display thread, which opens a window titled `title`, and waits
// until the window is open, or could not be opened (`failure` gets the
// cause; the thread has then ended and released SDL, or it parked after the
// display connection was lost), or `abandon` has answered true for a second
// while the window was still being made: a display server that froze, or
// died under SDL, can keep the thread from ever coming back, and the thread
// is then left to itself.
DisplayStart startDisplay(const std::string& title, bool (*abandon)(), std::string& failure);

// Asks the display thread to close the window, release SDL and end, and
// waits for it, unless it parked for ever after the display connection was
// lost or it does not answer within a few seconds. Returns whether the
// thread ended normally, so that the process may run its exit handlers.
// Does nothing (and returns true) when no display thread was started.
bool stopDisplay();

}  // namespace sdl
