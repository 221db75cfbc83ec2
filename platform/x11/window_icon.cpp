// The program's icon on its window, as _NET_WM_ICON: the width, the height,
// then the pixels, each item a CARDINAL of 32 bits, which Xlib takes as a
// long apiece. Wayland has no such property (the compositor finds the icon
// through the desktop entry that the app_id names).
#include "window_icon.h"

#include <X11/Xatom.h>

#include <new>
#include <vector>

namespace x11 {

void showWindowIcon(Display* display, ::Window window) {
    const WindowIcon& icon = programWindowIcon;
    if (icon.width == 0 || icon.height == 0) {
        return;
    }
    std::vector<unsigned long> items;
    try {
        items.reserve(2 + static_cast<std::size_t>(icon.width) * icon.height);
    } catch (const std::bad_alloc&) {
        return;  // the window keeps the desktop's default icon
    }
    items.push_back(icon.width);
    items.push_back(icon.height);
    items.insert(items.end(), icon.pixels, icon.pixels + static_cast<std::size_t>(icon.width) * icon.height);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(items.size()));
}

}  // namespace x11
