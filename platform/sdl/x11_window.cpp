// The look-up of an SDL window's X connection and window, in one place.
#include "x11_window.h"

#include <SDL_syswm.h>

namespace sdl {

X11Window x11WindowOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return {};
    }
    return {info.info.x11.display, info.info.x11.window};
}

}  // namespace sdl
