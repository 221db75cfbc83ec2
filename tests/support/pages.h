// Looks at a screen-sized page of pixels, and at the bits of a float, for the
// tests of the engines and of the in-memory platform.
#pragma once

#include "platform.h"

#include <bit>
#include <cstdint>
#include <vector>

namespace support {

// How many of the 640x480 pixels of `page` are not black.
inline int litPixelCount(const PackedColor* page) {
    int lit = 0;
    for (int k = 0; k < screenWidth * screenHeight; ++k) {
        lit += page[k] != 0 ? 1 : 0;
    }
    return lit;
}

// The indices (640 * row + column) of the pixels of `page` that are not
// black, in ascending order.
inline std::vector<int> litPixelIndices(const PackedColor* page) {
    std::vector<int> lit;
    for (int k = 0; k < screenWidth * screenHeight; ++k) {
        if (page[k] != 0) {
            lit.push_back(k);
        }
    }
    return lit;
}

// The bit pattern of a float, so that tests compare values to the last bit
// (and tell 0.0 from -0.0).
inline std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }
inline float floatOf(std::uint32_t bits) { return std::bit_cast<float>(bits); }

}  // namespace support
