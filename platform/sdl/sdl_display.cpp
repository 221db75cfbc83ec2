// The SDL2 backend of the display thread: it alone calls SDL (on X11), opens
// the window, refreshes it from the visible page (the transfer itself is
// sdl_present.cpp's), turns the window's events into pending keys, and turns
// a window or display connection lost from outside into a close request.
// The choice of the backend is made here, once, as the window opens: a
// window another program made, SDL's X11 window, or the Wayland backend.
#include "sdl_display.h"

#include "display_core.h"
#include "display_thread.h"
#include "given_window.h"
#include "scarce_resources.h"
#include "screen_saver.h"
#include "sdl_drivers.h"
#include "sdl_keys.h"
#include "sdl_present.h"
#include "wayland_window.h"
#include "x11_desktop.h"
#include "x11_watch.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <atomic>
#include <new>
#include <string>
#include <vector>

namespace sdl {

namespace {

// The window that a lost window's X error names.
std::atomic<unsigned long> xWindow{0};

int onXError(Display* /*connection*/, XErrorEvent* error) {
    // Errors about other resources are SDL's own business; the default handler
    // would end the process with status 1 from this thread.
    const unsigned long ours = xWindow.load();
    if ((error->error_code == BadWindow || error->error_code == BadDrawable) && ours != 0 &&
        error->resourceid == ours) {
        display::loseWindow();
    }
    return 0;
}

int onXIOError(Display* /*connection*/) {
    // Xlib ends the process if this returns, and the connection is unusable:
    // report the close request and park this thread for the rest of the run.
    // Xlib gives up on a connection when an allocation fails too.
    const std::string exhausted = display::exhaustedResource();
    display::parkDisplayThread("the connection to the display was lost" + (exhausted.empty() ? "" : ": " + exhausted));
}

// A close request seen early, while SDL's pump has events before it to
// dispatch; SDL's own report of it comes later and is counted off.
void reportCloseRequest() { display::queueKey(closeRequestKey); }

void reportWindowDestroyed() { display::loseWindow(); }

// The mouse presses kept for the next settling of events: a few are plenty.
constexpr std::size_t maxPresses = 8;

// Everything the display thread keeps between ticks; touched by it alone.
struct Window {
    Presenter presenter;
    KeyState keys;
    bool surfaceStale = false;                  // the window's size changed: fetch its surface again
    std::vector<SDL_MouseButtonEvent> presses;  // mouse presses not yet acted upon
};

// Never destroyed: the display thread may be parked when the process exits.
Window& window() {
    static Window* const theWindow = new Window();
    return *theWindow;
}

// Prepares SDL's video on X11 and Xlib's handlers, before the driver starts.
void prepareVideo() {
    // SIGINT and SIGTERM are the platform's own from the start of the process
    // (the platform's operations), not SDL's.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The close button is one request: a window event, not also a quit event.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Nothing here follows a drag out of the window; SDL's capture of the
    // pointer while a button is down would cost a round trip to the X server
    // at every press and release, and a flood of clicks minutes.
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    // Xlib's default handlers end the process with status 1. SDL keeps the
    // handler it finds at start-up and puts it back before it closes its
    // connections, whose last errors then still reach ours; and it installs
    // its own in between, so ours go in again afterwards.
    XSetErrorHandler(onXError);
    XSetIOErrorHandler(onXIOError);
    letScreenSaverRun();
}

// Opens SDL's window once SDL's video runs; returns "" or the cause of the
// failure.
std::string openSdlWindow(Window& w, const std::string& title, bool realDrivers) {
    XSetErrorHandler(onXError);
    XSetIOErrorHandler(onXIOError);
    if (!openPresenter(w.presenter, title)) {
        return describeFailure(realDrivers, std::string());
    }
    const X11Window x = x11WindowOf(w.presenter.window);
    if (x.display != nullptr) {
        xWindow.store(x.window);
        watchX11Window(x.display, x.window, reportCloseRequest, reportWindowDestroyed);
    }
    // The target is black before the window first shows.
    SDL_ShowWindow(w.presenter.window);
    SDL_StartTextInput();
    return std::string();
}

// Acts on one event: a pending key, the close request, a note for the next
// refresh. Everything else (key releases, modifiers, the pointer, focus,
// window manager messages) is dropped here.
void handleEvent(Window& w, const SDL_Event& event) {
    settleHeldText(w.keys, event.type == SDL_TEXTINPUT);
    switch (event.type) {
    case SDL_QUIT:
        display::queueKey(closeRequestKey);
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            if (!closeRequestAlreadySeen()) {
                display::queueKey(closeRequestKey);
            }
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            presentAllAgain(w.presenter);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            w.surfaceStale = true;  // fetched again between pumps, not inside SDL's
            break;
        default:
            break;
        }
        break;
    case SDL_KEYDOWN:
        handleKeyDown(w.keys, event.key);
        break;
    case SDL_TEXTINPUT:
        handleTextInput(w.keys, event.text.text);
        break;
    case SDL_MOUSEBUTTONDOWN:
        // Acted upon between pumps, not inside SDL's.
        if (w.presses.size() < maxPresses) {
            w.presses.push_back(event.button);
        }
        break;
    default:
        break;
    }
}

// Sees every event as SDL's pump makes it, on the display thread, and keeps
// none for SDL's queue: a flood of input (tens of thousands of key releases,
// modifier presses, pointer motions, raw X events) then costs a call each and
// no memory, and can never fill the queue and push out the close request or
// a key that comes after it. Only SDL's own end-of-pump marker goes through.
int filterEvent(void* userdata, SDL_Event* event) {
    if (event->type == SDL_POLLSENTINEL) {
        return 1;
    }
    if (display::stopRequested()) {
        // The program is ending: the rest of a backlog would only hold up
        // the end, which waits for this pump to return.
        dropPendingX11Events();
        return 0;
    }
    handleEvent(*static_cast<Window*>(userdata), *event);
    return 0;
}

// Events put straight into SDL's queue pass no filter; they are handled as
// the filtered ones are. Then whatever a pump left for later is settled.
void settleEvents(Window& w) {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        handleEvent(w, event);
    }
    releaseHeldText(w.keys);
    if (screenConfiguredSinceAsked() && !display::windowLost()) {
        followScreenSize(w.presenter);
    }
    if (w.surfaceStale && !display::windowLost()) {
        keepWindowSize(w.presenter);
        fetchSurface(w.presenter);
    }
    w.surfaceStale = false;
    for (const SDL_MouseButtonEvent& press : w.presses) {
        if (!display::windowLost()) {
            onMouseButton(w.presenter, press);
        }
    }
    w.presses.clear();
}

