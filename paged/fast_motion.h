// The frame's motion pass in single and double precision, vectorised at the
// widest level the machine has, giving bit for bit the positions of
// referencePosition: a group of particles whose single result could differ
// from the extended one is computed again in double, and a particle whose
// double result could differ, by referencePosition itself.
#pragma once

#include "paged.h"

#include <cstdint>
#include <vector>

// The pass owns the launch directions: it keeps, for every slot, what it
// needs of the angle, taken once per launch so that a frame takes no sine or
// cosine.

// Takes slot i's launch direction from its angle as it now stands; every
// launch calls it once, after the seeding.
void noteLaunch(int i);

// Forgets every launch direction: all zero, as at program start.
void forgetLaunches();

// Recomputes x and y of slots 0..99999 for time t, exactly as
// referencePosition does, and notes them in drawList as listParticles
// would; returns how many slots took the extended path.
int moveParticlesFast(float t);

// Notes slot i in drawList from its x, y and colour: shown (its offset and
// colour appended), hidden above the top edge (nothing), or gone through the
// left, right or bottom edge (its slot appended). The common cases take no
// branch: whether a particle is shown follows no pattern.
inline void noteForDrawing(int i) {
    constexpr std::uint32_t lastColumn = screenWidth - 1;
    constexpr std::uint32_t lastRow = screenHeight - 1;
    const Particle& p = particles[i];
    // A row above the top edge wraps to a large unsigned one.
    const auto column = static_cast<std::uint32_t>(p.x);
    const auto row = static_cast<std::uint32_t>(p.y);
    const bool inColumns = column <= lastColumn;
    const bool shown = inColumns & (row <= lastRow);
    DrawList& list = drawList;
    list.offsets[list.shownCount] = row * screenWidth + column;
    list.colors[list.shownCount] = p.color;
    list.shownCount += shown ? 1 : 0;
    if (!inColumns || p.y > static_cast<std::int32_t>(lastRow)) {
        list.leftSlots[list.leftCount++] = i;
    }
}

// The instruction sets the pass has code for, narrowest first.
enum class FastMotionLevel { sse2, avx2, avx512 };

// The widest level this machine runs; the pass uses it unless told otherwise.
FastMotionLevel widestFastMotionLevel();

// Every level this machine runs, narrowest first.
std::vector<FastMotionLevel> fastMotionLevelsOfThisMachine();

// Makes the pass run at `level` from now on, or at the widest level of this
// machine where that is narrower; returns the level it will run at.
FastMotionLevel useFastMotionLevel(FastMotionLevel level);

// The level the pass runs at, and its name ("sse2", "avx2", "avx512").
FastMotionLevel fastMotionLevel();
const char* fastMotionLevelName(FastMotionLevel level);
