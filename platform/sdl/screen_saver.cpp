// The screensaver policy of the window, through SDL's own switch: SDL turns
// it into a D-Bus inhibit, an X screen saver suspend or a Wayland idle
// inhibitor, whichever the desktop offers; the X suspend is lifted here too.
#include "screen_saver.h"

#include "x11_desktop.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace sdl {

namespace {

// Whether the environment asked SDL to hold the screensaver off throughout.
bool heldOffThroughout() { return !SDL_GetHintBoolean(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, SDL_TRUE); }

}  // namespace

void letScreenSaverRun() {
    // At the default priority, below the environment's.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
}

void followScreenSaverPolicy(SDL_Window* window, bool fullScreen) {
    if (fullScreen || heldOffThroughout()) {
        SDL_DisableScreenSaver();
        return;
    }
    SDL_EnableScreenSaver();
    // Once SDL has tried the session bus, it lifts its hold there alone: a
    // hold it had to make through the X server instead (no session offering
    // org.freedesktop.ScreenSaver, as under a plain window manager) would
    // last until the program ends. The suspension is the connection's own,
    // on or off, so lifting it here too changes nothing where there was none.
    const X11Window x = x11WindowOf(window);
    int event = 0, error = 0, major = 0, minor = 0;
    if (x.display != nullptr && XScreenSaverQueryExtension(x.display, &event, &error) &&
        XScreenSaverQueryVersion(x.display, &major, &minor) && (major > 1 || (major == 1 && minor >= 1))) {
        XScreenSaverSuspend(x.display, False);
        XFlush(x.display);
    }
}

}  // namespace sdl
