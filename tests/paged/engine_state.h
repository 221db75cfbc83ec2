// Helpers of the paged fountain's tests: the engine's globals back to their
// state at program start, float bit patterns, whole runs on a scripted clock.
#pragma once

#include "memory_platform.h"
#include "paged.h"
#include "pages.h"
#include "program.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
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

// Runs the whole program on the in-memory platform; returns the exit status.
inline int runProgram() {
    try {
        fountainMain();
    } catch (const memory::ProgramEnded& ended) {
        return ended.status;
    }
}

// A scripted clock: the n-th reading gives readings[n], the last one again
// once they run out. Returns the count of readings taken so far.
inline std::shared_ptr<int> scriptClock(std::vector<double> readings) {
    auto taken = std::make_shared<int>(0);
    memory::setClock([readings = std::move(readings), taken] {
        const std::size_t n = static_cast<std::size_t>((*taken)++);
        return readings[n < readings.size() ? n : readings.size() - 1];
    });
    return taken;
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
