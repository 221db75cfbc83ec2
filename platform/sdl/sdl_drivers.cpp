// The choice of the display and the wording of a failure to open the window,
// on the display thread before the window is made: SDL's X11 driver, or the
// platform's own Wayland client. SDL's drivers that show nothing on any
// screen are not taken.
#include "sdl_drivers.h"

#include "scarce_resources.h"
#include "wayland_window.h"

#include <SDL.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace sdl {

namespace {

bool nonEmpty(const char* value) { return value != nullptr && value[0] != '\0'; }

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

bool names(const std::vector<std::string>& drivers, const char* driver) {
    return std::any_of(drivers.begin(), drivers.end(),
                       [driver](const std::string& name) { return strcasecmp(name.c_str(), driver) == 0; });
}

// describeFailure, where `drivers` were asked for. A connection refused for
// lack of a file descriptor or of memory says so.
std::string describeFailureOf(bool realDrivers, const std::vector<std::string>& drivers,
                              const std::string& waylandCause, const std::string& error) {
    const std::string cause = !error.empty() ? error : "unknown error";
    if (cause.find("not available") == std::string::npos) {
        return cause;
    }
    const char* const x11Display = std::getenv("DISPLAY");
    const char* const waylandDisplay = std::getenv("WAYLAND_DISPLAY");
    const bool x11 = names(drivers, "x11");
    const bool wayland = names(drivers, "wayland") || (realDrivers && !waylandCause.empty());
    if (realDrivers && !nonEmpty(x11Display) && !nonEmpty(waylandDisplay)) {
        return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    }
    std::string unreachable;
    if (x11 && nonEmpty(x11Display)) {
        unreachable = std::string("cannot connect to the display \"") + x11Display + "\"";
    } else if (wayland && !waylandCause.empty()) {
        return waylandCause;
    } else if (wayland) {
        unreachable = "cannot connect to the Wayland display \"" + waylandDisplayName() + "\"";
    } else if (x11) {
        return "no X display (DISPLAY is not set)";
    } else {
        return cause;
    }
    const std::string exhausted = display::exhaustedResource();
    return exhausted.empty() ? unreachable : unreachable + ": " + exhausted;
}

// Whether SDL's video driver `name` shows nothing on any screen (the dummy,
// evdev and offscreen drivers).
bool showsNoWindow(const std::string& name) {
    for (const char* windowless : {"dummy", "evdev", "offscreen"}) {
        if (strcasecmp(name.c_str(), windowless) == 0) {
            return true;
        }
    }
    return false;
}

// The number of the X screen that DISPLAY names ("host:display.screen"), 0
// when it names none.
long screenNamed(const char* display) {
    const char* const colon = display != nullptr ? std::strrchr(display, ':') : nullptr;
    const char* const dot = colon != nullptr ? std::strchr(colon, '.') : nullptr;
    return dot != nullptr ? std::strtol(dot + 1, nullptr, 10) : 0;
}

// SDL lists the displays of every screen of an X server, screen 0's first
// (unless the named screen has a primary output), and opens the window on
// the first: where DISPLAY names another screen, SDL is kept to that screen
// alone, which it then takes as a whole, without RANDR's outputs.
void openDisplaysScreen() {
    if (screenNamed(std::getenv("DISPLAY")) != 0) {
        SDL_SetHint(SDL_HINT_VIDEO_X11_XRANDR, "0");
    }
}

}  // namespace

std::string waylandDisplayName() {
    const char* const name = std::getenv("WAYLAND_DISPLAY");
    return nonEmpty(name) ? name : "wayland-0";
}

bool realDriversWanted() { return !nonEmpty(std::getenv("SDL_VIDEODRIVER")); }

std::string describeFailure(bool realDrivers, const std::string& waylandCause) {
    std::string ignored;
    const char* const error = SDL_GetError();
    return describeFailureOf(realDrivers, candidateDrivers(realDrivers, ignored), waylandCause,
                             nonEmpty(error) ? error : "");
}

// Goes down the list of candidate drivers as SDL itself would, but one
// driver at a time: the Wayland display is looked at only when its turn
// comes, never while an X display before it opens, so that a compositor that
// hangs or lingers beside an X desktop cannot hold up the window.
VideoOpening openVideo(bool realDrivers, const std::string& title, void (*prepare)()) {
    std::string waylandCause;
    std::string tried;
    std::string windowless;
    const std::vector<std::string> drivers = candidateDrivers(realDrivers, waylandCause);
    for (const std::string& driver : drivers) {
        // The program's one output is its window.
        if (showsNoWindow(driver)) {
            windowless = driver;
            continue;
        }
        // Named in any case, as SDL takes its drivers' names.
        if (strcasecmp(driver.c_str(), "wayland") == 0) {
            const wayland::WindowOpening opening = wayland::openWindow(title, waylandDisplayName());
            if (opening.outcome == wayland::Outcome::open) {
                return {VideoKind::wayland, std::string()};
            }
            if (opening.outcome == wayland::Outcome::failed) {
                return {VideoKind::none, opening.cause};
            }
            if (!opening.cause.empty()) {
                waylandCause = opening.cause;
                continue;
            }
        } else if (strcasecmp(driver.c_str(), "x11") == 0 && !nonEmpty(std::getenv("DISPLAY"))) {
            // SDL's X11 driver is not there without an X display, and SDL
            // need not start to say so.
        } else {
            if (strcasecmp(driver.c_str(), "x11") == 0) {
                openDisplaysScreen();
            }
            prepare();
            // Above the environment's own choice, which it only narrows.
            SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
            if (SDL_Init(SDL_INIT_VIDEO) == 0) {
                return {VideoKind::sdl, std::string()};
            }
            // A driver that is there but fails to start ends the search, as
            // it does in SDL's own; one that is not there names every one
            // tried. Either way SDL lets go of its hints, which a window on
            // Wayland never needs.
            const std::string error = SDL_GetError();
            const std::string failure = describeFailureOf(realDrivers, drivers, waylandCause, error);
            SDL_Quit();
            if (error != driver + " not available") {
                return {VideoKind::none, failure};
            }
        }
        tried += (tried.empty() ? "" : ",") + driver;
    }
    const std::string notAvailable = tried + " not available";
    if (tried.empty() && !windowless.empty()) {
        return {VideoKind::none, "the video driver \"" + windowless + "\" (SDL_VIDEODRIVER) shows no window"};
    }
    if (tried.empty()) {
        return {VideoKind::none, waylandCause.empty() ? "no video driver is named in SDL_VIDEODRIVER" : waylandCause};
    }
    return {VideoKind::none, describeFailureOf(realDrivers, drivers, waylandCause, notAvailable)};
}

}  // namespace sdl
