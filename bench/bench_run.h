// What the two benchmark programs share about their runs: the start-up from
// a fresh process on the scripted clock of 1 ms frames, the ten seconds of
// them before the steady state, the count of a frame's relaunches and the
// walk over the slots of a relaunch figure. Each program links one engine,
// and both engines' stores hold records with a birth, so the helpers take the
// store as it is.
#pragma once

#include "memory_platform.h"
#include "program.h"
#include "scripted_run.h"

namespace bench {

inline constexpr double clockOrigin = 100.0;
inline constexpr double frameStep = 0.001;
inline constexpr int warmUpFrames = 10000;  // ten seconds of frames

// The clock of every figure: clockOrigin at start-up, and frameStep more at
// each frame, added as the frames pass as the readings of a running clock
// would be. A frame begins at its poll of the keyboard.
inline memory::FrameClock millisecondFrames() {
    return [reading = clockOrigin, at = 0LL](long long frame) mutable {
        for (; at < frame; ++at) {
            reading += frameStep;
        }
        return reading;
    };
}

// The program's start-up from a fresh process: the store seeded at the
// first clock reading and the screen open.
inline void startUp() {
    resetFountain();
    memory::reset();
    memory::scriptRun(millisecondFrames(), memory::endlessRun);
    startFountain();
}

// Whether the program has had its ten seconds of frames since the last
// start-up; a figure that starts the program anew clears it.
inline bool steady = false;

// Brings the program to its steady state once: start-up, then warmUpFrames
// frames, each run by frame(). Returns false when it was already there.
template <class Frame>
bool reachSteadyState(Frame frame) {
    if (steady) {
        return false;
    }
    startUp();
    for (int k = 0; k < warmUpFrames; ++k) {
        frame();
    }
    steady = true;
    return true;
}

// How many of the first `count` records were born at t: the relaunches of
// the frame that read t.
template <class Record>
int bornAt(const Record* store, int count, float t) {
    int n = 0;
    for (int i = 0; i < count; ++i) {
        n += store[i].birth == t;
    }
    return n;
}

// The slot a relaunch figure takes after slot i of `count`: a prime stride,
// so that consecutive relaunches land far apart in the store.
inline int nextSpreadSlot(int i, int count) { return i + 7919 < count ? i + 7919 : i + 7919 - count; }

}  // namespace bench
