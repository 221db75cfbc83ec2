// The scripted run. Frame k begins at the program's k-th poll of the keyboard
// (counting from 1), so the poll observer is where a frame's picture is taken
// and where the clock learns which frame reads it next: the clock's result
// depends only on the frame, however often the program reads it.
#include "capture_run.h"

#include "memory_platform.h"
#include "program.h"

namespace capture {

RunResult runCapture(const CaptureOptions& options,
                     const std::function<bool(long long frame, const PackedColor* page)>& picture) {
    RunResult result;
    const std::vector<Pause> pauses = pausesInFrameOrder(options);
    std::size_t pausesTaken = 0;
    long long frame = 0;  // the frame that reads the clock next; 0 before the first poll
    double paused = 0.0;

    memory::reset();
    memory::setClock([&]() { return readingWith(options, frame, paused); });
    memory::setPollObserver([&](long long pollIndex, const PackedColor* page) {
        // Poll p ends frame p (when p >= 1) and begins frame p + 1.
        if (page != nullptr) {
            result.screenOpened = true;
        }
        if (pollIndex >= 1) {
            result.framesRun = pollIndex;
            if (page != nullptr && !result.stopped && !picture(pollIndex, page)) {
                result.stopped = true;
            }
        }
        if (result.stopped) {
            memory::queueKey(" ");
            return;
        }
        if (pollIndex == options.frames) {
            if (page != nullptr) {
                result.lastPicture.assign(page, page + static_cast<std::size_t>(screenWidth) * screenHeight);
            }
            memory::queueKey(" ");
            return;
        }
        frame = pollIndex + 1;
        while (pausesTaken < pauses.size() && pauses[pausesTaken].frame <= frame) {
            paused += pauses[pausesTaken++].seconds;
        }
    });

    try {
        fountainMain();
    } catch (const memory::ProgramEnded& ended) {
        result.status = ended.status;
    }
    memory::reset();
    if (result.lastPicture.empty()) {
        result.lastPicture.assign(static_cast<std::size_t>(screenWidth) * screenHeight, 0);
    }
    return result;
}

}  // namespace capture
