// Steps that the three seeding rules share: the colour from the phase and the
// phase advance. Every intermediate is extended; values are rounded only
// where they are stored.
#pragma once

#include "paged.h"

#include <cmath>
#include <cstdint>

namespace seeding {

// Pi rounded to nine decimals, 3.141592654, as a double: the rules' P, a
// little above pi and not pi.
inline constexpr double roundedPi = 3.141592654;
// The phase step, as the double nearest 0.00001.
inline constexpr double phaseStep = 0.00001;

// The single-precision colour fractions of phase s, each in [0, 1].
struct ColorFractions {
    float red;
    float green;
    float blue;
};

inline ColorFractions colorFractions(long double s) {
    return {static_cast<float>(cosl(s) * 0.5L + 0.5L), static_cast<float>(cosl(1.25L * s) * 0.5L + 0.5L),
            static_cast<float>(cosl(1.5L * s) * 0.5L + 0.5L)};
}

// 255 times a fraction to the nearest integer, ties to even (the product is
// exact, so only this rounding counts).
inline PackedColor channel(float fraction) {
    return static_cast<PackedColor>(lrintl(255.0L * static_cast<long double>(fraction)));
}

inline PackedColor packColor(const ColorFractions& f) {
    return (channel(f.red) << 16) | (channel(f.green) << 8) | channel(f.blue);
}

// An integral offset: v floored toward minus infinity.
inline std::int32_t floorOffset(long double v) { return static_cast<std::int32_t>(floorl(v)); }

// Advances seedPhase by one step, rounded to single. Where the step no longer
// changes the single value (from 256.0 on) the phase starts again at 0.0, so
// the cycle of colours and launch points goes on instead of freezing.
inline void advancePhase() {
    const float next = static_cast<float>(static_cast<long double>(phaseStep) + static_cast<long double>(seedPhase));
    seedPhase = next == seedPhase ? 0.0f : next;
}

}  // namespace seeding
