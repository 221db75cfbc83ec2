// What the motion pass's levels share, inside the pass: the launch cache
// they read, the finish of a group in doubt, and each level's entry. The
// levels' code is in fast_motion_sse2.cpp, fast_motion_avx2.cpp and
// fast_motion_avx512.cpp, each built for its own instruction set;
// fast_motion.cpp chooses one at run time.
#pragma once

#include "paged.h"

#include <cstdint>

namespace motion {

// The launch cache: what the pass reads of every slot's latest launch, one
// array per value so that the pass streams them with no transposition of the
// records: cosl and sinl of the angle rounded to double, the birth, the
// speed, offsetX, offsetY and the colour. Taken from the record at every
// launch (noteLaunch), and all zero where the record is (forgetLaunches); the
// records stay the truth that the extended path and everything else read.
struct LaunchCache {
    alignas(64) double cosine[particleCount];
    alignas(64) double sine[particleCount];
    // The same rounded to single for the single-precision tier; NaN where
    // that tier must not take the slot (see noteLaunch).
    alignas(64) float cosineSingle[particleCount];
    alignas(64) float sineSingle[particleCount];
    alignas(64) float birth[particleCount];
    alignas(64) float speed[particleCount];
    alignas(64) std::int32_t offsetX[particleCount];
    alignas(64) std::int32_t offsetY[particleCount];
    alignas(64) PackedColor color[particleCount];
};
extern LaunchCache launches;

// Launch columns (offsetX + 320) and rows (offsetY) beyond this in magnitude
// take the double tier, so that the single tier's integer sums cannot
// overflow (see the single tier).
inline constexpr long long singleOffsetLimit = 1 << 30;

// A group of `n` slots from `first` in which the vector tiers left the lanes
// of `untrusted` (a bit a lane) unproven: those by the extended path, then
// the notes of the whole group from the records. The counts are the pass's
// own, which it keeps in registers. Returns how many slots took the
// extended path.
[[gnu::noinline, gnu::cold]] int finishGroupInDoubt(int first, int n, unsigned untrusted, float t, int& shownCount,
                                                    int& leftCount);

// Each level's pass: recomputes x and y of slots 0..99999 for time t and
// notes them in drawList, as moveParticlesFast; returns how many slots took
// the extended path. Only on a machine that has the level's instructions.
namespace sse2 {
int movePass(float t);
}
namespace avx2 {
int movePass(float t);
}
namespace avx512 {
int movePass(float t);
}

}  // namespace motion
