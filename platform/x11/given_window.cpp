// The window another program made. Its attributes stay as its owner set
// them: the connection here only selects, for itself, the window's structure
// events (size, mapping, destruction), its visibility and its exposures, and
// puts images into it;
// keys and the pointer are never selected or grabbed, so that they go to the
// owner (a screensaver daemon watches them to end the screensaver).
#include "given_window.h"

#include "process_end.h"
#include "x11_errors.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace x11 {

namespace {

GivenWindow theWindow;

using Clock = std::chrono::steady_clock;

// What the display thread knows of whether the window can be seen. An
// ancestor's unmapping sends the window itself no event, and the screen's
// blanking none at all: both are asked of the server now and then.
struct Sight {
    bool viewable = true;        // mapped, and every ancestor too
    bool fullyObscured = false;  // wholly covered by other windows
    bool screenDark = false;     // blanked by the server's saver, or switched off
    Clock::time_point nextQuestion;
};

Sight sight;

constexpr auto questionInterval = std::chrono::seconds(1);

// Whether the server has blanked the screen for its own saver (not for a
// saver client's window, which may be the very one drawn into) or switched
// it off to save power.
bool screenIsDark(Display* display) {
    int event = 0;
    int error = 0;
    if (XScreenSaverQueryExtension(display, &event, &error)) {
        XScreenSaverInfo info{};
        if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), &info) != 0 && info.state == ScreenSaverOn &&
            info.kind != ScreenSaverExternal) {
            return true;
        }
    }
    if (DPMSQueryExtension(display, &event, &error) && DPMSCapable(display)) {
        CARD16 level = DPMSModeOn;
        BOOL enabled = False;
        if (DPMSInfo(display, &level, &enabled) && enabled && level != DPMSModeOn) {
            return true;
        }
    }
    return false;
}

void askWhetherSeen(Display* display) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, theWindow.window, &attributes) != 0) {
        sight.viewable = attributes.map_state == IsViewable;
    }
    sight.screenDark = screenIsDark(display);
    sight.nextQuestion = Clock::now() + questionInterval;
}

bool nonEmpty(const char* value) { return value != nullptr && value[0] != '\0'; }

// Reports the cause and ends the process, closing the connection first.
[[noreturn]] void refuse(const std::string& program, const std::string& cause, int status, Display* display = nullptr) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), cause.c_str());
    if (display != nullptr) {
        XCloseDisplay(display);
    }
    display::endProcess(status);
}

std::string hexOf(unsigned long id) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return text;
}

// While the look-up waits for the server, which may never answer (frozen, or
// at the end of a link gone dead), Ctrl+C and SIGTERM end the process at
// once, as a request to end: nothing has been made yet that needs undoing.
// A signal set to be ignored stays ignored; the handlers in force come back
// afterwards.
extern "C" void endAtOnce(int /*signal*/) { _exit(0); }

class EndOnSignalsMeanwhile {
public:
    EndOnSignalsMeanwhile() {
        for (int k = 0; k < count; ++k) {
            sigaction(signals[k], nullptr, &previous[k]);
            if (previous[k].sa_handler != SIG_IGN) {
                struct sigaction action {};
                action.sa_handler = endAtOnce;
                sigemptyset(&action.sa_mask);
                sigaction(signals[k], &action, nullptr);
            }
        }
    }
    ~EndOnSignalsMeanwhile() {
        for (int k = 0; k < count; ++k) {
            sigaction(signals[k], &previous[k], nullptr);
        }
    }
    EndOnSignalsMeanwhile(const EndOnSignalsMeanwhile&) = delete;
    EndOnSignalsMeanwhile& operator=(const EndOnSignalsMeanwhile&) = delete;

private:
    static constexpr int count = 2;
    static constexpr int signals[count] = {SIGINT, SIGTERM};
    struct sigaction previous[count] {};
};

}  // namespace

