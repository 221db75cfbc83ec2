// The screensaver policy's rule.
#include "screen_saver_rule.h"

#include <strings.h>

#include <cstdlib>

namespace display {

bool holdScreenSaverOff(bool fullScreen) {
    if (fullScreen) {
        return true;
    }
    const char* const allow = std::getenv("SDL_VIDEO_ALLOW_SCREENSAVER");
    return allow != nullptr && (allow[0] == '0' || strcasecmp(allow, "false") == 0);
}

}  // namespace display
