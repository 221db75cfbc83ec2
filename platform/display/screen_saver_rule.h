// When the desktop's screensaver and display power saving may run while a
// program shows: as usual while it is a window among others, held off while
// it covers the screen, as a video player holds them off only while it plays
// full screen. Each backend holds them off its own way. Internal to
// platform/.
#pragma once

namespace display {

// Whether they are to be held off now: in full screen, or throughout where
// the environment asks for it (SDL_VIDEO_ALLOW_SCREENSAVER set to a value
// that starts with 0, or to "false" in any case).
bool holdScreenSaverOff(bool fullScreen);

}  // namespace display
