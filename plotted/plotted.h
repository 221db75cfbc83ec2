// The plotted fountain: 10000 particles launched upwards from just below the
// bottom edge, each erased and plotted pixel by pixel through plotPixel on a
// single page that is never cleared. Declared here for the tests, the
// benchmarks and the capture tool; the program itself is fountainMain.
#pragma once

#include "platform.h"
#include "program.h"

#include <cstdint>

// Half the downward acceleration of the fountain, pixels per second
// squared: the double nearest 4.903325, widened where extended arithmetic
// uses it.
inline constexpr double halfGravity = 4.903325;

// One particle. Every field is 32 bits wide and the layout is the declared
// one, the four unused fields included.
struct PlotParticle {
    float birth;  // clock reading at the particle's latest seeding
    float x;      // current column, fractional; written even when out of bounds
    float y;      // current row, growing downwards, fractional
    float unused0;
    float prevX;  // the x with which the particle was last plotted
    float prevY;  // the y with which the particle was last plotted
    float unused1;
    float offsetX;  // launch column less 320, in [-200, 200]
    float unused2;
    float unused3;
    float speed;  // launch speed in pixels per second, in [40, 90)
    float angle;  // launch angle in radians from +x towards up
    PackedColor color;
};

// cosl and sinl of a particle's angle, computed once per seeding so that the
// motion step need not recompute them; kept beside the store, not in it.
struct LaunchDirection {
    long double cosAngle;
    long double sinAngle;
};

inline constexpr int particleCount = 10000;
inline constexpr int storeSlots = 10001;  // index 10000 is never used

extern PlotParticle particles[storeSlots];
extern LaunchDirection launchDirections[storeSlots];  // launchDirections[i] belongs to particles[i]
extern float seedPhase;                               // phase of the colour and offset cycle
extern float startTime;                               // clock reading taken before the initial seeding
extern float frameTime;                               // clock reading of the current frame

// Launches particle i afresh with birth time t: colour and offsetX from
// seedPhase, speed then angle from two draws of randomUnit; advances
// seedPhase. Leaves x, y, prevX and prevY as they are.
void seedParticle(int i, float t);

// Moves particle i to its position at time t, seeding it again (birth t) once
// it is left of column 0, right of column 639 or below the launch row.
void moveParticle(int i, float t);

// The same step with cosl and sinl of the angle evaluated on every call, as
// the motion is written; gives bit for bit what moveParticle gives.
void moveParticleReference(int i, float t);

// Erases the pixel at which particle i was last plotted, plots it at (x, y)
// and records that position.
void plotParticle(int i);

// Puts the store, the cached trigonometry, seedPhase, startTime and
// frameTime back to their zero state of program start.
void resetFountain();

// The start of the main sequence: sets the numeric mode, reads startTime,
// seeds every particle with it in ascending order and opens the one-page
// screen.
void startFountain();

// A motion step: moves particle i to its position at time t, seeding it
// again once it has left the screen.
using MotionStep = void (*)(int i, float t);

// Particles moved ahead of their plots, in runs of this many: a run's
// records stay in the first-level cache from its moves to its plots.
inline constexpr int plotRun = 512;

// One frame of the loop after its key check: reads frameTime, then moves
// (by `move`) and plots each particle, with the effect of moving and plotting
// each in turn.
void runFrame(MotionStep move);
