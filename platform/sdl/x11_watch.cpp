// The watch on SDL's X connection. Xlib turns every event it reads from the
// server into its queued form through a converter per event type, which an
// extension may replace; the watch wraps the converters of the two event
// types it needs and leaves those events in the queue as they were, and it
// keeps the pointer's motion, which nothing here uses, out of the queue
// altogether (a flood of it would otherwise wait there). SDL's pump
// dispatches the queue in order, and in a backlog of tens of thousands of key
// events it spends most of its time looking ahead through the queue at every
// key release, so a close request read from the server may wait seconds for
// its turn; the watch sees it when it is read.
#include "x11_watch.h"

#include <atomic>

// Last: the converter hooks are Xlib's extension interface.
#include <X11/Xlibint.h>

namespace sdl {

namespace {

using Converter = Bool (*)(Display*, XEvent*, xEvent*);

// Touched by the display thread only (it alone reads SDL's connection),
// atomics all the same so that no reading of the code has to prove that.
std::atomic<Display*> watched{nullptr};
std::atomic<unsigned long> watchedWindow{0};
std::atomic<Atom> protocolsAtom{0};
std::atomic<Atom> deleteAtom{0};
std::atomic<int> closeRequestsAhead{0};
Converter previousClientMessage = nullptr;
Converter previousDestroyNotify = nullptr;
Converter previousMotionNotify = nullptr;
void (*closeRequested)() = nullptr;
void (*windowDestroyed)() = nullptr;

Bool convertClientMessage(Display* connection, XEvent* event, xEvent* wire) {
    const Bool keep = previousClientMessage(connection, event, wire);
    if (keep && connection == watched.load()) {
        const XClientMessageEvent& message = event->xclient;
        if (message.window == watchedWindow.load() && message.message_type == protocolsAtom.load() &&
            message.format == 32 && static_cast<Atom>(message.data.l[0]) == deleteAtom.load()) {
            closeRequestsAhead.fetch_add(1);
            closeRequested();
        }
    }
    return keep;
}

Bool convertDestroyNotify(Display* connection, XEvent* event, xEvent* wire) {
    const Bool keep = previousDestroyNotify(connection, event, wire);
    if (keep && connection == watched.load() && event->xdestroywindow.window == watchedWindow.load()) {
        windowDestroyed();
    }
    return keep;
}

Bool dropMotionNotify(Display* connection, XEvent* event, xEvent* wire) {
    return connection == watched.load() ? False : previousMotionNotify(connection, event, wire);
}

}  // namespace

void watchX11Window(Display* connection, Window window, void (*onCloseRequest)(), void (*onDestroyed)()) {
    closeRequested = onCloseRequest;
    windowDestroyed = onDestroyed;
    protocolsAtom.store(XInternAtom(connection, "WM_PROTOCOLS", False));
    deleteAtom.store(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    watchedWindow.store(window);
    // Each exchange takes the connection's lock itself.
    previousClientMessage = XESetWireToEvent(connection, ClientMessage, convertClientMessage);
    previousDestroyNotify = XESetWireToEvent(connection, DestroyNotify, convertDestroyNotify);
    previousMotionNotify = XESetWireToEvent(connection, MotionNotify, dropMotionNotify);
    watched.store(connection);
}

bool closeRequestAlreadySeen() {
    int ahead = closeRequestsAhead.load();
    while (ahead > 0) {
        if (closeRequestsAhead.compare_exchange_weak(ahead, ahead - 1)) {
            return true;
        }
    }
    return false;
}

void dropPendingX11Events() {
    Display* const connection = watched.load();
    if (connection == nullptr) {
        return;
    }
    // Only what is already queued: no read, no wait.
    while (XQLength(connection) > 0) {
        XEvent event;
        XNextEvent(connection, &event);
    }
}

void stopWatchingX11() {
    Display* const connection = watched.exchange(nullptr);
    if (connection == nullptr) {
        return;
    }
    XESetWireToEvent(connection, ClientMessage, previousClientMessage);
    XESetWireToEvent(connection, DestroyNotify, previousDestroyNotify);
    XESetWireToEvent(connection, MotionNotify, previousMotionNotify);
}

}  // namespace sdl
