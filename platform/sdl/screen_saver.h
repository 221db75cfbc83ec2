// Whether the desktop's screensaver and display power saving may run while a
// program shows: as usual while it is a window among others, held off while
// it covers the screen, as a video player holds them off only while it plays
// full screen. Internal to platform/sdl.
#pragma once

struct SDL_Window;

namespace sdl {

// Before SDL's video starts: SDL's default is to hold the screensaver off
// while any window of its is open. SDL_VIDEO_ALLOW_SCREENSAVER=0 in the
// environment keeps that default.
void letScreenSaverRun();

// On opening `window` and on its entering or leaving full screen: held off in full screen
// (through the session's org.freedesktop.ScreenSaver inhibit where there is
// one, else the X server's MIT-SCREEN-SAVER suspend, or Wayland's idle
// inhibitor), as usual in a window.
void followScreenSaverPolicy(SDL_Window* window, bool fullScreen);

}  // namespace sdl
