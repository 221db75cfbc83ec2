// The display thread's life, shared by every backend. The program's thread
// meets it only through the display lock and the small control block below.
#include "display_thread.h"

#include "display_core.h"
#include "frame_pace.h"
#include "scarce_resources.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace display {

namespace {

// The display thread's stack, whatever the limit of the main stack (ulimit
// -s, which would otherwise size it) says: the deepest of the libraries it
// calls (Xlib's locale and connection set-up, libxkbcommon's keymap
// compiler, libdecor's plugin drawing the Wayland frame) stay far below
// this; it is the size the threads of a process get by default.
constexpr std::size_t displayStackBytes = std::size_t{8} << 20;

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
//   the window (the OpenWindow it was given) while startDisplay waits; a wait
//   abandoned on request leaves the thread to itself in this phase (the
//   platform then ends the process at once).
// - running: the window is open; the thread refreshes it and handles its
//   events (runTicks) until stopDisplay raises stopRequested.
// - failed: the window could not be had; the backend has undone what it
//   made, the thread ends, and startDisplay joins it and hands `failure` on.
// - finished: on stopDisplay's request the thread has closed the window
//   (Backend::close) and ends; stopDisplay joins it.
// - parked: a library that ends the process when it loses its connection
//   (Xlib) called parkDisplayThread on the thread that was inside it, from
//   any phase after idle. The thread sleeps there for the rest of the run:
//   startDisplay reports the failure without joining, stopDisplay stops
//   waiting and answers false, and Control is never destroyed; the platform
//   then ends the process without its exit handlers (process_end.h), which
//   might reach into the dead connection, leaving the pages to the parked
//   thread; and the display core's state (display_core.h) is constant-initialised
//   with nothing to destroy, so that nothing is torn down under it.
enum class Phase { idle, starting, running, failed, finished, parked };

struct Control {
    std::mutex mutex;
    std::condition_variable changed;
    Phase phase = Phase::idle;
    std::string failure;
    pthread_t thread{};
    bool joinable = false;  // `thread` was started and not joined
    std::atomic<bool> stopRequested{false};
};

// Never destroyed: the display thread may still be parked when the process
// exits.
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

std::atomic<bool> lost{false};
std::atomic<bool> lossReported{false};

// Refreshes the picture at a steady 60 Hz until the program asks the thread
// to stop, and in between waits for the window's events.
void runTicks(const Backend& backend) {
    using Clock = std::chrono::steady_clock;
    const auto tick = std::chrono::nanoseconds(1'000'000'000 / 60);
    Control& c = control();
    auto nextTick = Clock::now();
    while (!c.stopRequested.load()) {
        auto now = Clock::now();
        if (now >= nextTick) {
            if (!lost.load()) {
                backend.refresh();
                if (backend.canBeSeen == nullptr || backend.canBeSeen()) {
                    notePictureShown();
                }
            }
            nextTick += tick;
            if (nextTick <= now) {
                nextTick = now + tick;  // fell behind: no burst of catch-up refreshes
            }
        }
        now = Clock::now();
        const auto waitMs =
            std::chrono::ceil<std::chrono::milliseconds>(std::max(nextTick - now, Clock::duration::zero())).count();
        backend.waitForEvents(static_cast<int>(waitMs));
    }
}

void displayMain(OpenWindow open, std::string title) {
    // A display server that goes away makes the next write to its socket
    // raise SIGPIPE, which would kill the process before the library reports
    // the lost connection; and a file the limit of file sizes (ulimit -f)
    // refuses to grow, such as the shared memory of the picture, would raise
    // SIGXFSZ. For this thread alone the call just fails.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGPIPE);
    sigaddset(&signals, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Named for top -H and the benchmarks, which tell its time from the
    // program's own.
    pthread_setname_np(pthread_self(), "display");
    Opening opening;
    try {
        opening = open(title);
    } catch (const std::bad_alloc&) {
        opening = Opening{nullptr, "not enough memory"};
    }
    if (opening.backend == nullptr) {
        enterPhase(Phase::failed, opening.failure);
        return;
    }
    enterPhase(Phase::running);
    runTicks(*opening.backend);
    opening.backend->close();
    enterPhase(Phase::finished);
}

// Why a thread could not be started, in words: the system says only that a
// resource was short, which is the memory for its stack or the number of
// threads allowed.
std::string threadFailure(int error) {
    if (error != EAGAIN) {
        return std::generic_category().message(error);
    }
    return memoryLeft(displayStackBytes) ? "too many threads (the limit of processes, ulimit -u, is reached)"
                                         : "not enough memory";
}

struct ThreadStart {
    OpenWindow open;
    std::string title;
};

void* displayThread(void* start) {
    ThreadStart* const s = static_cast<ThreadStart*>(start);
    const OpenWindow open = s->open;
    std::string title = std::move(s->title);
    delete s;
    displayMain(open, std::move(title));
    return nullptr;
}

// Starts displayMain on a thread of displayStackBytes of stack; 0 or the
// error.
int startThread(Control& c, OpenWindow open, const std::string& title) {
    ThreadStart* start = nullptr;
    try {
        start = new ThreadStart{open, title};
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error == 0) {
        error = pthread_attr_setstacksize(&attributes, displayStackBytes);
        if (error == 0) {
            error = pthread_create(&c.thread, &attributes, displayThread, start);
        }
        pthread_attr_destroy(&attributes);
    }
    if (error != 0) {
        delete start;
        return error;
    }
    c.joinable = true;
    return 0;
}

void joinThread(Control& c) {
    pthread_join(c.thread, nullptr);
    c.joinable = false;
}

}  // namespace

DisplayStart startDisplay(OpenWindow open, const std::string& title, bool (*abandon)(), std::string& failure) {
    Control& c = control();
    c.phase = Phase::starting;
    if (const int error = startThread(c, open, title); error != 0) {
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
        joinThread(c);
        failure = c.failure;
        return DisplayStart::failed;
    }
    if (c.phase == Phase::parked) {
        // The connection broke while the window was being made; the thread
        // stays parked, and stopDisplay will not wait for it.
        failure = c.failure;
        return DisplayStart::failed;
    }
    return DisplayStart::open;
}

bool stopDisplay() {
    Control& c = control();
    if (!c.joinable) {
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
    joinThread(c);
    return true;
}

bool stopRequested() { return control().stopRequested.load(); }

void loseWindow() {
    lost.store(true);
    if (!lossReported.exchange(true)) {
        deliverKey(closeRequestKey);
    }
}

bool windowLost() { return lost.load(); }

void parkDisplayThread(const std::string& failure) {
    loseWindow();
    enterPhase(Phase::parked, failure);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

}  // namespace display
