// The frame's motion pass in double precision, vectorised where the machine
// allows, giving bit for bit the positions of particlePosition: a particle
// whose double result could differ from the extended one is computed by
// particlePosition itself.
#pragma once

#include "paged.h"

// Keeps the double copy of slot i's launch direction in step with
// launchDirections[i]; every launch of the spine calls it.
void noteLaunchDirection(int i, long double cosAngle, long double sinAngle);

// Recomputes x and y of slots 0..99999 for time t, exactly as particlePosition
// does with launchDirections; returns how many slots took the extended path.
int moveParticlesFast(float t);

// The instruction sets the pass has code for, narrowest first.
enum class FastMotionLevel { baseline, avx2, avx512 };

// The widest level this machine runs; the pass uses it unless told otherwise.
FastMotionLevel widestFastMotionLevel();

// Makes the pass run at `level` from now on, or at the widest level of this
// machine where that is narrower; returns the level it will run at.
FastMotionLevel useFastMotionLevel(FastMotionLevel level);

// The level the pass runs at, and its name ("baseline", "avx2", "avx512").
FastMotionLevel fastMotionLevel();
const char* fastMotionLevelName(FastMotionLevel level);