void connectGivenWindow(const display::DrawingTarget& target, const std::string& program) {
    const char* const xDisplay = std::getenv("DISPLAY");
    if (!nonEmpty(xDisplay)) {
        if (nonEmpty(std::getenv("WAYLAND_DISPLAY"))) {
            refuse(program,
                   target.option +
                       ": a Wayland desktop gives no program a window of another's to draw into; this needs an X "
                       "display (DISPLAY is not set)",
                   2);
        }
        refuse(program, "cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)", 1);
    }
    const EndOnSignalsMeanwhile endOnSignals;
    Display* const display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        refuse(program, std::string("cannot open a window: cannot connect to the display \"") + xDisplay + "\"", 1);
    }
    ::Window window = 0;
    std::string named;  // the window as the user named it, for messages
    if (target.kind == display::DrawingTarget::Kind::givenId) {
        window = target.windowId;
        named = target.option + " " + hexOf(window);
    } else if (const char* const saverWindow = std::getenv("XSCREENSAVER_WINDOW"); nonEmpty(saverWindow)) {
        const std::optional<unsigned long> id = display::windowIdOf(saverWindow);
        if (!id) {
            refuse(program,
                   target.option + ": XSCREENSAVER_WINDOW is \"" + saverWindow +
                       "\", not a window id (a number from 1 to 0x1FFFFFFF, in decimal or 0x hexadecimal)",
                   2, display);
        }
        window = *id;
        named = target.option + ": XSCREENSAVER_WINDOW " + hexOf(window);
    } else {
        window = DefaultRootWindow(display);
        named = target.option + ": the root window";
    }
    {
        // The look-up's errors, which Xlib's default handler would answer by
        // ending the process with status 1.
        ErrorCatch errors(display);
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, window, &attributes) == 0 || errors.failed()) {
            refuse(program, named + ": there is no such window on the display \"" + xDisplay + "\"", 2, display);
        }
        if (attributes.c_class == InputOnly) {
            refuse(program, named + ": an input-only window, which shows nothing drawn into it", 2, display);
        }
        // From here on a destruction is an event, not a fault.
        XSelectInput(display, window, StructureNotifyMask | ExposureMask | VisibilityChangeMask);
        if (errors.failed()) {
            refuse(program, named + ": the window went away", 2, display);
        }
    }
    theWindow = {display, window};
    sight = Sight{};
    askWhetherSeen(display);
}

GivenWindow givenWindow() { return theWindow; }

GivenWindowNews waitForGivenWindow(int milliseconds, void (*note)(int eventType)) {
    GivenWindowNews news;
    Display* const display = theWindow.display;
    if (XPending(display) == 0) {
        struct pollfd wait {
            ConnectionNumber(display), POLLIN, 0
        };
        poll(&wait, 1, milliseconds);
    }
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        note(event.type);
        if (event.xany.window != theWindow.window) {
            continue;
        }
        switch (event.type) {
        case ConfigureNotify:
            // Only the server's word on the window's size and end counts,
            // not another client's XSendEvent.
            news.resized = news.resized || !event.xconfigure.send_event;
            break;
        case Expose:
            news.exposed = true;
            break;
        case MapNotify:
            // Mapped, but maybe under an unmapped ancestor: asked at once.
            sight.nextQuestion = Clock::now();
            break;
        case UnmapNotify:
            if (!event.xunmap.send_event) {
                sight.viewable = false;
            }
            break;
        case VisibilityNotify:
            // Only a window that can be viewed gets one.
            if (!event.xvisibility.send_event) {
                sight.viewable = true;
                sight.fullyObscured = event.xvisibility.state == VisibilityFullyObscured;
            }
            break;
        case DestroyNotify:
            news.destroyed = news.destroyed || !event.xdestroywindow.send_event;
            break;
        default:
            break;
        }
    }
    if (!news.destroyed && Clock::now() >= sight.nextQuestion) {
        askWhetherSeen(display);
    }
    return news;
}

bool givenWindowCanBeSeen() { return sight.viewable && !sight.fullyObscured && !sight.screenDark; }

bool givenWindowSize(int& width, int& height) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(theWindow.display, theWindow.window, &attributes) == 0) {
        return false;
    }
    width = attributes.width;
    height = attributes.height;
    return true;
}

void disconnectGivenWindow() {
    if (theWindow.display != nullptr) {
        XCloseDisplay(theWindow.display);
    }
    theWindow = {};
}

}  // namespace x11