void refreshSdlWindow() { refresh(window().presenter); }

void waitForSdlEvents(int waitMs) {
    Window& w = window();
    // The filter handles what arrives meanwhile.
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, waitMs) != 0) {
        handleEvent(w, event);
    }
    settleEvents(w);
}

// Undoes whatever opening SDL's window made, also of a window it could not
// finish: the event filter, the watch of the X connection (before the
// connection closes), the target and the window, and SDL.
void closeSdlWindow() {
    Window& w = window();
    SDL_SetEventFilter(nullptr, nullptr);
    stopWatchingX11();
    closePresenter(w.presenter);
    SDL_Quit();
}

const display::Backend sdlBackend = {refreshSdlWindow, waitForSdlEvents, closeSdlWindow};

// A window that another program made (given_window.h): no SDL video and no
// keys, which are the window owner's; the window's own connection brings its
// size, its exposures and its end. Returns "" or the cause of the failure.
std::string openGivenWindow(Window& w) {
    XSetErrorHandler(onXError);
    XSetIOErrorHandler(onXIOError);
    xWindow.store(givenWindow().window);
    // A window destroyed meanwhile has queued the close request already.
    if (!openGivenPresenter(w.presenter) && !display::windowLost()) {
        return SDL_GetError();
    }
    return std::string();
}

void waitForGivenWindowEvents(int waitMs) {
    Window& w = window();
    const GivenWindowNews news = waitForGivenWindow(waitMs);
    if (news.destroyed) {
        display::loseWindow();
    } else if (news.resized && !display::windowLost()) {
        fetchSurface(w.presenter);
    } else if (news.exposed) {
        presentAllAgain(w.presenter);
    }
}

void closeGivenWindow() {
    closePresenter(window().presenter);
    disconnectGivenWindow();
}

const display::Backend givenBackend = {refreshSdlWindow, waitForGivenWindowEvents, closeGivenWindow};

display::Opening openDisplay(const std::string& title) {
    Window& w = window();
    if (givenWindow().display != nullptr) {
        const std::string failure = openGivenWindow(w);
        if (!failure.empty()) {
            closeGivenWindow();
            return {nullptr, failure};
        }
        return {&givenBackend, std::string()};
    }
    // SDL's video set-up and Xlib's locale crash where an allocation fails;
    // they are not entered without the room they take.
    if (!display::memoryLeft(display::windowSetUpBytes)) {
        return {nullptr, "not enough memory"};
    }
    w.presses.reserve(maxPresses);
    const bool realDrivers = realDriversWanted();
    const VideoOpening video = openVideo(realDrivers, title, prepareVideo);
    if (video.kind == VideoKind::wayland) {
        return {&wayland::backend, std::string()};
    }
    if (video.kind == VideoKind::none) {
        return {nullptr, video.failure};
    }
    std::string failure = openSdlWindow(w, title, realDrivers);
    if (!failure.empty()) {
        closeSdlWindow();
        return {nullptr, failure};
    }
    SDL_SetEventFilter(filterEvent, &w);
    return {&sdlBackend, std::string()};
}

}  // namespace

display::DisplayStart startDisplay(const std::string& title, bool (*abandon)(), std::string& failure) {
    return display::startDisplay(openDisplay, title, abandon, failure);
}

}  // namespace sdl
