// The window's place on its X screen, asked of the server itself: each a few
// round trips, made only as the window enters or leaves full screen, and
// for a while after another client has written its size hints.
#include "x11_placement.h"

#include <chrono>
#include <thread>

namespace x11 {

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

// Waits (a tenth of a second at most) for the window's origin to leave
// (fromX, fromY), where a window manager is to move it; false when it stays.
bool settledOrigin(Display* display, ::Window window, int fromX, int fromY, int& x, int& y) {
    XSync(display, False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    for (;;) {
        if (windowOrigin(display, window, x, y) && (x != fromX || y != fromY)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

bool screenSizeNow(Display* display, ::Window window, int& width, int& height) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        return false;
    }
    ::Window root = 0;
    int rootX = 0;
    int rootY = 0;
    unsigned rootWidth = 0;
    unsigned rootHeight = 0;
    unsigned border = 0;
    unsigned depth = 0;
    if (XGetGeometry(display, attributes.root, &root, &rootX, &rootY, &rootWidth, &rootHeight, &border, &depth) == 0) {
        return false;
    }
    width = static_cast<int>(rootWidth);
    height = static_cast<int>(rootHeight);
    return true;
}

bool windowOrigin(Display* display, ::Window window, int& x, int& y) {
    XWindowAttributes attributes;
    ::Window child = 0;
    return XGetWindowAttributes(display, window, &attributes) != 0 &&
        XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child) != 0;
}

void placeWindow(Display* display, ::Window window, int x, int y) {
    int originX = 0;
    int originY = 0;
    XWindowAttributes frame;
    const ::Window topLevel = topLevelOf(display, window);
    if (!windowOrigin(display, window, originX, originY) || XGetWindowAttributes(display, topLevel, &frame) == 0) {
        XMoveWindow(display, window, x, y);
        return;
    }
    // A window manager places its frame about where the window asks to be
    // (its gravity is the default, north-west): the window lands the frame's
    // width and title bar away, and where exactly depends on the window
    // manager (twm puts its frame's border outside the place asked for).
    // Without one the frame is the window itself, with its border.
    const int askedX = x - (originX - frame.x);
    const int askedY = y - (originY - frame.y);
    XMoveWindow(display, window, askedX, askedY);
    int landedX = originX;
    int landedY = originY;
    if (!settledOrigin(display, window, originX, originY, landedX, landedY) || (landedX == x && landedY == y)) {
        return;
    }
    // Once more, by what the window manager added.
    XMoveWindow(display, window, askedX + x - landedX, askedY + y - landedY);
    XFlush(display);
}

}  // namespace x11
