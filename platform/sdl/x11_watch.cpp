// The watch on SDL's X connection. Xlib turns every event it reads from the
// server into its queued form through a converter per event type, which an
// extension may replace; the watch wraps the converters of the two event
// types it needs (and of the root window's configuration, which it asks the
// server for) and leaves those events in the queue as they were, and it
// keeps the pointer's motion, which nothing here uses, out of the queue
// altogether (a flood of it would otherwise wait there).
//
// SDL's pump dispatches the queue in order, and at every key release it
// looks through the whole rest of the queue for a repeat of the key: with a
// backlog of tens of thousands of key events that is quadratic, and a key or
// a close request behind them waits for minutes. The watch sees the close
// request as it is read. And a modifier's press and release with nothing
// between them change nothing for anyone: the watch takes the release out
// and turns the press still queued before it into an event that no one
// handles, so that such a flood leaves SDL no key release to look ahead from.
//
// SDL's pump asks the server for the keyboard and pointer state (two round
// trips) at every focus the window gains, and while it waits for the answers
// Xlib queues everything else that arrives: a flood of focus changes costs
// seconds and grows the queue by the whole flood. The focus changes that SDL
// passes over (those of a grab, or of the pointer's or a child's window) are
// kept out of the queue; and a focus change that undoes the one still queued
// just before it cancels out with it, as the modifiers' presses do.
//
// Only a double-click of the first button does anything here: the presses
// and releases of the other buttons and the wheel are kept out of the queue,
// and so are those of the first button from the third press of a run on
// (SDL counts them as more clicks, to no effect), so that a flood of clicks
// leaves the queue, and SDL's pump, next to nothing.
#include "x11_watch.h"

#include <atomic>
#include <cstdlib>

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
std::atomic<unsigned long> watchedRoot{0};
std::atomic<bool> screenConfigured{false};
Converter previousClientMessage = nullptr;
Converter previousDestroyNotify = nullptr;
Converter previousConfigureNotify = nullptr;
Converter previousMotionNotify = nullptr;
Converter previousKeyRelease = nullptr;
Converter previousFocusIn = nullptr;
Converter previousFocusOut = nullptr;
Converter previousKeymapNotify = nullptr;
Converter previousButtonPress = nullptr;
Converter previousButtonRelease = nullptr;
bool modifierKey[256] = {};  // by key code: bound to Shift, Lock, Control or Mod1 to Mod5 at the start
void (*closeRequested)() = nullptr;
void (*windowDestroyed)() = nullptr;

// The event queued last, if SDL has not taken it yet. Called only while
// Xlib queues an event it read, which it does under the connection's lock.
_XQEvent* queuedLast(Display* connection) { return connection->qlen > 0 ? connection->tail : nullptr; }

// A queued event turned into one that no one handles (SDL and Xlib's input
// methods pass over an event of this type for no window of theirs), and
// whose place the next event of a flood may take.
void cancelQueued(_XQEvent* queued) {
    queued->event.type = GravityNotify;
    queued->event.xany.window = 0;
}

bool cancelled(const _XQEvent* queued) {
    return queued->event.type == GravityNotify && queued->event.xany.window == 0;
}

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

Bool convertConfigureNotify(Display* connection, XEvent* event, xEvent* wire) {
    const Bool keep = previousConfigureNotify(connection, event, wire);
    if (keep && connection == watched.load() && event->xconfigure.window == watchedRoot.load()) {
        screenConfigured.store(true);
    }
    return keep;
}

Bool dropMotionNotify(Display* connection, XEvent* event, xEvent* wire) {
    return connection == watched.load() ? False : previousMotionNotify(connection, event, wire);
}

// The modifiers (Shift, Lock, Control, Mod1 to Mod5) of a key event's state.
constexpr unsigned int modifierMasks = 0xFF;

