// What the SDL platform asks of SDL's Wayland driver beyond its defaults, and
// how it sees that the driver's connection to the compositor failed, which
// SDL itself does not report. Internal to platform/sdl.
#pragma once

#include <SDL.h>

#include <string>

namespace sdl {

// Sets the hints under which SDL's Wayland driver makes a window of a fixed
// size that every compositor shows, and holds Mesa's software renderer to a
// few threads; before SDL's video starts.
void prepareWaylandWindows();

// What a connection that the compositor closed counts as.
enum class CompositorGone { failure, closeRequest };

// "" while the Wayland connection under `window` is sound (or the window is
// not on Wayland, or the compositor closed it and `gone` says that is a
// close request); otherwise the cause of its failure, naming the display.
std::string waylandConnectionFailure(SDL_Window* window, const std::string& displayName, CompositorGone gone);

}  // namespace sdl
