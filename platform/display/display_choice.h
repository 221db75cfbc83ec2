// The choice of the backend as the window opens, once: the window another
// program made where the command line names one, else the first display
// that can be reached (X11, then Wayland) or those SDL_VIDEODRIVER names;
// and the wording of a failure to open the window, which tells the user
// what to do. Internal to platform/.
#pragma once

#include "display_thread.h"

#include <string>

namespace display {

// Opens the window titled `title` through the backend chosen (an OpenWindow
// for startDisplay).
Opening openChosenDisplay(const std::string& title);

}  // namespace display
