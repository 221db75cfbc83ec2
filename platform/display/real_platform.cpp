// The real platform: the operations of platform.h on the shared display core,
// with a window that a display thread of its own refreshes (see
// display_choice.cpp), the monotonic clock, and the end of the program.
#include "display_choice.h"
#include "display_core.h"
#include "display_thread.h"
#include "frame_pace.h"
#include "platform.h"
#include "process_end.h"
#include "program_name.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

const Clock::time_point& clockOrigin() {
    static const Clock::time_point origin = Clock::now();
    return origin;
}

// Taken while the process starts, before main: readings count from the start
// of the program, not from the machine's boot, so that their single-precision
// copies keep a fine step however long the machine has been up.
[[maybe_unused]] const Clock::time_point& originAtStart = clockOrigin();

// Ctrl+C and SIGTERM from the terminal ask the program to close, as the
// close button does, from the start of the process on: seeding runs before
// the window opens, and the program's exit status is 0 whenever it ends on
// request. The handler only notes the request, and wakes a program that
// waits for its frame; pollKey delivers it.
std::atomic<bool> interruptRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may only touch a lock-free flag");

extern "C" void onInterrupt(int /*signal*/) {
    interruptRequested.store(true);
    display::wakeProgram();
}

bool installInterruptHandlers() {
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction previous {};
        // A signal the caller set to be ignored (a background job's SIGINT)
        // stays ignored.
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_DFL) {
            struct sigaction action {};
            action.sa_handler = onInterrupt;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            sigaction(signal, &action, nullptr);
        }
    }
    return true;
}

[[maybe_unused]] const bool interruptHandlersInstalled = installInterruptHandlers();

}  // namespace

namespace display {

std::string programName() {
    std::string path;
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length > 0) {
        path.assign(buffer, static_cast<std::size_t>(length));
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
            path.resize(path.size() - deleted.size());
        }
    } else {
        path = program_invocation_short_name;
    }
    std::string name = path.substr(path.find_last_of('/') + 1);
    const std::string::size_type dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) {
        name.resize(dot);
    }
    return name;
}

}  // namespace display

int openScreen(int /*width*/, int /*height*/, int /*depth*/, int pages, int /*modeFlags*/, int /*refreshRate*/) {
    if (display::state().open) {
        return 0;
    }
    const std::string name = display::programName();
    try {
        display::openPages(pages);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: cannot open a window: no memory for its pages\n", name.c_str());
        endProgram(1);
    }
    std::string failure;
    switch (display::startDisplay(
        display::openChosenDisplay, name, [] { return interruptRequested.load(); }, failure)) {
    case display::DisplayStart::open:
        break;
    case display::DisplayStart::failed:
        std::fprintf(stderr, "%s: cannot open a window: %s\n", name.c_str(), failure.c_str());
        endProgram(1);
    case display::DisplayStart::abandoned:
        // Ended on request before the window could open: the display thread
        // is stuck in the display server's connection, and no exit handler
        // may wait for it or reach into that connection.
        display::endProcess(0, display::ExitHandlers::skip);
    }
    return 0;
}

void setPages(int work, int visible) { display::setPagesStep(work, visible); }

std::string pollKey() {
    for (;;) {
        if (interruptRequested.exchange(false)) {
            return closeRequestKey;
        }
        std::string key = display::pollKeyStep();
        // A program holding the display lock would keep the display thread
        // from the picture its frame waits for.
        if (!key.empty() || display::state().programHoldsLock) {
            return key;
        }
        switch (display::awaitFrameTurn()) {
        case display::FrameTurn::begin:
            return key;
        case display::FrameTurn::lookForKey:
            break;
        case display::FrameTurn::reportFailed:
            std::fprintf(stderr, "%s: cannot write the frame rate to standard output: %s\n",
                         display::programName().c_str(), std::strerror(errno));
            endProgram(1);
        }
    }
}

double secondsNow() { return std::chrono::duration<double>(Clock::now() - clockOrigin()).count(); }

void endProgram(int status) {
    // The program may end from inside a locked pass; the display thread
    // needs the lock for its last refresh before it can see the stop.
    display::releaseProgramLock();
    if (!display::stopDisplay()) {
        // The display thread is parked inside Xlib after losing the display,
        // or hangs on it: leave the pages to it, and run no exit handler that
        // might reach into the dead connection.
        display::endProcess(status, display::ExitHandlers::skip);
    }
    display::closePages();
    display::endProcess(status);
}
