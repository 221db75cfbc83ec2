// The Wayland seat probe: one connection of its own, one round trip to list
// the globals, and no window.
#include "wayland_probe.h"

#include <wayland-client.h>

#include <cstdlib>
#include <cstring>

namespace sdl {

namespace {

void noteGlobal(void* data, wl_registry* /*registry*/, uint32_t /*name*/, const char* interface, uint32_t /*version*/) {
    if (std::strcmp(interface, wl_seat_interface.name) == 0) {
        *static_cast<bool*>(data) = true;
    }
}

void noteGlobalGone(void* /*data*/, wl_registry* /*registry*/, uint32_t /*name*/) {}

const wl_registry_listener registryListener = {noteGlobal, noteGlobalGone};

}  // namespace

WaylandSeat probeWaylandSeat() {
    if (std::getenv("WAYLAND_SOCKET") != nullptr) {
        return WaylandSeat::unknown;
    }
    wl_display* const display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return WaylandSeat::unknown;
    }
    bool seat = false;
    WaylandSeat result = WaylandSeat::unknown;
    wl_registry* const registry = wl_display_get_registry(display);
    if (registry != nullptr) {
        wl_registry_add_listener(registry, &registryListener, &seat);
        if (wl_display_roundtrip(display) >= 0) {
            result = seat ? WaylandSeat::present : WaylandSeat::missing;
        }
        wl_registry_destroy(registry);
    }
    wl_display_disconnect(display);
    return result;
}

}  // namespace sdl
