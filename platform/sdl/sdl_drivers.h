// The choice of SDL's video driver, and the wording of a failure to open the
// window: SDL's own messages name its drivers, not what the user can do about
// them. Internal to platform/sdl.
#pragma once

#include <string>

namespace sdl {

// Whether SDL is to try the real drivers (X11, then Wayland): true unless the
// environment names drivers in SDL_VIDEODRIVER. Without a display SDL would
// otherwise fall back to an invisible window.
bool realDriversWanted();

// Opens SDL's video on the first candidate driver that is there, one at a
// time: X11, then Wayland where its socket can be found and it offers an
// input seat, or those SDL_VIDEODRIVER names (but not SDL's dummy, evdev and
// offscreen drivers, which show no window). Returns "" or the cause of the
// failure.
std::string openVideo(bool realDrivers);

// The Wayland display SDL would open, as the user would name it.
std::string waylandDisplayName();

// A cause that tells the user what to do, where SDL only says that the
// drivers asked for are not available (SDL's error is the starting point).
// `waylandCause` says why Wayland was not tried, if it was left out. A
// display that could not be reached for lack of file descriptors or memory
// says so.
std::string describeFailure(bool realDrivers, const std::string& waylandCause);

}  // namespace sdl
