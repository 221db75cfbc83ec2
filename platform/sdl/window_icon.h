// The icon a program's window carries, for task bars and window switchers
// that do not look the window up in the desktop entries. Internal to
// platform/sdl, and to the sources the build generates for each program.
#pragma once

#include <cstdint>

struct SDL_Window;

namespace sdl {

// A square picture, row by row, one 0xAARRGGBB word a pixel; none when its
// width is 0.
struct WindowIcon {
    unsigned width;
    unsigned height;
    const std::uint32_t* pixels;
};

// Defined by what the executable links: each program's icon, generated at
// build time from the picture its desktop entry names (packaging/), or
// noWindowIcon's empty one (platform_sdl_no_icon).
extern const WindowIcon programWindowIcon;

// Gives `window` programWindowIcon, if there is one (on X11, _NET_WM_ICON).
void showWindowIcon(SDL_Window* window);

}  // namespace sdl
