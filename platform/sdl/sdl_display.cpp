// The display thread of the SDL2 platform. It alone calls SDL: it opens the
// window, refreshes it from the visible page at a steady 60 Hz (the transfer
// itself is sdl_present.cpp's), turns the window's events into pending keys,
// and turns a window or display connection lost from outside into a close
// request. The program's thread meets it only through the display lock and
// the small control block below.
#include "sdl_display.h"

#include "display_core.h"
#include "given_window.h"
#include "scarce_resources.h"
#include "screen_saver.h"
#include "sdl_drivers.h"
#include "sdl_keys.h"
#include "sdl_present.h"
#include "wayland_relay.h"
#include "wayland_window.h"
#include "x11_desktop.h"
#include "x11_watch.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace sdl {

namespace {

// The display thread's life, as the program's thread sees it through
// Control::phase (each change under Control::mutex, announced on `changed`):
//
//   idle ──startDisplay──> starting ──> running ──stopDisplay──> finished
//                             │            │
//                             ├──> failed  │
//                             └──> parked <┘
//
// - idle: no display thread; stopDisplay has nothing to stop.
// - starting: set by startDisplay before it makes the thread, which opens
//   SDL on a driver (sdl_drivers.cpp) and the window (openWindow) while
//   startDisplay waits; a wait abandoned on request leaves the thread to
//   itself in this phase (sdl_platform.cpp then ends the process at once).
// - running: the window is open; the thread refreshes it and handles its
//   events (runWindow) until stopDisplay raises stopRequested.
// - failed: the window could not be had; the thread has undone what it made
//   (closeWindow) and ends, and startDisplay joins it and hands `failure` on.
// - finished: on stopDisplay's request the thread has closed the window and
//   SDL (closeWindow) and ends; stopDisplay joins it.
// - parked: the connection to the X display broke. Xlib calls onXIOError on
//   the thread that was inside it (the display thread, which alone calls SDL
//   and Xlib), from any phase after idle, even midway through closeWindow,
//   and would end the process with status 1 if the handler returned: so the
//   handler queues the close request and then sleeps there for the rest of
//   the run, never to return. What that means elsewhere: here, startDisplay
//   reports the lost connection without joining, stopDisplay stops waiting
//   and answers false, and Control is never destroyed; sdl_platform.cpp's
//   endProgram then ends the process with _Exit, leaving the pages to the
//   parked thread and running no exit handler that might reach into the dead
//   connection; and the display core's state (display_core.h) is
//   constant-initialised with nothing to destroy, so that nothing is torn
//   down under the parked thread.
//
// A window that another program made (--root, --window-id) goes through the
// same phases without SDL's video: openGivenWindow, runGivenWindow and
// closeGivenWindow stand for openWindow, runWindow and closeWindow.
enum class Phase { idle, starting, running, failed, finished, parked };

struct Control {
    std::mutex mutex;
    std::condition_variable changed;
    Phase phase = Phase::idle;
    std::string failure;
    std::thread thread;
    std::atomic<bool> stopRequested{false};
};

// Never destroyed: the display thread may still be parked inside Xlib when
// the process exits.
Control& control() {
    static Control* const theControl = new Control();
    return *theControl;
}

void enterPhase(Phase phase, const std::string& failure = std::string()) {
    Control& c = control();
    {
        const std::lock_guard<std::mutex> guard(c.mutex);
        c.phase = phase;
        c.failure = failure;
    }
    c.changed.notify_all();
}

// What a lost window or display connection shares with the Xlib handlers,
// which run on whichever thread was in Xlib when the fault showed.
std::atomic<unsigned long> xWindow{0};
std::atomic<bool> windowLost{false};
std::atomic<bool> faultReported{false};

// The window is gone (or the connection to the display): stop drawing into
// it and let the program end as on a close request, once.
void loseWindow() {
    windowLost.store(true);
    if (!faultReported.exchange(true)) {
        queueKey(closeRequestKey);
    }
}

int onXError(Display* /*connection*/, XErrorEvent* error) {
    // Errors about other resources are SDL's own business; the default handler
    // would end the process with status 1 from this thread.
    const unsigned long ours = xWindow.load();
    if ((error->error_code == BadWindow || error->error_code == BadDrawable) && ours != 0 &&
        error->resourceid == ours) {
        loseWindow();
    }
    return 0;
}

int onXIOError(Display* /*connection*/) {
    // Xlib ends the process if this returns, and the connection is unusable:
    // report the close request and park this thread for the rest of the run.
    loseWindow();
    enterPhase(Phase::parked);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

// A close request seen early, while SDL's pump has events before it to
// dispatch; SDL's own report of it comes later and is counted off.
void reportCloseRequest() { queueKey(closeRequestKey); }

// The mouse presses kept for the next settling of events: a few are plenty.
constexpr std::size_t maxPresses = 8;

// Everything the display thread keeps between ticks; touched by it alone.
struct Window {
    Presenter presenter;
    KeyState keys;
    bool surfaceStale = false;                  // the window's size changed: fetch its surface again
    std::vector<SDL_MouseButtonEvent> presses;  // mouse presses not yet acted upon
};

// Opens SDL and the window; returns "" or the cause of the failure.
std::string openWindow(Window& w, const std::string& title) {
    const bool realDrivers = realDriversWanted();
    // SIGINT and SIGTERM are the platform's own from the start of the process
    // (sdl_platform.cpp), not SDL's.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The close button is one request: a window event, not also a quit event.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    prepareWaylandWindows();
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
    const std::string noVideo = openVideo(realDrivers);
    if (!noVideo.empty()) {
        return noVideo;
    }
    XSetErrorHandler(onXError);
    XSetIOErrorHandler(onXIOError);
    if (!openPresenter(w.presenter, title)) {
        return describeFailure(realDrivers, std::string());
    }
    const X11Window x = x11WindowOf(w.presenter.window);
    if (x.display != nullptr) {
        xWindow.store(x.window);
        watchX11Window(x.display, x.window, reportCloseRequest, loseWindow);
    }
    // A Wayland connection that failed while the window and its renderer
    // were made would hold SDL's showing of the window for ever, waiting for
    // the compositor's answer to a request never sent.
    const std::string broken =
        waylandConnectionFailure(w.presenter.window, waylandDisplayName(), CompositorGone::failure);
    if (!broken.empty()) {
        return broken;
    }
    // The target is black before the window first shows.
    SDL_ShowWindow(w.presenter.window);
    SDL_StartTextInput();
    if (w.presenter.target != Target::renderer) {
        return std::string();
    }
    // The first picture is what makes the window appear on Wayland, and
    // what needs the most of the connection (a buffer shared with the
    // compositor): a connection that failed by then leaves no window.
    refresh(w.presenter);
    return waylandConnectionFailure(w.presenter.window, waylandDisplayName(), CompositorGone::closeRequest);
}

// Acts on one event: a pending key, the close request, a note for the next
// refresh. Everything else (key releases, modifiers, the pointer, focus,
// window manager messages) is dropped here.
void handleEvent(Window& w, const SDL_Event& event) {
    settleHeldText(w.keys, event.type == SDL_TEXTINPUT);
    switch (event.type) {
    case SDL_QUIT:
        queueKey(closeRequestKey);
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            if (!closeRequestAlreadySeen()) {
                queueKey(closeRequestKey);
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
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
        w.surfaceStale = true;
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
    if (control().stopRequested.load()) {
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
    if (screenConfiguredSinceAsked() && !windowLost.load()) {
        followScreenSize(w.presenter);
    }
    if (w.surfaceStale && !windowLost.load()) {
        keepWindowSize(w.presenter);
        fetchSurface(w.presenter);
    }
    w.surfaceStale = false;
    for (const SDL_MouseButtonEvent& press : w.presses) {
        if (!windowLost.load()) {
            onMouseButton(w.presenter, press);
        }
    }
    w.presses.clear();
}

// Refreshes the picture at a steady 60 Hz until the program asks the thread
// to stop, and in between waits for the window's events: `waitForEvents(ms)`
// handles what arrives within ms milliseconds.
template <typename WaitForEvents>
void runTicks(Presenter& presenter, WaitForEvents waitForEvents) {
    using Clock = std::chrono::steady_clock;
    const auto tick = std::chrono::nanoseconds(1'000'000'000 / 60);
    Control& c = control();
    auto nextTick = Clock::now();
    while (!c.stopRequested.load()) {
        auto now = Clock::now();
        if (now >= nextTick) {
            if (!windowLost.load()) {
                refresh(presenter);
            }
            nextTick += tick;
            if (nextTick <= now) {
                nextTick = now + tick;  // fell behind: no burst of catch-up refreshes
            }
        }
        now = Clock::now();
        const auto waitMs =
            std::chrono::ceil<std::chrono::milliseconds>(std::max(nextTick - now, Clock::duration::zero())).count();
        waitForEvents(static_cast<int>(waitMs));
    }
}

void runWindow(Window& w) {
    runTicks(w.presenter, [&w](int waitMs) {
        // The filter handles what arrives meanwhile.
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, waitMs) != 0) {
            handleEvent(w, event);
        }
        settleEvents(w);
    });
}

// A window that another program made (given_window.h): no SDL video and no
// keys, which are the window owner's; the window's own connection brings its
// size, its exposures and its end. Returns "" or the cause of the failure.
std::string openGivenWindow(Window& w) {
    XSetErrorHandler(onXError);
    XSetIOErrorHandler(onXIOError);
    xWindow.store(givenWindow().window);
    // A window destroyed meanwhile has queued the close request already.
    if (!openGivenPresenter(w.presenter) && !windowLost.load()) {
        return SDL_GetError();
    }
    return std::string();
}

void runGivenWindow(Window& w) {
    runTicks(w.presenter, [&w](int waitMs) {
        const GivenWindowNews news = waitForGivenWindow(waitMs);
        if (news.destroyed) {
            loseWindow();
        } else if (news.resized && !windowLost.load()) {
            fetchSurface(w.presenter);
        } else if (news.exposed) {
            presentAllAgain(w.presenter);
        }
    });
}

void closeGivenWindow(Window& w) {
    closePresenter(w.presenter);
    disconnectGivenWindow();
}

// Undoes whatever openWindow made, also of a window it could not finish:
// the watch of the X connection (before the connection closes), the target
// and the window, SDL, and the Wayland relay behind SDL's connection.
void closeWindow(Window& w) {
    stopWatchingX11();
    closePresenter(w.presenter);
    SDL_Quit();
    stopWaylandRelay();
}

void displayMain(std::string title) {
    // A display server that goes away makes the next write to its socket
    // raise SIGPIPE, which would kill the process before Xlib reports the
    // lost connection; for this thread alone the write just fails.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    Window w;
    const bool given = givenWindow().display != nullptr;
    std::string failure;
    // SDL's video set-up and Xlib's locale crash where an allocation fails;
    // they are not entered without the room they take.
    if (!memoryLeft(windowSetUpBytes)) {
        failure = "not enough memory";
    } else {
        try {
            w.presses.reserve(maxPresses);
            failure = given ? openGivenWindow(w) : openWindow(w, title);
        } catch (const std::bad_alloc&) {
            failure = "not enough memory";
        }
    }
    if (failure.empty() && given) {
        enterPhase(Phase::running);
        runGivenWindow(w);
    } else if (failure.empty()) {
        SDL_SetEventFilter(filterEvent, &w);
        enterPhase(Phase::running);
        runWindow(w);
        SDL_SetEventFilter(nullptr, nullptr);
    }
    if (given) {
        closeGivenWindow(w);
    } else {
        closeWindow(w);
    }
    enterPhase(failure.empty() ? Phase::finished : Phase::failed, failure);
}

// Why a thread could not be started, in words: the system says only that a
// resource was short, which is the memory for its stack or the number of
// threads allowed.
std::string threadFailure(const std::system_error& error) {
    if (error.code() != std::errc::resource_unavailable_try_again) {
        return error.code().message();
    }
    std::size_t stack = std::size_t{8} << 20;
    pthread_attr_t defaults;
    if (pthread_getattr_default_np(&defaults) == 0) {
        pthread_attr_getstacksize(&defaults, &stack);
        pthread_attr_destroy(&defaults);
    }
    return memoryLeft(stack) ? "too many threads (the limit of processes, ulimit -u, is reached)"
                             : "not enough memory";
}

}  // namespace

DisplayStart startDisplay(const std::string& title, bool (*abandon)(), std::string& failure) {
    Control& c = control();
    c.phase = Phase::starting;
    try {
        c.thread = std::thread(displayMain, title);
    } catch (const std::system_error& error) {
        c.phase = Phase::idle;
        failure = "cannot start the display thread: " + threadFailure(error);
        return DisplayStart::failed;
    }
    std::unique_lock<std::mutex> guard(c.mutex);
    const auto started = [&c] { return c.phase != Phase::starting; };
    // The wait looks at `abandon` between slices: a signal handler can only
    // raise a flag, not wake a condition variable.
    constexpr auto slice = std::chrono::milliseconds(50);
    constexpr int graceSlices = 20;  // one second
    for (int abandoning = 0; !c.changed.wait_for(guard, slice, started);) {
        // A healthy display finishes the window within the grace, and the
        // program then ends through its ordinary path.
        abandoning = abandon() ? abandoning + 1 : 0;
        if (abandoning > graceSlices) {
            return DisplayStart::abandoned;
        }
    }
    if (c.phase == Phase::failed) {
        guard.unlock();
        c.thread.join();
        failure = c.failure;
        return DisplayStart::failed;
    }
    if (c.phase == Phase::parked) {
        // The connection broke while the window was being made (Xlib gives
        // up on it when an allocation fails too); the thread stays parked,
        // and stopDisplay will not wait for it.
        const std::string exhausted = exhaustedResource();
        failure = "the connection to the display was lost" + (exhausted.empty() ? "" : ": " + exhausted);
        return DisplayStart::failed;
    }
    return DisplayStart::open;
}

bool stopDisplay() {
    Control& c = control();
    if (!c.thread.joinable()) {
        return true;
    }
    c.stopRequested.store(true);
    std::unique_lock<std::mutex> guard(c.mutex);
    // A display server that stopped answering must not hold the end of the
    // program for ever.
    c.changed.wait_for(guard, std::chrono::seconds(3),
                       [&c] { return c.phase == Phase::finished || c.phase == Phase::parked; });
    if (c.phase != Phase::finished) {
        return false;
    }
    guard.unlock();
    c.thread.join();
    return true;
}

}  // namespace sdl
