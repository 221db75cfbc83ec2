// The paged fountain: the particle store, the main sequence and frame loop,
// the motion and the drawing shared by fountain_a, fountain_b and fountain_c.
// Each program links this spine with one seeding rule, which defines
// seedParticle and seedPhase.
#pragma once

#include "platform.h"

#include <cmath>
#include <cstdint>

// One particle. Eight 32-bit fields in this order; the layout is fixed.
struct Particle {
    float birth;           // clock reading of the latest launch, seconds
    std::int32_t x;        // current column
    std::int32_t y;        // current row, growing downwards
    std::int32_t offsetX;  // launch column relative to column 320
    std::int32_t offsetY;  // launch row relative to row 240, positive upwards
    float speed;           // launch speed, pixels per second, any sign
    float angle;           // launch direction, radians from +x towards up
    PackedColor color;     // pixel value, written into the page unchanged
};
static_assert(sizeof(Particle) == 32, "Particle is eight 32-bit fields");

inline constexpr int particleCount = 100000;  // slots 0..99999 are in use
inline constexpr int storeSlots = 100001;     // slot 100000 is never touched

// The store, zero at start.
extern Particle particles[storeSlots];

// Page that the coming frame draws into (0 or 1).
extern std::int32_t workPage;
// Clock reading taken before the initial seeding; every first birth.
extern float startTime;
// Clock reading of the current frame.
extern float frameTime;

// What the motion needs of a particle's angle, computed at each launch so
// that a frame takes no sine or cosine. Kept beside the store so that the
// record keeps its layout.
struct LaunchDirection {
    long double cosAngle;  // cosl(angle)
    long double sinAngle;  // sinl(angle)
};
extern LaunchDirection launchDirections[particleCount];

// --- the seeding rule (one of rule_a.cpp, rule_b.cpp, rule_c.cpp) ---

// Phase of the rule's colour and offset cycle; read and advanced by every
// seeding, 0.0 at start.
extern float seedPhase;

// Gives slot i a new launch with birth t: offsets, speed, angle and colour
// from seedPhase and one randomUnit draw, then advances seedPhase. Leaves x
// and y alone.
void seedParticle(int i, float t);

// --- the spine ---

// Seeds slot i with birth t and refreshes its launch direction. Every launch
// of the spine goes through here.
void launchParticle(int i, float t);

// The start of the main sequence: sets the numeric mode, reads startTime,
// launches every slot with it in ascending order and opens the two-page
// screen.
void startFountain();

// Recomputes x and y of slots 0..99999 for time t.
void moveParticles(float t);

// Writes every on-screen particle's colour into the work page and relaunches,
// in ascending slot order with birth t, every particle that left the screen
// through the left, right or bottom edge.
void drawParticles(float t);

// A position on the screen.
struct ScreenPosition {
    std::int32_t x;
    std::int32_t y;
};

// The nearest signed 32-bit integer to an integral value; values beyond the
// range give its nearest end, so a particle far below the screen still counts
// as below it (NaN gives INT_MIN).
inline std::int32_t saturateToInt32(long double v) {
    if (v >= static_cast<long double>(INT32_MAX)) {
        return INT32_MAX;
    }
    if (!(v > static_cast<long double>(INT32_MIN))) {
        return INT32_MIN;
    }
    // v is an integer here, so truncation is the rounding to nearest; in
    // range it is exact in double, whose conversion runs on SSE instead of
    // switching the x87 rounding mode twice for every value.
    return static_cast<std::int32_t>(static_cast<double>(v));
}

// Half the downward acceleration, pixels per second squared.
inline constexpr double halfGravity = 4.903325;

// Position of particle p at time t, given cosl and sinl of its angle: the
// motion of one particle, used by every pass. All arithmetic is extended;
// only age and reach are rounded to single on the way.
inline ScreenPosition particlePosition(const Particle& p, long double cosAngle, long double sinAngle, float t) {
    const float age = static_cast<float>(static_cast<long double>(t) - static_cast<long double>(p.birth));
    const float reach = static_cast<float>(static_cast<long double>(age) * static_cast<long double>(p.speed));
    const long double ageL = age;
    const long double reachL = reach;
    // The floors come first, so a small leftward or downward displacement
    // moves the particle a whole pixel.
    const long double across = floorl(cosAngle * reachL);
    const long double up = floorl(sinAngle * reachL - (ageL * ageL) * static_cast<long double>(halfGravity));
    const std::int32_t launchColumn = p.offsetX + 320;
    return {saturateToInt32(static_cast<long double>(launchColumn) + across),
            saturateToInt32(240.0L - (static_cast<long double>(p.offsetY) + up))};
}

// The same position with the sine and cosine taken from the angle on every
// call: the plain form of the motion, for checks and comparisons.
ScreenPosition referencePosition(const Particle& p, float t);
