// One headless run of the linked program on the in-memory platform, with the
// scripted clock of the capture options and a key pending after the last
// frame.
#pragma once

#include "capture_options.h"
#include "platform.h"

#include <functional>
#include <vector>

namespace capture {

struct RunResult {
    int status = 0;                        // the program's exit status
    bool screenOpened = false;             // false: the program never opened its screen
    long long framesRun = 0;               // frames that ran to their end
    bool stopped = false;                  // picture asked the run to end early
    std::vector<PackedColor> lastPicture;  // the picture after the last frame (all black for 0 frames)
};

// Runs fountainMain once, from a fresh in-memory platform, for options.frames
// frames. After frame k it calls picture(k, page) with the 640x480 picture of
// that frame: for a two-page program the page drawn in frame k, for a
// one-page program its page at the end of frame k. When picture returns
// false the run ends there, after frame k. Anything the program throws other
// than its end passes through.
RunResult runCapture(const CaptureOptions& options,
                     const std::function<bool(long long frame, const PackedColor* page)>& picture);

}  // namespace capture
