// The window's place on its X screen, asked of the server itself.
#include "x11_placement.h"

#include "x11_desktop.h"

#include <X11/Xlib.h>

namespace sdl {

namespace {

// The child of the root that holds `window`: the window itself, or the
// frame a reparenting window manager made for it.
::Window topLevelOf(Display* display, ::Window window) {
    for (;;) {
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) {
            return window;
        }
        if (children != nullptr) {
            XFree(children);
        }
        if (parent == root || parent == 0) {
            return window;
        }
        window = parent;
    }
}

}  // namespace

namespace {

// Waits (a tenth of a second at most, as SDL does for a move) for the
// window's origin to leave (fromX, fromY), where a window manager is to
// move it; false when it stays.
bool settledOrigin(SDL_Window* window, int fromX, int fromY, int& x, int& y) {
    const X11Window w = x11WindowOf(window);
    XSync(w.display, False);
    const Uint32 deadline = SDL_GetTicks() + 100;
    for (;;) {
        if (x11WindowOrigin(window, x, y) && (x != fromX || y != fromY)) {
            return true;
        }
        if (SDL_TICKS_PASSED(SDL_GetTicks(), deadline)) {
            return false;
        }
        SDL_Delay(2);
    }
}

}  // namespace

bool x11ScreenSize(SDL_Window* window, int& width, int& height) {
    const X11Window x = x11WindowOf(window);
    XWindowAttributes attributes;
    if (x.display == nullptr || XGetWindowAttributes(x.display, x.window, &attributes) == 0) {
        return false;
    }
    ::Window root = 0;
    int rootX = 0;
    int rootY = 0;
    unsigned rootWidth = 0;
    unsigned rootHeight = 0;
    unsigned border = 0;
    unsigned depth = 0;
    if (XGetGeometry(x.display, attributes.root, &root, &rootX, &rootY, &rootWidth, &rootHeight, &border, &depth) ==
        0) {
        return false;
    }
    width = static_cast<int>(rootWidth);
    height = static_cast<int>(rootHeight);
    return true;
}

bool x11WindowOrigin(SDL_Window* window, int& x, int& y) {
    const X11Window w = x11WindowOf(window);
    XWindowAttributes attributes;
    ::Window child = 0;
    return w.display != nullptr && XGetWindowAttributes(w.display, w.window, &attributes) != 0 &&
        XTranslateCoordinates(w.display, w.window, attributes.root, 0, 0, &x, &y, &child) != 0;
}

void x11PlaceWindow(SDL_Window* window, int x, int y) {
    const X11Window w = x11WindowOf(window);
    int originX = 0;
    int originY = 0;
    XWindowAttributes frame;
    const ::Window topLevel = w.display != nullptr ? topLevelOf(w.display, w.window) : 0;
    if (topLevel == 0 || !x11WindowOrigin(window, originX, originY) ||
        XGetWindowAttributes(w.display, topLevel, &frame) == 0) {
        SDL_SetWindowPosition(window, x, y);
        return;
    }
    // A window manager places its frame about where the window asks to be
    // (its gravity is the default, north-west): the window lands the frame's
    // width and title bar away, and where exactly depends on the window
    // manager (twm puts its frame's border outside the place asked for).
    // Without one the frame is the window itself, with its border.
    const int askedX = x - (originX - frame.x);
    const int askedY = y - (originY - frame.y);
    XMoveWindow(w.display, w.window, askedX, askedY);
    int landedX = originX;
    int landedY = originY;
    if (!settledOrigin(window, originX, originY, landedX, landedY) || (landedX == x && landedY == y)) {
        return;
    }
    // Once more, by what the window manager added.
    XMoveWindow(w.display, w.window, askedX + x - landedX, askedY + y - landedY);
    XFlush(w.display);
}

}  // namespace sdl
