// Helpers of the paged fountain's tests: the engine's globals back to their
// state at program start, and float bit patterns.
#pragma once

#include "memory_platform.h"
#include "paged.h"

#include <bit>
#include <cstdint>
#include <cstring>

// Zeroes the store, the launch directions and the program-level variables,
// and resets the in-memory platform (generator state 1, no screen, no keys).
inline void resetEngine() {
    std::memset(particles, 0, sizeof particles);
    std::memset(launchDirections, 0, sizeof launchDirections);
    workPage = 0;
    startTime = 0.0f;
    frameTime = 0.0f;
    seedPhase = 0.0f;
    memory::reset();
}

inline std::uint32_t bitsOf(float v) { return std::bit_cast<std::uint32_t>(v); }
inline float floatOf(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// Whether every field of a slot is zero.
inline bool slotIsZero(const Particle& p) {
    static const Particle zero{};
    return std::memcmp(&p, &zero, sizeof p) == 0;
}
