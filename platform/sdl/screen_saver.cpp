// The screensaver policy of the window, through SDL's own switch: SDL turns
// it into a D-Bus inhibit, an X screen saver suspend or a Wayland idle
// inhibitor, whichever the desktop offers.
#include "screen_saver.h"

#include <SDL.h>

namespace sdl {

namespace {

// Whether the environment asked SDL to hold the screensaver off throughout.
bool heldOffThroughout() { return !SDL_GetHintBoolean(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, SDL_TRUE); }

}  // namespace

void letScreenSaverRun() {
    // At the default priority, below the environment's.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
}

void followScreenSaverPolicy(bool fullScreen) {
    if (fullScreen || heldOffThroughout()) {
        SDL_DisableScreenSaver();
    } else {
        SDL_EnableScreenSaver();
    }
}

}  // namespace sdl
