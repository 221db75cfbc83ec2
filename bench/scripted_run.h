// What the two benchmark programs share about their runs: the scripted clock
// of 1 ms frames, the ten seconds of them before the steady state, the count
// of a frame's relaunches and the walk over the slots of a relaunch figure.
// Each program links one engine, and both engines' stores hold records with
// a birth, so the helpers take the store as it is.
#pragma once

#include "memory_platform.h"

namespace bench {

inline constexpr double clockOrigin = 100.0;
inline constexpr double frameStep = 0.001;
inline constexpr int warmUpFrames = 10000;  // ten seconds of frames

// The reading of the scripted clock; every frame of a figure adds frameStep.
inline double clockNow = clockOrigin;

// Puts the clock back at its origin and makes it the in-memory platform's.
inline void restartClock() {
    clockNow = clockOrigin;
    memory::setClock([] { return clockNow; });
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
