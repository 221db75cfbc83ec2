// SDL's Wayland driver as the SDL platform uses it: its hints, and a look at
// its connection.
#include "wayland_window.h"

#include <SDL_syswm.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sdl {

void prepareWaylandWindows() {
    // The window goes through libdecor even where the compositor draws the
    // title bar (libdecor then asks it to): only that path states the fixed
    // size (least = largest = 640x480) before the window first shows, which
    // a tiling compositor needs to float it and a desktop to offer no
    // maximise button, and keeps that size through every configure but full
    // screen. SDL's own path sends no size limits when it shows the window,
    // takes a tiled or maximised size as the window's fixed size for good,
    // and on a compositor that asks for client-side decorations destroys the
    // window's toplevel to switch to libdecor without making it again, when
    // the window was made hidden. The environment's setting still wins.
    SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_PREFER_LIBDECOR, "1");
    // Without a GPU the window's renderer is Mesa's software GL (llvmpipe),
    // which starts a thread for every processor and reserves address space
    // for each: 33 threads and a 2.6 GB peak on 15 processors, for a picture
    // that needs a fraction of one at 640x480 and keeps 60 frames a second
    // full screen at 1280x800 on one. Four keep most of what more give at
    // 4K; a GPU's driver reads no such setting, nor does the user's own
    // setting change here.
    setenv("LP_NUM_THREADS", "4", 0);
}

std::string waylandConnectionFailure(SDL_Window* window, const std::string& displayName, CompositorGone gone) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND ||
        info.info.wl.display == nullptr) {
        return std::string();
    }
    // libwayland keeps the first fault of a connection (a request it could
    // not send, such as one whose descriptor it could not duplicate); every
    // request after it is dropped, and SDL goes on as if the window were
    // there.
    const int error = wl_display_get_error(info.info.wl.display);
    // Once the window shows, the compositor going away ends the program as
    // its close request does (SDL reports it so at the next pump).
    const bool closed = error == EPIPE || error == ECONNRESET;
    if (error == 0 || (closed && gone == CompositorGone::closeRequest)) {
        return std::string();
    }
    return "the connection to the Wayland display \"" + displayName + "\" failed: " + std::strerror(error);
}

}  // namespace sdl
