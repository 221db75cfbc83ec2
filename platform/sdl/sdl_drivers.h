// The choice of the display, and the wording of a failure to open the window:
// SDL's own messages name its drivers, not what the user can do about them.
// Internal to platform/sdl.
#pragma once

#include <string>

namespace sdl {

// Whether SDL is to try the real drivers (X11, then Wayland): true unless the
// environment names drivers in SDL_VIDEODRIVER. Without a display SDL would
// otherwise fall back to an invisible window.
bool realDriversWanted();

// Which display opened.
enum class VideoKind {
    sdl,      // SDL's video runs (X11): the window is SDL's to make
    wayland,  // the Wayland backend's window titled `title` is open
    none,     // none: `failure` says why
};

struct VideoOpening {
    VideoKind kind = VideoKind::none;
    std::string failure;
};

// Opens the first candidate display that is there, one at a time: SDL's
// video on X11, then the Wayland window where its socket can be found and it
// offers an input seat, or the drivers SDL_VIDEODRIVER names ("wayland" the
// platform's own; not SDL's dummy, evdev and offscreen drivers, which show no
// window). `prepare` runs before each start of SDL's video.
VideoOpening openVideo(bool realDrivers, const std::string& title, void (*prepare)());

// The Wayland display the platform opens, as the user would name it.
std::string waylandDisplayName();

// A cause that tells the user what to do, where SDL only says that the
// drivers asked for are not available (SDL's error is the starting point).
// `waylandCause` says why Wayland was not tried, if it was left out. A
// display that could not be reached for lack of file descriptors or memory
// says so.
std::string describeFailure(bool realDrivers, const std::string& waylandCause);

}  // namespace sdl
