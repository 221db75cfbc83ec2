// A look at a Wayland display before SDL is asked to open it: SDL's Wayland
// driver ends the process with a segmentation fault on a compositor that
// offers no input seat (a headless one), so such a display must not be
// handed to it. Internal to platform/sdl.
#pragma once

namespace sdl {

enum class WaylandSeat {
    unknown,  // the display cannot be reached, or only through WAYLAND_SOCKET, which one connection uses up
    present,
    missing,
};

// Connects to the display that SDL would open (WAYLAND_DISPLAY in
// XDG_RUNTIME_DIR, wayland-0 without it) and asks which globals it offers.
WaylandSeat probeWaylandSeat();

}  // namespace sdl
