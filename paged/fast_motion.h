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

// Name of the vector code the pass runs on this machine ("avx512", "avx2" or
// "baseline").
const char* fastMotionLevel();
