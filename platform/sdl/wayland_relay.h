// A relay between SDL's Wayland driver and the compositor that keeps the
// driver from meeting the keyboard states it crashes on: SDL 2.26's handlers
// read the keyboard's XKB state before the compositor has given it a keymap
// (a modifiers event first), and a virtual keyboard's layout before any
// modifiers event (a key already down when the keyboard appears). The relay
// passes every message on unchanged, with its descriptors, except that it
// drops a keyboard's modifiers events until its keymap has come, and follows
// each keymap with an empty modifiers event of the first layout, which the
// compositor's own next one overrides. Internal to platform/sdl.
#pragma once

#include <string>

namespace sdl {

// Connects to the Wayland display SDL would open and starts relaying on a
// thread of its own; SDL then opens the relay's end, named in WAYLAND_SOCKET.
// Returns "" or why it could not (SDL then connects on its own).
std::string startWaylandRelay();

// After SDL has closed its connection (or never took it): waits for the
// relay to end, takes WAYLAND_SOCKET back if SDL left it, and frees what the
// relay held.
void stopWaylandRelay();

}  // namespace sdl
