// The scripted run: the linked program, or frames its caller runs, on the
// in-memory platform under a clock that is a function of the frame. Frame k
// (from 1) begins at the k-th poll of the keyboard and frame 0 is the
// start-up before the first poll, so a frame reads the same time however
// often it reads the clock, and a poll is where the picture of the frame
// before it is taken and where the run ends. The capture tool, the tests of
// whole runs and the benchmarks all run their programs through here.
#pragma once

#include "platform.h"

#include <functional>

namespace memory {

// The clock reading of each frame.
using FrameClock = std::function<double(long long frame)>;

// Called at every poll before the key queue is read, with the poll's number
// (poll k ends frame k; 0 comes before the first frame) and the work page as
// it stands (null before openScreen); returns false to end the run there.
using PollWatch = std::function<bool(long long poll, const PackedColor* workPage)>;

// The length of a run that only its caller's keys end.
inline constexpr long long endlessRun = -1;

// From now on secondsNow reads clock(frame) for the frame under way, `watch`
// (when given) sees every poll, and a key is queued at poll `frames` (after
// that many whole frames; never for endlessRun) or at a poll where watch
// returns false. Frames and polls count from here, and keys already pending
// stay.
void scriptRun(FrameClock clock, long long frames, PollWatch watch = {});

// Ends the script: secondsNow reads 0 and polls are watched no more.
void endScript();

// Clock readings and polls since scriptRun.
long long scriptedReads();
long long scriptedPolls();

// How a whole run ended.
struct RunOutcome {
    int status = -1;      // the program's exit status
    long long polls = 0;  // polls of the keyboard it made
    long long clockReads = 0;
};

// Runs `program` (the linked program's fountainMain) once under
// scriptRun(clock, frames, watch), on the platform as it stands (the caller
// resets it first, and may queue keys), until it ends; the script ends with
// it. Anything the program throws other than its end passes through.
RunOutcome runScripted(void (*program)(), FrameClock clock, long long frames, PollWatch watch = {});

}  // namespace memory
