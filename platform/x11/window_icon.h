// The icon a program's window carries, for task bars and window switchers
// that do not look the window up in the desktop entries. Internal to
// platform/x11, and to the sources the build generates for each program.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>

namespace x11 {

// A square picture, row by row, one 0xAARRGGBB word a pixel; none when its
// width is 0.
struct WindowIcon {
    unsigned width;
    unsigned height;
    const std::uint32_t* pixels;
};

// Defined by what the executable links: each program's icon, generated at
// build time from the picture its desktop entry names (packaging/), or
// no_window_icon.cpp's empty one (platform_real_no_icon).
extern const WindowIcon programWindowIcon;

// Gives `window` programWindowIcon as its _NET_WM_ICON, if there is one.
void showWindowIcon(Display* display, ::Window window);

}  // namespace x11
