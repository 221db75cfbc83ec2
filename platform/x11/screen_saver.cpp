// The screensaver policy on X11: both holds follow the rule together, so
// that whichever the desktop heeds is in force. The X server counts a
// client's suspensions, so each is asked for once and lifted once; the
// suspension is the connection's own and ends with it.
#include "screen_saver.h"

#include "screen_saver_rule.h"
#include "session_screen_saver.h"

#include <X11/extensions/scrnsaver.h>

namespace x11 {

namespace {

// Whether the window's connection holds the X server's saver off.
bool suspended = false;

}  // namespace

void followScreenSaverPolicy(Display* display, bool fullScreen, const std::string& program) {
    const bool hold = display::holdScreenSaverOff(fullScreen);
    int event = 0, error = 0, major = 0, minor = 0;
    if (hold != suspended && XScreenSaverQueryExtension(display, &event, &error) &&
        XScreenSaverQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 1))) {
        XScreenSaverSuspend(display, hold ? True : False);
        XFlush(display);
        suspended = hold;
    }
    display::inhibitScreenSaver(hold, program);
}

}  // namespace x11