Bool convertKeyRelease(Display* connection, XEvent* event, xEvent* wire) {
    const Bool keep = previousKeyRelease(connection, event, wire);
    if (!keep || connection != watched.load() || !modifierKey[event->xkey.keycode & 0xFF]) {
        return keep;
    }
    // Called while Xlib queues the event read, so the queue's tail is the
    // event read just before it, unless SDL has taken that one already.
    _XQEvent* const last = queuedLast(connection);
    if (last == nullptr || last->event.type != KeyPress || last->event.xkey.keycode != event->xkey.keycode ||
        last->event.xkey.window != event->xkey.window) {
        return keep;
    }
    // A modifier at the start is one still if its press took on a modifier
    // that the release shows held: a user's remapping may have made it a
    // typing key since the window opened.
    if ((event->xkey.state & ~last->event.xkey.state & modifierMasks) == 0) {
        return keep;
    }
    cancelQueued(last);
    return False;
}

// Whether SDL acts on a focus change of this mode and detail.
bool focusChangeCounts(const XFocusChangeEvent& focus) {
    return focus.mode != NotifyGrab && focus.mode != NotifyUngrab && focus.detail != NotifyInferior &&
        focus.detail != NotifyPointer;
}

// The server follows every focus gained by the state of the keyboard
// (KeymapNotify), at which SDL asks the server for that state again; the one
// after a focus change taken out goes with it, but for the end of another
// client's grab of the keyboard: the keys let go meanwhile went to that
// client, and SDL learns of them only from that state.
bool keymapOfDroppedFocus = false;

Bool convertFocusChange(Display* connection, XEvent* event, xEvent* wire) {
    const Converter previous = (wire->u.u.type & 0x7F) == FocusIn ? previousFocusIn : previousFocusOut;
    const Bool keep = previous(connection, event, wire);
    if (!keep || connection != watched.load() || event->xfocus.window != watchedWindow.load()) {
        return keep;
    }
    keymapOfDroppedFocus = false;
    if (!focusChangeCounts(event->xfocus)) {
        keymapOfDroppedFocus = event->type == FocusIn && event->xfocus.mode != NotifyUngrab;
        return False;
    }
    _XQEvent* const last = queuedLast(connection);
    if (last == nullptr) {
        return keep;
    }
    if (event->type == FocusOut) {
        // Losing the focus resets SDL's keyboard: a keyboard state before
        // it changes nothing.
        if (cancelled(last) || last->event.type == KeymapNotify) {
            last->event = *event;
            return False;
        }
        return keep;
    }
    // Gained back before SDL saw it lost. The keyboard state that follows is
    // kept: a key may have been let go elsewhere meanwhile.
    if (last->event.type == FocusOut && last->event.xfocus.window == event->xfocus.window &&
        focusChangeCounts(last->event.xfocus)) {
        cancelQueued(last);
        return False;
    }
    return keep;
}

Bool convertKeymapNotify(Display* connection, XEvent* event, xEvent* wire) {
    const Bool keep = previousKeymapNotify(connection, event, wire);
    if (!keep || connection != watched.load()) {
        return keep;
    }
    if (keymapOfDroppedFocus) {
        keymapOfDroppedFocus = false;
        return False;
    }
    // SDL reads the state from the server, not from the event: one queued
    // is as good as many.
    _XQEvent* const last = queuedLast(connection);
    if (last != nullptr && last->event.type == KeymapNotify) {
        return False;
    }
    if (last != nullptr && cancelled(last)) {
        last->event = *event;
        return False;
    }
    return keep;
}

// SDL's double-click time and radius (SDL_HINT_MOUSE_DOUBLE_CLICK_TIME and
// _RADIUS, unset here): a press this soon after the one before and this
// close to it on either axis is one more click of a run. SDL measures the
// place by the pointer's last motion (XInput 2's, which it reads however the
// core motion goes), where the press then is.
constexpr Time doubleClickMs = 500;
constexpr int doubleClickRadius = 32;

struct ClickRun {
    Time lastPress = 0;
    int x = 0, y = 0;           // of the last press, in the window
    int presses = 0;            // of the first button in the run so far
    bool dropRelease = false;   // the press taken out waits for its release
};
ClickRun clickRun;

