// Helpers of the paged fountain's tests: the engine's globals back to their
// state at program start, float bit patterns, and the clock scripts of whole
// runs and of frames a test runs itself.
#pragma once

#include "memory_platform.h"
#include "paged.h"
#include "pages.h"
#include "program.h"
#include "scripted_run.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

// The engine back to its state at program start, and a fresh in-memory
// platform (generator state 1, no screen, no keys).
inline void resetEngine() {
    resetFountain();
    memory::reset();
}

using support::bitsOf;
using support::floatOf;
using support::litPixelCount;

// Whether every field of a slot is zero.
inline bool slotIsZero(const Particle& p) {
    static const Particle zero{};
    return std::memcmp(&p, &zero, sizeof p) == 0;
}

// A clock script for the scripted run: frame n reads readings[n], the last
// one again once they run out.
inline memory::FrameClock listedReadings(std::vector<double> readings) {
    return [readings = std::move(readings)](long long n) {
        return readings[std::min(static_cast<std::size_t>(n), readings.size() - 1)];
    };
}

// For frames a test runs itself, with no polls between them: the n-th clock
// reading gives listedReadings(readings)(n).
inline void scriptClock(std::vector<double> readings) {
    memory::setClock(
        [reading = listedReadings(std::move(readings)), taken = 0LL]() mutable { return reading(taken++); });
}

// The picture the pass draws from the store as it stands after a frame:
// every slot inside the screen, in ascending order.
inline std::vector<PackedColor> pictureOfStore() {
    std::vector<PackedColor> picture(screenWidth * screenHeight, 0);
    for (int i = 0; i < particleCount; ++i) {
        const Particle& p = particles[i];
        if (p.x >= 0 && p.x < screenWidth && p.y >= 0 && p.y < screenHeight) {
            picture[static_cast<std::size_t>(screenWidth * p.y + p.x)] = p.color;
        }
    }
    return picture;
}
