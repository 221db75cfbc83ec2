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

// The pixel (u, v) of a page in which every pixel has a colour of its own,
// never black: red the row's low byte, green the column's low byte, blue
// 0x80 with the high bits of both, so that a pixel shown in the wrong place
// or scaled wrongly shows in the wrong colour.
inline PackedColor gridColor(int u, int v) {
    return static_cast<PackedColor>((v & 0xFF) << 16 | (u & 0xFF) << 8 | 0x80 | (u >> 8) | (v >> 8) << 4);
}

// The bit pattern of a float, so that tests compare values to the last bit
// (and tell 0.0 from -0.0).
inline std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }
inline float floatOf(std::uint32_t bits) { return std::bit_cast<float>(bits); }

}  // namespace support
