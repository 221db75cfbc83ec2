// What the SDL platform looks up on an X desktop itself, through the X
// connection under its window: the window's identity, the desktop's scale
// (Xft.dpi) and the window manager's full-screen state.
#include "x11_desktop.h"

#include "platform.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xresource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace sdl {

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

// Whether a running window manager says it puts windows in its full-screen
// state: without one, the request would change nothing on the screen.
bool windowManagerDoesFullScreen(Display* display) {
    const ::Window root = DefaultRootWindow(display);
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

// The whole scale that an X resource string (RESOURCE_MANAGER) states
// through Xft.dpi: dpi / 96 rounded down when that is 2 or more, otherwise
// (and without the resource, or with one that is not a number) 1.
int desktopScaleOf(const char* resources) {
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

}  // namespace

X11Window x11WindowOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return {};
    }
    return {info.info.x11.display, info.info.x11.window};
}

void applyX11DesktopScale(SDL_Window* window) {
    Display* const x = x11WindowOf(window).display;
    if (x == nullptr) {
        return;
    }
    int scale = desktopScaleOf(XResourceManagerString(x));
    SDL_Rect usable;
    if (scale < 2 || SDL_GetDisplayUsableBounds(std::max(0, SDL_GetWindowDisplayIndex(window)), &usable) != 0) {
        return;
    }
    // A window larger than the desktop could not be seen whole.
    scale = std::min({scale, usable.w / screenWidth, usable.h / screenHeight});
    if (scale < 2) {
        return;
    }
    SDL_SetWindowSize(window, screenWidth * scale, screenHeight * scale);
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

bool x11FullScreenByHand(SDL_Window* window) {
    Display* const x = x11WindowOf(window).display;
    return x != nullptr && !windowManagerDoesFullScreen(x);
}

}  // namespace sdl
