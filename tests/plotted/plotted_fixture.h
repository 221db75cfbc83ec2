// Shared ground of the plotted fountain's tests: a fresh engine and in-memory
// platform for every test, crafted particles, looks at the page, and whole
// runs of fountainMain under a scripted clock.
#pragma once

#include "memory_platform.h"
#include "pages.h"
#include "plotted.h"
#include "scripted_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

// The engine's statics back to their zero start, and a fresh platform.
inline void resetEngine() {
    memory::reset();
    resetFountain();
}

class PlottedTest : public ::testing::Test {
protected:
    void SetUp() override { resetEngine(); }
    void TearDown() override { resetEngine(); }
};

using support::bitsOf;
using support::litPixelCount;

// Gives particle i a launch of our choosing, born at `birth`, keeping the
// angle's cosine and sine beside the store in step as a seeding would.
inline void craftParticle(int i, float birth, float speed, float angle, float offsetX) {
    PlotParticle& p = particles[i];
    p.birth = birth;
    p.speed = speed;
    p.angle = angle;
    p.offsetX = offsetX;
    launchDirections[i] = {cosl(angle), sinl(angle)};
}

inline constexpr int pagePixels = screenWidth * screenHeight;

// The pixel a plotted coordinate pair lands on, rounded half away from zero,
// or -1 when it falls off the screen.
inline int pixelOf(float x, float y) {
    const long column = std::lround(static_cast<double>(x));
    const long row = std::lround(static_cast<double>(y));
    if (column < 0 || column >= screenWidth || row < 0 || row >= screenHeight) {
        return -1;
    }
    return static_cast<int>(row * screenWidth + column);
}

// The clock of a whole run: startTime is read as `start`, the first frame
// `firstGap` later, every later frame `frameStep` after the one before.
struct ClockScript {
    double start;
    double firstGap;
    double frameStep;
};

// Runs fountainMain on the in-memory platform until the poll numbered
// `frames` (so after that many whole frames), where a key is queued.
// atPoll(k, page) sees the page before poll k reads the key queue.
inline memory::RunOutcome runFountain(ClockScript clock, long long frames,
                                      const std::function<void(long long, const PackedColor*)>& atPoll = {}) {
    const auto reading = [clock](long long frame) {
        return frame == 0 ? clock.start
                          : clock.start + clock.firstGap + static_cast<double>(frame - 1) * clock.frameStep;
    };
    return memory::runScripted(fountainMain, reading, frames, [&](long long k, const PackedColor* page) {
        if (atPoll) {
            atPoll(k, page);
        }
        return true;
    });
}
