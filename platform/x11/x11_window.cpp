// The X11 backend of the display thread: its own window on an Xlib
// connection, refreshed from the visible page (x11_picture.h), its keys
// through XKB, its double-click to full screen and back, and a window or
// connection lost from outside turned into a close request.
//
// Floods of events from other clients cost a constant time each and no
// memory: the window selects only the events it acts upon, each is read
// as it arrives and leaves at most a note for the next refresh (which acts
// on it once, however many came), none makes a round trip to the server,
// and the events only the server may send (the window's destruction, its
// unmapping, its size) are not taken from another client's XSendEvent.
#include "x11_window.h"

#include "display_core.h"
#include "frame_pace.h"
#include "given_window.h"
#include "scarce_resources.h"
#include "screen_saver.h"
#include "session_screen_saver.h"
#include "window_icon.h"
#include "x11_desktop.h"
#include "x11_picture.h"
#include "x11_placement.h"
#include "xkb_keys.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <xcb/xcb.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

// Xlib's interface for the writers of extensions (documented with Xlib's
// extension procedures), whose declaration lives in Xlib's internal header
// with all of Display's internals around it.
extern "C" Bool (*XESetWireToEvent(Display* display, int eventType, Bool (*convert)(Display*, XEvent*, xEvent*)))(
    Display*, XEvent*, xEvent*);