Bool convertButton(Display* connection, XEvent* event, xEvent* wire) {
    const bool press = (wire->u.u.type & 0x7F) == ButtonPress;
    const Bool keep = (press ? previousButtonPress : previousButtonRelease)(connection, event, wire);
    if (!keep || connection != watched.load() || event->xbutton.window != watchedWindow.load()) {
        return keep;
    }
    if (event->xbutton.button != Button1) {
        return False;
    }
    if (!press) {
        const bool drop = clickRun.dropRelease;
        clickRun.dropRelease = false;
        return drop ? False : keep;
    }
    const XButtonEvent& button = event->xbutton;
    const bool sameRun = clickRun.presses > 0 && button.time - clickRun.lastPress <= doubleClickMs &&
        std::abs(button.x - clickRun.x) <= doubleClickRadius && std::abs(button.y - clickRun.y) <= doubleClickRadius;
    clickRun.presses = sameRun ? clickRun.presses + 1 : 1;
    clickRun.lastPress = button.time;
    clickRun.x = button.x;
    clickRun.y = button.y;
    clickRun.dropRelease = clickRun.presses > 2;
    return clickRun.dropRelease ? False : keep;
}

void noteModifierKeys(Display* connection) {
    XModifierKeymap* const map = XGetModifierMapping(connection);
    if (map == nullptr) {
        return;
    }
    for (int i = 0; i < 8 * map->max_keypermod; ++i) {
        const KeyCode code = map->modifiermap[i];
        if (code != 0) {
            modifierKey[code] = true;
        }
    }
    XFreeModifiermap(map);
}

}  // namespace

void watchX11Window(Display* connection, Window window, void (*onCloseRequest)(), void (*onDestroyed)()) {
    closeRequested = onCloseRequest;
    windowDestroyed = onDestroyed;
    protocolsAtom.store(XInternAtom(connection, "WM_PROTOCOLS", False));
    deleteAtom.store(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    watchedWindow.store(window);
    noteModifierKeys(connection);
    // Each exchange takes the connection's lock itself.
    previousClientMessage = XESetWireToEvent(connection, ClientMessage, convertClientMessage);
    previousDestroyNotify = XESetWireToEvent(connection, DestroyNotify, convertDestroyNotify);
    previousConfigureNotify = XESetWireToEvent(connection, ConfigureNotify, convertConfigureNotify);
    previousMotionNotify = XESetWireToEvent(connection, MotionNotify, dropMotionNotify);
    previousKeyRelease = XESetWireToEvent(connection, KeyRelease, convertKeyRelease);
    previousFocusIn = XESetWireToEvent(connection, FocusIn, convertFocusChange);
    previousFocusOut = XESetWireToEvent(connection, FocusOut, convertFocusChange);
    previousKeymapNotify = XESetWireToEvent(connection, KeymapNotify, convertKeymapNotify);
    previousButtonPress = XESetWireToEvent(connection, ButtonPress, convertButton);
    previousButtonRelease = XESetWireToEvent(connection, ButtonRelease, convertButton);
    watched.store(connection);
    // The root's configuration, on top of what SDL asked of it (its
    // properties): SDL asks nothing more of it once its window is made.
    XWindowAttributes attributes;
    if (XGetWindowAttributes(connection, window, &attributes) != 0) {
        XWindowAttributes root;
        if (XGetWindowAttributes(connection, attributes.root, &root) != 0) {
            watchedRoot.store(attributes.root);
            XSelectInput(connection, attributes.root, root.your_event_mask | StructureNotifyMask);
        }
    }
}

bool screenConfiguredSinceAsked() { return screenConfigured.exchange(false); }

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
    XESetWireToEvent(connection, ConfigureNotify, previousConfigureNotify);
    XESetWireToEvent(connection, MotionNotify, previousMotionNotify);
    XESetWireToEvent(connection, KeyRelease, previousKeyRelease);
    XESetWireToEvent(connection, FocusIn, previousFocusIn);
    XESetWireToEvent(connection, FocusOut, previousFocusOut);
    XESetWireToEvent(connection, KeymapNotify, previousKeymapNotify);
    XESetWireToEvent(connection, ButtonPress, previousButtonPress);
    XESetWireToEvent(connection, ButtonRelease, previousButtonRelease);
}

}  // namespace sdl
