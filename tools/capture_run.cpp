// The capture's run: the scripted run of the linked program with the capture
// options' clock, a picture after every frame, and the last one kept.
#include "capture_run.h"

#include "memory_platform.h"
#include "program.h"
#include "scripted_run.h"

namespace capture {

RunResult runCapture(const CaptureOptions& options,
                     const std::function<bool(long long frame, const PackedColor* page)>& picture) {
    RunResult result;
    memory::reset();
    const auto reading = [&](long long frame) { return frameReading(options, frame); };
    // Poll p ends frame p (when p >= 1).
    const auto watch = [&](long long poll, const PackedColor* page) {
        if (page != nullptr) {
            result.screenOpened = true;
        }
        if (poll >= 1) {
            result.framesRun = poll;
            if (page != nullptr && !picture(poll, page)) {
                result.stopped = true;
                return false;
            }
        }
        if (poll == options.frames && page != nullptr) {
            result.lastPicture.assign(page, page + static_cast<std::size_t>(screenWidth) * screenHeight);
        }
        return true;
    };
    result.status = memory::runScripted(fountainMain, reading, options.frames, watch).status;
    memory::reset();
    if (result.lastPicture.empty()) {
        result.lastPicture.assign(static_cast<std::size_t>(screenWidth) * screenHeight, 0);
    }
    return result;
}

}  // namespace capture
