// What the window looks up on its X desktop, each a few round trips to the
// server: asked as the window opens or changes to full screen, never per
// event.
#include "x11_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xresource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace x11 {

namespace {

// The one window property `name` of `window` as 32-bit items of `type`.
std::vector<unsigned long> windowProperty(Display* display, ::Window window, const char* name, Atom type) {
    std::vector<unsigned long> items;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, type, &actualType,
                           &format, &count, &remaining, &data) == Success &&
        data != nullptr) {
        if (actualType == type && format == 32) {
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            items.assign(values, values + count);
        }
        XFree(data);
    }
    return items;
}

}  // namespace

int desktopScaleOf(Display* display) {
    const char* const resources = XResourceManagerString(display);
    if (resources == nullptr) {
        return 1;
    }
    XrmInitialize();
    const XrmDatabase database = XrmGetStringDatabase(resources);
    if (database == nullptr) {
        return 1;
    }
    int scale = 1;
    char* type = nullptr;
    XrmValue value{};
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
        char* end = nullptr;
        const double dpi = std::strtod(value.addr, &end);
        // 96 dots per inch is the desktop's unit; a scale below 2 is left to
        // the desktop's fonts, as is anything that is not a number.
        if (end != value.addr && std::isfinite(dpi) && dpi >= 192.0) {
            scale = static_cast<int>(std::min(dpi / 96.0, 1000.0));
        }
    }
    XrmDestroyDatabase(database);
    return scale;
}

void usableArea(Display* display, int screen, int& width, int& height) {
    width = DisplayWidth(display, screen);
    height = DisplayHeight(display, screen);
    const std::vector<unsigned long> area =
        windowProperty(display, RootWindow(display, screen), "_NET_WORKAREA", XA_CARDINAL);
    if (area.size() >= 4 && area[2] > 0 && area[3] > 0) {
        width = static_cast<int>(std::min<unsigned long>(area[2], static_cast<unsigned long>(width)));
        height = static_cast<int>(std::min<unsigned long>(area[3], static_cast<unsigned long>(height)));
    }
}

bool windowManagerDoesFullScreen(Display* display, int screen) {
    const ::Window root = RootWindow(display, screen);
    const std::vector<unsigned long> check = windowProperty(display, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (check.empty()) {
        return false;
    }
    // A window manager that died leaves the root's property behind; its own
    // check window goes with it.
    const std::vector<unsigned long> own =
        windowProperty(display, static_cast<::Window>(check[0]), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (own.empty() || own[0] != check[0]) {
        return false;
    }
    const unsigned long fullScreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    const std::vector<unsigned long> supported = windowProperty(display, root, "_NET_SUPPORTED", XA_ATOM);
    return std::find(supported.begin(), supported.end(), fullScreen) != supported.end();
}

}  // namespace x11
