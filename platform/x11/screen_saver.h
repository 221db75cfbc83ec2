// The screensaver policy of the window on X11 (screen_saver_rule.h): held
// off through the X server's screen saver extension (MIT-SCREEN-SAVER's
// suspend, which also holds off the display's power saving) and the
// session's org.freedesktop.ScreenSaver inhibit where a session bus offers
// it. Internal to platform/x11.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace x11 {

// On opening the window and on its entering or leaving full screen: held
// off in full screen (or throughout where the environment asks), as usual
// in a window.
void followScreenSaverPolicy(Display* display, bool fullScreen, const std::string& program);

}  // namespace x11