namespace x11 {

namespace {

using Clock = std::chrono::steady_clock;

// Two presses of the first button this close in time (ms) and place (pixels
// either way) are a double-click; a third is not a second one.
constexpr unsigned long doubleClickMs = 500;
constexpr int doubleClickReach = 8;
// After another client's hints the window's place is watched for some 2 s,
// and asked of the server each quarter of a second (a refresh is a 60th).
constexpr int placeWatchRefreshes = 120;
constexpr int placeAskEvery = 15;

// The events the window acts upon: its exposures, key presses and releases
// (a release tells a press from a repeat), presses of the buttons, its
// structure (size, destruction) and its properties (only WM_NORMAL_HINTS is
// looked at, but X selects property changes as a whole).
constexpr long windowEvents =
    ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | StructureNotifyMask | PropertyChangeMask;

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct Atoms {
    Atom protocols = None;
    Atom deleteWindow = None;
    Atom ping = None;
    Atom state = None;
    Atom stateFullScreen = None;
};

// Everything the display thread keeps of its window between ticks; touched
// by it alone, but for `lost`, which Xlib's handler of a lost connection
// sets from inside any call.
struct Window {
    Display* display = nullptr;
    int screen = 0;
    ::Window root = 0;
    ::Window window = 0;
    std::string title;
    Atoms atoms;
    Picture picture;
    // The keyboard, as the server's XKB has it.
    int xkbEvent = -1;  // the XKB extension's event code
    display::WindowKeyboard keys;
    std::int32_t keyboard = -1;
    bool keymapStale = false;  // the server's keymap changed: fetched again at the next refresh
    std::bitset<256> down;     // keys pressed and not yet released: another press is a repeat
    // The window's size: its own (640x480 at the desktop's scale) and the
    // one the server last reported.
    Rect own;
    int width = 0;
    int height = 0;
    bool sizeChanged = false;  // the server reported a size: looked at by the next refresh
    bool screenChanged = false;
    // WM_NORMAL_HINTS: each write of the window's own brings one property
    // change back; any other means another client wrote them.
    int ownHintWrites = 0;
    bool foreignHints = false;
    // Where the window manager says it placed the window (its notes, sent as
    // synthetic ConfigureNotify, in root coordinates): first, and lately;
    // and whether the window was still at its first place when another
    // client wrote its hints. A window manager may move the window to fit
    // those hints (openbox keeps a window of a foreign base size 1961 wide on
    // the screen at x=1) and not back once they are put back.
    bool placeNoted = false;
    int firstPlaceX = 0;
    int firstPlaceY = 0;
    int placeX = 0;
    int placeY = 0;
    // The place noted before another client's hints, and the refreshes left
    // in which a move since is undone (the window manager's move comes after
    // the hints it answers, and may come late). openbox notes no move it
    // made while resizing the window (the server's ConfigureNotify, in its
    // frame's terms, says nothing of the place), so the place is also asked
    // of the server now and then; `placeFresh` says a note came since the
    // last look.
    int beforeForeignX = 0;
    int beforeForeignY = 0;
    int placeCheckIn = 0;
    bool placeFresh = false;
    // Full screen, and how it was reached: through the window manager's
    // state, or (a window manager that offers none) by moving and resizing
    // the window over the screen, from `windowed`.
    bool fullScreen = false;
    bool coveredByHand = false;
    Rect windowed;
    Rect covered;
    // The double-click: the presses of the first button counted so far.
    int presses = 0;
    Time lastPress = 0;
    int lastX = 0;
    int lastY = 0;
    bool toggleWanted = false;  // a double-click asks the next refresh to switch
};

// Never destroyed: the process may end while the thread is still inside Xlib.
Window& window() {
    static Window* const theWindow = new Window();
    return *theWindow;
}

// The connection was lost (the server went away or closed it): set from
// Xlib's handler; nothing is asked of the connection after that.
std::atomic<bool> connectionLost{false};

// The windows whose errors mean that they are gone: the program's own, or
// the one another program made.
std::atomic<unsigned long> watchedWindow{0};

int onXError(Display* /*connection*/, XErrorEvent* error) {
    // Xlib's default handler would end the process with status 1 from this
    // thread; errors about other resources change nothing here.
    const unsigned long ours = watchedWindow.load();
    if ((error->error_code == BadWindow || error->error_code == BadDrawable) && ours != 0 &&
        error->resourceid == ours) {
        display::loseWindow();
    }
    return 0;
}

// Xlib's report of a lost connection: its default prints a line and ends
// the process. The loss is the program's to report, as a close request.
int onXIOError(Display* /*connection*/) { return 0; }

// Xlib's own ending of the process after a lost connection: returning from
// this leaves the connection dead (every call on it returns at once), and
// the program ends through its ordinary path.
void onConnectionLost(Display* /*connection*/, void* /*unused*/) {
    connectionLost.store(true);
    display::loseWindow();
}

void watchConnection(Display* display) {
    XSetErrorHandler(onXError);
    XSetIOErrorHandler(onXIOError);
    XSetIOErrorExitHandler(display, onConnectionLost, nullptr);
}

std::string lostConnectionCause() {
    const std::string exhausted = display::exhaustedResource();
    return "the connection to the display was lost" + (exhausted.empty() ? "" : ": " + exhausted);
}

// Writes the window's WM_NORMAL_HINTS: fixed at `width` x `height`, or (in
// the window manager's full-screen state, which some will not give a window
// of fixed size) free; never a foreign increment or base size.
void writeHints(Window& w, int width, int height, bool fixed) {
    XSizeHints hints{};
    hints.flags = PPosition | USPosition;
    hints.x = w.own.x;
    hints.y = w.own.y;
    if (fixed) {
        hints.flags |= PMinSize | PMaxSize;
        hints.min_width = hints.max_width = width;
        hints.min_height = hints.max_height = height;
    }
    XSetWMNormalHints(w.display, w.window, &hints);
    ++w.ownHintWrites;
}

// The hints the window's present state asks for.
void writeHintsNow(Window& w) {
    if (w.fullScreen && !w.coveredByHand) {
        writeHints(w, 0, 0, false);
    } else if (w.fullScreen) {
        writeHints(w, w.covered.width, w.covered.height, true);
    } else {
        writeHints(w, w.own.width, w.own.height, true);
    }
}

// The keymap and its state as the server has them now; false when the
// server gives none.
bool fetchKeymap(Window& w) {
    xcb_connection_t* const connection = XGetXCBConnection(w.display);
    xkb_keymap* const keymap =
        xkb_x11_keymap_new_from_device(w.keys.context, connection, w.keyboard, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_state* const state =
        keymap != nullptr ? xkb_x11_state_new_from_device(keymap, connection, w.keyboard) : nullptr;
    if (!display::takeKeymap(w.keys, keymap, state)) {
        return false;
    }
    w.keymapStale = false;
    return true;
}

// Sets up XKB on the connection: its events for the keyboard's state and
// keymap, detectable auto-repeat, and the keymap. Returns "" or the cause.
std::string openKeyboard(Window& w) {
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(w.display, &opcode, &w.xkbEvent, &error, &major, &minor)) {
        return "the X server has no keyboard extension (XKB)";
    }
    xcb_connection_t* const connection = XGetXCBConnection(w.display);
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        return "the X server's keyboard extension (XKB) is too old";
    }
    w.keyboard = xkb_x11_get_core_keyboard_device_id(connection);
    w.keys.context = xkb_context_new(
        static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (w.keyboard < 0 || w.keys.context == nullptr || !fetchKeymap(w)) {
        return "the X server gives no keymap";
    }
    XkbSelectEvents(w.display, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                    XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
    XkbSelectEventDetails(w.display, XkbUseCoreKbd, XkbStateNotify, XkbAllStateComponentsMask,
                          XkbModifierStateMask | XkbGroupStateMask);
    Bool supported = False;
    XkbSetDetectableAutoRepeat(w.display, True, &supported);
    return std::string();
}

void closeKeyboard(Window& w) { display::releaseKeyboard(w.keys); }

// Names the window: its title, class, process, machine, protocols and icon.
void nameWindow(Window& w) {
    Display* const d = w.display;
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    XStoreName(d, w.window, w.title.c_str());
    XChangeProperty(d, w.window, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(w.title.data()), static_cast<int>(w.title.size()));
    std::string name = w.title;
    XClassHint classHint{name.data(), name.data()};
    XSetClassHint(d, w.window, &classHint);
    XWMHints wmHints{};
    wmHints.flags = InputHint | StateHint;
    wmHints.input = True;
    wmHints.initial_state = NormalState;
    XSetWMHints(d, w.window, &wmHints);
    Atom protocols[] = {w.atoms.deleteWindow, w.atoms.ping};
    XSetWMProtocols(d, w.window, protocols, 2);
    // _NET_WM_PID is only meaningful with the machine it names.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) {
        char* hostList[] = {host};
        XTextProperty machine{};
        if (XStringListToTextProperty(hostList, 1, &machine) != 0) {
            XSetWMClientMachine(d, w.window, &machine);
            XFree(machine.value);
        }
    }
    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(d, w.window, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    showWindowIcon(d, w.window);
}

// Releases whatever opening the window made, also of a window it could not
// finish, and the connection; on a lost connection nothing is asked of it.
void closeWindow() {
    Window& w = window();
    watchedWindow.store(0);
    closeKeyboard(w);
    display::closeSessionBus();
    if (w.display == nullptr) {
        return;
    }
    if (connectionLost.load()) {
        // Its memory stays with the dead connection to the end of the process.
        w.display = nullptr;
        return;
    }
    closePicture(w.picture);
    if (w.window != 0) {
        XDestroyWindow(w.display, w.window);
    }
    XCloseDisplay(w.display);
    w.display = nullptr;
    w.window = 0;
}

// Asks the window manager to add or remove the window's full-screen state.
void askFullScreenState(Window& w, bool on) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w.window;
    event.xclient.message_type = w.atoms.state;
    event.xclient.format = 32;
    event.xclient.data.l[0] = on ? 1 : 0;  // _NET_WM_STATE_ADD or _REMOVE
    event.xclient.data.l[1] = static_cast<long>(w.atoms.stateFullScreen);
    event.xclient.data.l[3] = 1;  // from an application
    XSendEvent(w.display, w.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// Moves and resizes the window over the screen as it is now, by hand.
void coverByHand(Window& w) {
    int width = 0;
    int height = 0;
    if (!screenSizeNow(w.display, w.window, width, height)) {
        return;
    }
    w.covered = {0, 0, width, height};
    writeHintsNow(w);
    XResizeWindow(w.display, w.window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    placeWindow(w.display, w.window, 0, 0);
}

void setFullScreen(Window& w, bool on) {
    // Held off before the picture covers the screen, so that it never shows
    // there with the screensaver still due.
    if (on) {
        followScreenSaverPolicy(w.display, true, w.title);
    }
    if (on) {
        w.coveredByHand = !windowManagerDoesFullScreen(w.display, w.screen);
        w.fullScreen = true;
        if (w.coveredByHand) {
            if (!windowOrigin(w.display, w.window, w.windowed.x, w.windowed.y)) {
                w.windowed.x = w.own.x;
                w.windowed.y = w.own.y;
            }
            w.windowed.width = w.width;
            w.windowed.height = w.height;
            coverByHand(w);
            XRaiseWindow(w.display, w.window);
        } else {
            writeHintsNow(w);
            askFullScreenState(w, true);
        }
    } else {
        w.fullScreen = false;
        if (w.coveredByHand) {
            writeHintsNow(w);
            XResizeWindow(w.display, w.window, static_cast<unsigned>(w.own.width), static_cast<unsigned>(w.own.height));
            placeWindow(w.display, w.window, w.windowed.x, w.windowed.y);
        } else {
            askFullScreenState(w, false);
            writeHintsNow(w);
        }
        w.coveredByHand = false;
    }
    followScreenSaverPolicy(w.display, w.fullScreen, w.title);
}

// Acts once on the notes the events since the last refresh left.
void settle(Window& w) {
    if (w.keymapStale) {
        fetchKeymap(w);
    }
    if (w.foreignHints) {
        w.foreignHints = false;
        writeHintsNow(w);
        w.placeCheckIn = placeWatchRefreshes;
    }
    // A window manager that moved the window for the foreign hints gets it
    // back where it was, in the terms of the window's own first placement
    // (whose place the window manager noted first), so that its frame goes
    // where it was too.
    if (w.placeCheckIn > 0) {
        --w.placeCheckIn;
        int x = w.placeX;
        int y = w.placeY;
        bool looked = w.placeFresh;
        w.placeFresh = false;
        if (w.placeCheckIn % placeAskEvery == 0) {
            int originX = 0;
            int originY = 0;
            if (windowOrigin(w.display, w.window, originX, originY)) {
                x = originX;
                y = originY;
                looked = true;
            }
        }
        if (looked && w.placeNoted && !w.fullScreen && (x != w.beforeForeignX || y != w.beforeForeignY)) {
            XMoveWindow(w.display, w.window, w.own.x + w.beforeForeignX - w.firstPlaceX,
                        w.own.y + w.beforeForeignY - w.firstPlaceY);
        }
    }
    if (w.toggleWanted) {
        w.toggleWanted = false;
        setFullScreen(w, !w.fullScreen);
    }
    if (w.screenChanged) {
        w.screenChanged = false;
        if (w.fullScreen && w.coveredByHand) {
            coverByHand(w);
        }
    }
    if (w.sizeChanged) {
        w.sizeChanged = false;
        // The window manager's full-screen state is its business; any other
        // size than the window's own (or the screen's, covering it by hand)
        // that another client gave it is undone, as a window manager that
        // keeps to the hints would.
        if (!w.fullScreen || w.coveredByHand) {
            const Rect& wanted = w.fullScreen ? w.covered : w.own;
            if (w.width != wanted.width || w.height != wanted.height) {
                XResizeWindow(w.display, w.window, static_cast<unsigned>(wanted.width),
                              static_cast<unsigned>(wanted.height));
            }
        }
    }
    Picture& p = w.picture;
    if (!pictureFits(p, w.width, w.height)) {
        std::string ignored;
        fitPicture(p, w.width, w.height, ignored);
    }
}

void refreshWindow() {
    Window& w = window();
    if (connectionLost.load() || display::windowLost()) {
        return;
    }
    settle(w);
    refreshPicture(w.picture);
    XFlush(w.display);
}

// A press of the first button: the second of a double-click asks for the
// switch.
void onPress(Window& w, const XButtonEvent& press) {
    if (press.button != Button1) {
        return;
    }
    const bool close = w.presses > 0 && press.time - w.lastPress <= doubleClickMs &&
        std::abs(press.x_root - w.lastX) <= doubleClickReach && std::abs(press.y_root - w.lastY) <= doubleClickReach;
    w.presses = close ? w.presses + 1 : 1;
    w.lastPress = press.time;
    w.lastX = press.x_root;
    w.lastY = press.y_root;
    if (w.presses == 2) {
        w.toggleWanted = !w.toggleWanted;
    }
}

void onXkbEvent(Window& w, const XkbEvent& event) {
    if (event.any.device != static_cast<unsigned>(w.keyboard)) {
        return;
    }
    switch (event.any.xkb_type) {
    case XkbStateNotify:
        xkb_state_update_mask(w.keys.state, event.state.base_mods, event.state.latched_mods, event.state.locked_mods,
                              static_cast<xkb_layout_index_t>(event.state.base_group),
                              static_cast<xkb_layout_index_t>(event.state.latched_group),
                              static_cast<xkb_layout_index_t>(event.state.locked_group));
        break;
    case XkbNewKeyboardNotify:
    case XkbMapNotify:
        w.keymapStale = true;
        break;
    default:
        break;
    }
}

// Acts on one event, in constant time, without a round trip.
void handleEvent(Window& w, XEvent& event) {
    if (event.type == w.xkbEvent) {
        onXkbEvent(w, reinterpret_cast<const XkbEvent&>(event));
        return;
    }
    notePictureEvent(w.picture, event.type);
    switch (event.type) {
    case KeyPress: {
        const unsigned code = event.xkey.keycode & 0xFF;
        if (!w.down.test(code)) {
            w.down.set(code);
            // A keymap changed just before the press (xmodmap) counts for it:
            // fetched once per change, not per press.
            if (w.keymapStale) {
                fetchKeymap(w);
            }
            const std::string key = display::pendingKeyOf(w.keys.state, code);
            if (!key.empty()) {
                display::deliverKey(key);
            }
        }
        break;
    }
    case KeyRelease:
        w.down.reset(event.xkey.keycode & 0xFF);
        break;
    case ButtonPress:
        onPress(w, event.xbutton);
        break;
    case Expose:
        w.picture.presentAll = true;
        break;
    case ConfigureNotify:
        if (event.xconfigure.send_event) {
            // A window manager's note of the place, or another client's
            // word: the server's counts for the size, and the note only for
            // where the window goes back to after foreign hints.
            if (event.xconfigure.window == w.window) {
                if (!w.placeNoted) {
                    w.placeNoted = true;
                    w.firstPlaceX = event.xconfigure.x;
                    w.firstPlaceY = event.xconfigure.y;
                }
                w.placeX = event.xconfigure.x;
                w.placeY = event.xconfigure.y;
                w.placeFresh = true;
            }
            break;
        }
        if (event.xconfigure.window == w.window) {
            w.width = event.xconfigure.width;
            w.height = event.xconfigure.height;
            w.sizeChanged = true;
        } else if (event.xconfigure.window == w.root) {
            w.screenChanged = true;
        }
        break;
    case DestroyNotify:
        if (!event.xdestroywindow.send_event && event.xdestroywindow.window == w.window) {
            display::loseWindow();
        }
        break;
    case PropertyNotify:
        if (event.xproperty.atom == XA_WM_NORMAL_HINTS && event.xproperty.window == w.window) {
            if (w.ownHintWrites > 0) {
                --w.ownHintWrites;
            } else {
                if (w.placeCheckIn == 0) {
                    w.beforeForeignX = w.placeX;
                    w.beforeForeignY = w.placeY;
                }
                w.foreignHints = true;
            }
        }
        break;
    case ClientMessage:
        if (event.xclient.message_type != w.atoms.protocols || event.xclient.format != 32) {
            break;
        }
        if (static_cast<Atom>(event.xclient.data.l[0]) == w.atoms.deleteWindow) {
            display::deliverKey(closeRequestKey);
        } else if (static_cast<Atom>(event.xclient.data.l[0]) == w.atoms.ping &&
                   static_cast<::Window>(event.xclient.data.l[2]) == w.window) {
            // The window manager asks whether the program still answers.
            event.xclient.window = w.root;
            XSendEvent(w.display, w.root, False, SubstructureNotifyMask | SubstructureRedirectMask, &event);
        }
        break;
    default:
        break;  // UnmapNotify, MapNotify, ReparentNotify, MappingNotify, ...: nothing to do
    }
}

// The next event as Xlib's XEvent, or false when none has been read and the
// socket holds none. XCB owns the connection's event queue (see openWindow)
// and reads at most one buffer of the socket (4 kB) when its queue is empty;
// Xlib's own reading would take in all the socket holds, again and again for
// as long as another client keeps it full, and hold it all in memory. Each
// event goes through the converter Xlib has for its type (the core's, or an
// extension's: XKB, MIT-SHM), as Xlib itself would use it.
bool nextEvent(Window& w, XEvent& event) {
    xcb_connection_t* const connection = XGetXCBConnection(w.display);
    xcb_generic_event_t* const wire = xcb_poll_for_event(connection);
    if (wire == nullptr) {
        if (xcb_connection_has_error(connection) != 0) {
            onConnectionLost(w.display, nullptr);
        }
        return false;
    }
    const int type = wire->response_type & 0x7F;
    event = XEvent{};
    // Taking the converter out puts none in its place: it goes back at once.
    Bool (*const convert)(Display*, XEvent*, xEvent*) = XESetWireToEvent(w.display, type, nullptr);
    XESetWireToEvent(w.display, type, convert);
    // The converter widens the 16-bit sequence number from the last request
    // Xlib knows to be processed; XCB has read the event, not Xlib.
    wire->full_sequence = wire->sequence;
    wire->sequence = static_cast<std::uint16_t>(LastKnownRequestProcessed(w.display));
    const bool converted = convert != nullptr && convert(w.display, &event, reinterpret_cast<xEvent*>(wire)) != 0;
    std::free(wire);
    if (!converted) {
        event.type = 0;  // a type Xlib does not know, or a converter that keeps it: nothing to act on
    }
    return true;
}

// Handles the events as they come, until `deadline`; whatever is left waits
// for the next call (a refresh first).
void waitForWindowEvents(int waitMs) {
    Window& w = window();
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (int handled = 0;; ++handled) {
        if (display::stopRequested()) {
            return;
        }
        if (connectionLost.load()) {
            std::this_thread::sleep_until(deadline);
            return;
        }
        // The clock is looked at now and then while events come, not per
        // event.
        if (handled % 256 == 255 && Clock::now() >= deadline) {
            return;
        }
        XEvent event;
        if (nextEvent(w, event)) {
            if (event.type != 0) {
                handleEvent(w, event);
            }
            continue;
        }
        XFlush(w.display);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return;
        }
        pollfd wait{ConnectionNumber(w.display), POLLIN, 0};
        poll(&wait, 1, static_cast<int>(left));
    }
}

// Opens the window on the connection: returns "" or the cause.
std::string makeWindow(Window& w) {
    Display* const d = w.display;
    w.screen = DefaultScreen(d);
    w.root = RootWindow(d, w.screen);
    w.atoms = {XInternAtom(d, "WM_PROTOCOLS", False), XInternAtom(d, "WM_DELETE_WINDOW", False),
               XInternAtom(d, "_NET_WM_PING", False), XInternAtom(d, "_NET_WM_STATE", False),
               XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False)};
    // The desktop's scale, as far as the room it leaves for windows holds
    // the window whole.
    int usableWidth = 0;
    int usableHeight = 0;
    usableArea(d, w.screen, usableWidth, usableHeight);
    int scale = desktopScaleOf(d);
    scale = std::max(1, std::min({scale, usableWidth / screenWidth, usableHeight / screenHeight}));
    w.own.width = screenWidth * scale;
    w.own.height = screenHeight * scale;
    w.own.x = (DisplayWidth(d, w.screen) - w.own.width) / 2;
    w.own.y = (DisplayHeight(d, w.screen) - w.own.height) / 2;
    w.width = w.own.width;
    w.height = w.own.height;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(d, w.screen);
    attributes.event_mask = windowEvents;
    w.window = XCreateWindow(d, w.root, w.own.x, w.own.y, static_cast<unsigned>(w.own.width),
                             static_cast<unsigned>(w.own.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWBackPixel | CWEventMask, &attributes);
    watchedWindow.store(w.window);
    // The root's own configuration tells of the screen resized (RANDR).
    XSelectInput(d, w.root, StructureNotifyMask);
    nameWindow(w);
    writeHintsNow(w);
    const std::string keyboard = openKeyboard(w);
    if (!keyboard.empty()) {
        return keyboard;
    }
    w.picture.display = d;
    w.picture.window = w.window;
    std::string failure;
    if (!fitPicture(w.picture, w.width, w.height, failure)) {
        return failure;
    }
    followScreenSaverPolicy(d, false, w.title);
    XMapWindow(d, w.window);
    XFlush(d);
    return std::string();
}

// The given window's backend: no keys, which are the window owner's; the
// window's own connection brings its size, its exposures and its end.
void refreshGivenWindow() {
    Window& w = window();
    if (!connectionLost.load() && !display::windowLost()) {
        refreshPicture(w.picture);
    }
}

void waitForGivenWindowEvents(int waitMs) {
    Window& w = window();
    if (connectionLost.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        return;
    }
    const GivenWindowNews news =
        waitForGivenWindow(waitMs, [](int eventType) { notePictureEvent(window().picture, eventType); });
    if (news.destroyed) {
        display::loseWindow();
    } else if (news.resized && !display::windowLost()) {
        int width = 0;
        int height = 0;
        std::string ignored;
        if (givenWindowSize(width, height)) {
            fitPicture(w.picture, width, height, ignored);
        }
    } else if (news.exposed) {
        w.picture.presentAll = true;
    }
}

void closeGivenWindow() {
    Window& w = window();
    watchedWindow.store(0);
    if (!connectionLost.load()) {
        closePicture(w.picture);
        disconnectGivenWindow();
    }
}

// Pictures pace the program only while the window can be seen.
bool givenWindowSeen() { return !connectionLost.load() && givenWindowCanBeSeen(); }

const display::Backend givenBackend = {refreshGivenWindow, waitForGivenWindowEvents, closeGivenWindow, givenWindowSeen};

}  // namespace

const display::Backend backend = {refreshWindow, waitForWindowEvents, closeWindow};

WindowOpening openWindow(const std::string& title) {
    const char* const name = std::getenv("DISPLAY");
    if (name == nullptr || name[0] == '\0') {
        return {Outcome::unavailable, std::string()};
    }
    // Xlib's locale, connection and keymap set-up crash where an allocation
    // fails; they are not entered without the room they take.
    if (!display::memoryLeft(display::windowSetUpBytes)) {
        return {Outcome::failed, "not enough memory"};
    }
    Window& w = window();
    w.title = title;
    w.display = XOpenDisplay(nullptr);
    if (w.display == nullptr) {
        return {Outcome::unavailable, std::string()};
    }
    watchConnection(w.display);
    // Events are read through XCB, one buffer at a time (nextEvent); Xlib
    // keeps its replies.
    XSetEventQueueOwner(w.display, XCBOwnsEventQueue);
    std::string failure = makeWindow(w);
    if (failure.empty() && connectionLost.load()) {
        failure = lostConnectionCause();
    }
    if (!failure.empty()) {
        if (connectionLost.load()) {
            failure = lostConnectionCause();
        }
        closeWindow();
        return {Outcome::failed, failure};
    }
    return {Outcome::open, std::string()};
}

display::Opening openGivenWindow() {
    Window& w = window();
    const GivenWindow given = givenWindow();
    watchConnection(given.display);
    watchedWindow.store(given.window);
    w.picture.display = given.display;
    w.picture.window = given.window;
    w.picture.mayShrink = true;
    int width = 0;
    int height = 0;
    std::string failure = "the window is gone";
    // A window destroyed meanwhile has queued the close request already.
    if ((!givenWindowSize(width, height) || !fitPicture(w.picture, width, height, failure)) && !display::windowLost()) {
        closeGivenWindow();
        return {nullptr, connectionLost.load() ? lostConnectionCause() : failure};
    }
    return {&givenBackend, std::string()};
}

}  // namespace x11
