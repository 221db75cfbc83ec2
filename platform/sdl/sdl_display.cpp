// The display thread of the SDL2 platform. It alone calls SDL: it opens the
// window, refreshes it from the visible page at a steady 60 Hz (the transfer
// itself is sdl_present.cpp's), turns the window's events into pending keys,
// and turns a window or display connection lost from outside into a close
// request. The program's thread meets it only through the display lock and
// the small control block below.
#include "sdl_display.h"

#include "display_core.h"
#include "sdl_present.h"
#include "wayland_probe.h"
#include "x11_watch.h"
#include "x11_window.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace sdl {

namespace {

// How the program's thread and the display thread hand over start and end.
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

void queueKey(const char* text) {
    display::DisplayState& s = display::state();
    display::displayLock(s.lock);
    display::queueKeyLocked(text);
    display::displayUnlock(s.lock);
}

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

bool nonEmpty(const char* value) { return value != nullptr && value[0] != '\0'; }

// A cause that tells the user what to do, where SDL only says that the
// drivers asked for are not available. `waylandCause` says why Wayland was
// not tried, if it was left out.
std::string describeFailure(bool realDrivers, const std::string& waylandCause) {
    const char* error = SDL_GetError();
    std::string cause = nonEmpty(error) ? error : "unknown error";
    if (realDrivers) {
        const char* x11Display = std::getenv("DISPLAY");
        const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
        if (!nonEmpty(x11Display) && !nonEmpty(waylandDisplay)) {
            return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        }
        if (nonEmpty(x11Display) && cause.find("not available") != std::string::npos) {
            return std::string("cannot connect to the display \"") + x11Display + "\"";
        }
        if (!nonEmpty(x11Display) && !waylandCause.empty()) {
            return waylandCause;
        }
        if (!nonEmpty(x11Display) && cause.find("not available") != std::string::npos) {
            return "cannot connect to the Wayland display \"" + std::string(waylandDisplay) + "\"";
        }
    }
    return cause;
}

// The Wayland display SDL would open, as the user would name it.
std::string waylandDisplayName() {
    const char* const name = std::getenv("WAYLAND_DISPLAY");
    return nonEmpty(name) ? name : "wayland-0";
}

// The video drivers SDL may try, in order: X11, and Wayland where its socket
// can be found (without a runtime directory its library complains on
// stderr), or those the environment names. Notes in `waylandCause` why
// Wayland was left out.
std::vector<std::string> candidateDrivers(bool realDrivers, std::string& waylandCause) {
    std::vector<std::string> drivers;
    if (realDrivers) {
        drivers.push_back("x11");
        const char* const waylandDisplay = std::getenv("WAYLAND_DISPLAY");
        if (nonEmpty(std::getenv("XDG_RUNTIME_DIR")) || (nonEmpty(waylandDisplay) && waylandDisplay[0] == '/')) {
            drivers.push_back("wayland");
        } else if (nonEmpty(waylandDisplay)) {
            waylandCause = "the Wayland display \"" + waylandDisplayName() +
                "\" cannot be found: XDG_RUNTIME_DIR (the folder of its socket) is not set";
        }
    } else {
        const std::string named = std::getenv("SDL_VIDEODRIVER");
        for (std::string::size_type start = 0; start <= named.size();) {
            const std::string::size_type end = std::min(named.find(',', start), named.size());
            // An empty name would have SDL try every driver it has.
            if (end > start) {
                drivers.push_back(named.substr(start, end - start));
            }
            start = end + 1;
        }
    }
    return drivers;
}

// Opens SDL's video on the first of the candidate drivers that is there,
// going down the list as SDL itself would, but one driver at a time: the
// Wayland display is looked at (SDL's driver crashes on a compositor without
// an input seat) only when its turn comes, never while an X display before
// it opens, so that a compositor that hangs or lingers beside an X desktop
// cannot hold up the window. Returns "" or the cause of the failure.
std::string openVideo(bool realDrivers) {
    std::string waylandCause;
    std::string tried;
    for (const std::string& driver : candidateDrivers(realDrivers, waylandCause)) {
        // SDL takes a driver's name in any case.
        if (strcasecmp(driver.c_str(), "wayland") == 0 && probeWaylandSeat() == WaylandSeat::missing) {
            waylandCause =
                "the Wayland display \"" + waylandDisplayName() + "\" has no keyboard or pointer (no input seat)";
            continue;
        }
        // Above the environment's own choice, which it only narrows.
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
        if (SDL_Init(SDL_INIT_VIDEO) == 0) {
            return std::string();
        }
        // A driver that is there but fails to start ends the search, as it
        // does in SDL's own; one that is not there names every one tried.
        const std::string error = SDL_GetError();
        if (error != driver + " not available") {
            return describeFailure(realDrivers, waylandCause);
        }
        tried += (tried.empty() ? "" : ",") + driver;
        SDL_SetError("%s not available", tried.c_str());
    }
    if (tried.empty()) {
        return waylandCause.empty() ? "no video driver is named in SDL_VIDEODRIVER" : waylandCause;
    }
    return describeFailure(realDrivers, waylandCause);
}

// A close request seen early, while SDL's pump has events before it to
// dispatch; SDL's own report of it comes later and is counted off.
void reportCloseRequest() { queueKey(closeRequestKey); }

// Everything the display thread keeps between ticks; touched by it alone.
struct Window {
    Presenter picture;
    bool dropNextText = false;                  // the next text input belongs to a press already handled
    const char* heldName = nullptr;             // a keypad key's name, until the next event shows whether it typed
    bool surfaceStale = false;                  // the window's size changed: fetch its surface again
    std::vector<SDL_MouseButtonEvent> presses;  // mouse presses not yet acted upon
};

// Opens SDL and the window; returns "" or the cause of the failure.
std::string openWindow(Window& w, const std::string& title) {
    // Without a display SDL would fall back to an invisible window; ask for
    // the real drivers unless the environment names one.
    const bool realDrivers = !nonEmpty(std::getenv("SDL_VIDEODRIVER"));
    // SIGINT and SIGTERM are the platform's own from the start of the process
    // (sdl_platform.cpp), not SDL's.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The close button is one request: a window event, not also a quit event.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Xlib's default handlers end the process with status 1. SDL keeps the
    // handler it finds at start-up and puts it back before it closes its
    // connections, whose last errors then still reach ours; and it installs
    // its own in between, so ours go in again afterwards.
    XSetErrorHandler(onXError);
    XSetIOErrorHandler(onXIOError);
    const std::string noVideo = openVideo(realDrivers);
    if (!noVideo.empty()) {
        return noVideo;
    }
    XSetErrorHandler(onXError);
    XSetIOErrorHandler(onXIOError);
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool x11 = driver != nullptr && std::strcmp(driver, "x11") == 0;
    if (x11) {
        // The plain window surface goes through X shared memory; the default
        // path would take a hidden GL context and dozens of threads.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    w.picture.wayland = driver != nullptr && std::strcmp(driver, "wayland") == 0;
    w.picture.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, screenWidth,
                                        screenHeight, SDL_WINDOW_HIDDEN | presenterWindowFlags(w.picture.wayland));
    if (w.picture.window != nullptr) {
        applyDesktopScale(w.picture);
    }
    if (w.picture.window == nullptr || !fetchSurface(w.picture)) {
        return describeFailure(realDrivers, std::string());
    }
    const X11Window x = x11WindowOf(w.picture.window);
    if (x.display != nullptr) {
        xWindow.store(x.window);
        watchX11Window(x.display, x.window, reportCloseRequest, loseWindow);
    }
    // The target is black before the window first shows.
    SDL_ShowWindow(w.picture.window);
    SDL_StartTextInput();
    return std::string();
}

// The pending-key text of one key-down event, or null when the press queues
// nothing on its own (it types a character, which comes as text input, or it
// is a modifier or a key without a name here). A keypad key that types a
// digit with Num Lock on gets its name without Num Lock (KP_8 "Up").
const char* keyDownText(SDL_Keycode key, Uint16 modifiers) {
    switch (key) {
    case SDLK_ESCAPE:
        return "\x1b";
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER:
        return "\r";
    case SDLK_TAB:
    case SDLK_KP_TAB:
        return "\t";
    case SDLK_BACKSPACE:
    case SDLK_KP_BACKSPACE:
        return "\b";
    case SDLK_UP:
        return "Up";
    case SDLK_DOWN:
        return "Down";
    case SDLK_LEFT:
        return "Left";
    case SDLK_RIGHT:
        return "Right";
    case SDLK_INSERT:
        return "Insert";
    case SDLK_DELETE:
        return "Delete";
    case SDLK_HOME:
        return "Home";
    case SDLK_END:
        return "End";
    case SDLK_PAGEUP:
        return "PageUp";
    case SDLK_PAGEDOWN:
        return "PageDown";
    case SDLK_F1:
        return "F1";
    case SDLK_F2:
        return "F2";
    case SDLK_F3:
        return "F3";
    case SDLK_F4:
        return "F4";
    case SDLK_F5:
        return "F5";
    case SDLK_F6:
        return "F6";
    case SDLK_F7:
        return "F7";
    case SDLK_F8:
        return "F8";
    case SDLK_F9:
        return "F9";
    case SDLK_F10:
        return "F10";
    case SDLK_F11:
        return "F11";
    case SDLK_F12:
        return "F12";
    case SDLK_KP_8:
        return "Up";
    case SDLK_KP_2:
        return "Down";
    case SDLK_KP_4:
        return "Left";
    case SDLK_KP_6:
        return "Right";
    case SDLK_KP_0:
        return "Insert";
    case SDLK_KP_PERIOD:
        return "Delete";
    case SDLK_KP_7:
        return "Home";
    case SDLK_KP_1:
        return "End";
    case SDLK_KP_9:
        return "PageUp";
    case SDLK_KP_3:
        return "PageDown";
    default:
        break;
    }
    // Ctrl+letter types a control character, which comes as no text input.
    if ((modifiers & KMOD_CTRL) != 0 && key >= SDLK_a && key <= SDLK_z) {
        static const char controls[26][2] = {{1, 0},  {2, 0},  {3, 0},  {4, 0},  {5, 0},  {6, 0},  {7, 0},
                                             {8, 0},  {9, 0},  {10, 0}, {11, 0}, {12, 0}, {13, 0}, {14, 0},
                                             {15, 0}, {16, 0}, {17, 0}, {18, 0}, {19, 0}, {20, 0}, {21, 0},
                                             {22, 0}, {23, 0}, {24, 0}, {25, 0}, {26, 0}};
        return controls[key - SDLK_a];
    }
    return nullptr;  // KP_5, modifiers, unnamed keys, typed characters
}

// The keypad keys that type a digit or the decimal point when Num Lock is on
// and are editing and arrow keys when it is off.
bool typesOnTheKeypad(SDL_Keycode key) { return (key >= SDLK_KP_1 && key <= SDLK_KP_0) || key == SDLK_KP_PERIOD; }

// Queues the keypad name held back by the last key-down, if any: the event
// after it was not its text, so Num Lock was off.
void releaseHeldName(Window& w) {
    if (w.heldName != nullptr) {
        queueKey(w.heldName);
        w.heldName = nullptr;
    }
}

void handleKeyDown(Window& w, const SDL_KeyboardEvent& key) {
    if (key.repeat != 0) {
        w.dropNextText = true;  // and so is the text it may type
        return;
    }
    const char* const text = keyDownText(key.keysym.sym, key.keysym.mod);
    if (text != nullptr && typesOnTheKeypad(key.keysym.sym)) {
        // The drivers send a key's text right behind its key-down, so the
        // next event tells whether it types, whatever SDL believes of Num
        // Lock (its modifier state can differ from the display's).
        w.heldName = text;
        w.dropNextText = false;
        return;
    }
    if (text != nullptr) {
        queueKey(text);
    }
    // A press queued by its name must not come back through text input.
    w.dropNextText = text != nullptr;
}

// Acts on one event: a pending key, the close request, a note for the next
// refresh. Everything else (key releases, modifiers, the pointer, focus,
// window manager messages) is dropped here.
void handleEvent(Window& w, const SDL_Event& event) {
    if (w.heldName != nullptr) {
        if (event.type == SDL_TEXTINPUT) {
            w.heldName = nullptr;  // Num Lock is on: the digit comes as text input
        } else {
            releaseHeldName(w);
        }
    }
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
            w.picture.presentAll = true;
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            w.surfaceStale = true;  // fetched again between pumps, not inside SDL's
            break;
        default:
            break;
        }
        break;
    case SDL_KEYDOWN:
        handleKeyDown(w, event.key);
        break;
    case SDL_TEXTINPUT:
        if (!w.dropNextText) {
            queueKey(event.text.text);
        }
        w.dropNextText = false;
        break;
    case SDL_MOUSEBUTTONDOWN:
        // Acted upon between pumps, not inside SDL's; a few are plenty.
        if (w.presses.size() < 8) {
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
    releaseHeldName(w);
    if (w.surfaceStale && !windowLost.load()) {
        fetchSurface(w.picture);
    }
    w.surfaceStale = false;
    for (const SDL_MouseButtonEvent& press : w.presses) {
        if (!windowLost.load()) {
            onMouseButton(w.picture, press);
        }
    }
    w.presses.clear();
}

void runWindow(Window& w) {
    using Clock = std::chrono::steady_clock;
    const auto tick = std::chrono::nanoseconds(1'000'000'000 / 60);
    Control& c = control();
    auto nextTick = Clock::now();
    while (!c.stopRequested.load()) {
        auto now = Clock::now();
        if (now >= nextTick) {
            if (!windowLost.load()) {
                refresh(w.picture);
            }
            nextTick += tick;
            if (nextTick <= now) {
                nextTick = now + tick;  // fell behind: no burst of catch-up refreshes
            }
        }
        now = Clock::now();
        const auto waitMs =
            std::chrono::ceil<std::chrono::milliseconds>(std::max(nextTick - now, Clock::duration::zero())).count();
        // The filter handles what arrives meanwhile.
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, static_cast<int>(waitMs)) != 0) {
            handleEvent(w, event);
        }
        settleEvents(w);
    }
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
    const std::string failure = openWindow(w, title);
    if (!failure.empty()) {
        if (w.picture.window != nullptr) {
            releaseSurface(w.picture);
            SDL_DestroyWindow(w.picture.window);
        }
        SDL_Quit();
        enterPhase(Phase::failed, failure);
        return;
    }
    SDL_SetEventFilter(filterEvent, &w);
    enterPhase(Phase::running);
    runWindow(w);
    SDL_SetEventFilter(nullptr, nullptr);
    stopWatchingX11();
    releaseSurface(w.picture);
    SDL_DestroyWindow(w.picture.window);
    SDL_Quit();
    enterPhase(Phase::finished);
}

}  // namespace

DisplayStart startDisplay(const std::string& title, bool (*abandon)(), std::string& failure) {
    Control& c = control();
    c.phase = Phase::starting;
    c.thread = std::thread(displayMain, title);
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
        // The connection broke while the window was being made; the thread
        // stays parked, and stopDisplay will not wait for it.
        failure = "the connection to the display was lost";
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
