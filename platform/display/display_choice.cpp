// The choice of the display and the wording of a failure to open the window,
// on the display thread before the window is made: the platform's own X11
// and Wayland clients, one at a time. SDL_VIDEODRIVER, the environment's
// long-standing way of naming the display, keeps its meaning: "x11" and
// "wayland" name the backends, and the drivers that show nothing on any
// screen (dummy, offscreen, evdev) are refused.
#include "display_choice.h"

#include "given_window.h"
#include "scarce_resources.h"
#include "wayland_window.h"
#include "x11_window.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace display {

namespace {

bool nonEmpty(const char* value) { return value != nullptr && value[0] != '\0'; }

// The Wayland display the platform opens, as the user would name it.
std::string waylandDisplayName() {
    const char* const name = std::getenv("WAYLAND_DISPLAY");
    return nonEmpty(name) ? name : "wayland-0";
}

// Whether the real displays are to be tried (X11, then Wayland): true unless
// the environment names others in SDL_VIDEODRIVER.
bool realDisplaysWanted() { return !nonEmpty(std::getenv("SDL_VIDEODRIVER")); }

// The displays to try, in order: X11, and Wayland where its socket can be
// found (without a runtime directory its library complains on stderr), or
// those the environment names. Notes in `waylandCause` why Wayland was left
// out.
std::vector<std::string> candidates(bool real, std::string& waylandCause) {
    std::vector<std::string> names;
    if (real) {
        names.push_back("x11");
        const char* const waylandDisplay = std::getenv("WAYLAND_DISPLAY");
        if (nonEmpty(std::getenv("XDG_RUNTIME_DIR")) || (nonEmpty(waylandDisplay) && waylandDisplay[0] == '/')) {
            names.push_back("wayland");
        } else if (nonEmpty(waylandDisplay)) {
            waylandCause = "the Wayland display \"" + waylandDisplayName() +
                "\" cannot be found: XDG_RUNTIME_DIR (the folder of its socket) is not set";
        }
        return names;
    }
    const std::string named = std::getenv("SDL_VIDEODRIVER");
    for (std::string::size_type start = 0; start <= named.size();) {
        const std::string::size_type end = std::min(named.find(',', start), named.size());
        if (end > start) {
            names.push_back(named.substr(start, end - start));
        }
        start = end + 1;
    }
    return names;
}

// Names compare in any case, as the environment's names always have.
bool same(const std::string& name, const char* other) { return strcasecmp(name.c_str(), other) == 0; }

bool names(const std::vector<std::string>& list, const char* name) {
    return std::any_of(list.begin(), list.end(), [name](const std::string& each) { return same(each, name); });
}

// Whether `name` is one of the drivers that show nothing on any screen.
bool showsNoWindow(const std::string& name) {
    return same(name, "dummy") || same(name, "evdev") || same(name, "offscreen");
}

// Why none of `tried` (the displays of `list` that were tried) could be
// reached; a connection refused for lack of a file descriptor or of memory
// says so.
std::string unreachable(bool real, const std::vector<std::string>& list, const std::string& waylandCause) {
    const char* const x11Display = std::getenv("DISPLAY");
    const char* const waylandDisplay = std::getenv("WAYLAND_DISPLAY");
    const bool x11 = names(list, "x11");
    const bool wayland = names(list, "wayland") || (real && !waylandCause.empty());
    if (real && !nonEmpty(x11Display) && !nonEmpty(waylandDisplay)) {
        return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    }
    std::string cause;
    if (x11 && nonEmpty(x11Display)) {
        cause = std::string("cannot connect to the display \"") + x11Display + "\"";
    } else if (wayland && !waylandCause.empty()) {
        return waylandCause;
    } else if (wayland) {
        cause = "cannot connect to the Wayland display \"" + waylandDisplayName() + "\"";
    } else {
        return "no X display (DISPLAY is not set)";
    }
    const std::string exhausted = exhaustedResource();
    return exhausted.empty() ? cause : cause + ": " + exhausted;
}

}  // namespace

// Goes down the candidates one at a time: the Wayland display is looked at
// only when its turn comes, never while an X display before it opens, so
// that a compositor that hangs or lingers beside an X desktop cannot hold up
// the window. A display that is there but gives no window ends the search.
Opening openChosenDisplay(const std::string& title) {
    if (x11::givenWindow().display != nullptr) {
        return x11::openGivenWindow();
    }
    const bool real = realDisplaysWanted();
    std::string waylandCause;
    std::string windowless;
    std::string unknown;
    bool tried = false;
    const std::vector<std::string> list = candidates(real, waylandCause);
    std::vector<std::string> known;
    for (const std::string& name : list) {
        if (showsNoWindow(name)) {
            windowless = windowless.empty() ? name : windowless;
            continue;
        }
        if (same(name, "x11")) {
            tried = true;
            known.push_back(name);
            const x11::WindowOpening opening = x11::openWindow(title);
            if (opening.outcome == x11::Outcome::open) {
                return {&x11::backend, std::string()};
            }
            if (opening.outcome == x11::Outcome::failed) {
                return {nullptr, opening.cause};
            }
        } else if (same(name, "wayland")) {
            tried = true;
            known.push_back(name);
            const wayland::WindowOpening opening = wayland::openWindow(title, waylandDisplayName());
            if (opening.outcome == wayland::Outcome::open) {
                return {&wayland::backend, std::string()};
            }
            if (opening.outcome == wayland::Outcome::failed) {
                return {nullptr, opening.cause};
            }
            if (!opening.cause.empty()) {
                waylandCause = opening.cause;
            }
        } else if (unknown.empty()) {
            unknown = name;
        }
    }
    if (!tried && !windowless.empty()) {
        return {nullptr, "the video driver \"" + windowless + "\" (SDL_VIDEODRIVER) shows no window"};
    }
    if (!tried && !unknown.empty()) {
        return {nullptr,
                "the video driver \"" + unknown + "\" (SDL_VIDEODRIVER) is none of the platform's (x11, wayland)"};
    }
    if (!tried) {
        return {nullptr, waylandCause.empty() ? "no video driver is named in SDL_VIDEODRIVER" : waylandCause};
    }
    return {nullptr, unreachable(real, known, waylandCause)};
}

}  // namespace display
