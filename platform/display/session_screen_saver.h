// The desktop session's own hold on its screensaver: the
// org.freedesktop.ScreenSaver inhibit over the session's D-Bus, which a
// desktop (KDE, GNOME, Xfce) keeps beside or instead of the display
// server's. Internal to platform/.
#pragma once

#include <string>

namespace display {

// Holds the session's screensaver off (`on`) or lifts the hold, for the
// program `program`, on the display thread. Without a session bus, or a
// bus that has no such service or does not answer within a fraction of a
// second, it does nothing, and asks that bus nothing more for the rest of
// the run: a bus that hangs must not freeze the window.
void inhibitScreenSaver(bool on, const std::string& program);

// Lets go of the session bus (and so of any hold), at the window's close.
void closeSessionBus();

}  // namespace display
