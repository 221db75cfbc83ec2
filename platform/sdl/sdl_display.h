// The real platform's display: the display thread (display_thread.h) with
// the backend chosen as the window opens. Internal to platform/.
#pragma once

#include "display_thread.h"

#include <string>

namespace sdl {

// Starts the display thread, which opens a window titled `title` (see
// display::startDisplay): in the window another program made where the
// command line names one, else on the first display that can be reached,
// X11 through SDL or Wayland through the platform's own client.
display::DisplayStart startDisplay(const std::string& title, bool (*abandon)(), std::string& failure);

}  // namespace sdl
