// The real platform: the operations of platform.h on the shared display core,
// with a window on SDL2 that a display thread of its own refreshes (see
// sdl_display.cpp), the monotonic clock, and the end of the program.
#include "display_core.h"
#include "platform.h"
#include "sdl_display.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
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

// The program file's name without directory and extension.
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

}  // namespace

int openScreen(int /*width*/, int /*height*/, int /*depth*/, int pages, int /*modeFlags*/, int /*refreshRate*/) {
    if (display::state().open) {
        return 0;
    }
    display::openPages(pages);
    const std::string name = programName();
    const std::string failure = sdl::startDisplay(name);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s: cannot open a window: %s\n", name.c_str(), failure.c_str());
        endProgram(1);
    }
    return 0;
}

void setPages(int work, int visible) { display::setPagesStep(work, visible); }

std::string pollKey() { return display::pollKeyStep(); }

double secondsNow() { return std::chrono::duration<double>(Clock::now() - clockOrigin()).count(); }

void endProgram(int status) {
    // The program may end from inside a locked pass; the display thread
    // needs the lock for its last refresh before it can see the stop.
    display::releaseProgramLock();
    if (!sdl::stopDisplay()) {
        // The display thread is parked inside Xlib after losing the display,
        // or hangs on it: leave the pages to it, and run no exit handler that
        // might reach into the dead connection.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    display::closePages();
    std::exit(status);
}
