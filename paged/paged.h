// The paged fountain: the particle store, the main sequence and frame loop,
// the motion and the drawing shared by fountain_a, fountain_b and fountain_c.
// Each program links this spine with one seeding rule, which defines
// seedParticle and seedPhase.
#pragma once

#include "platform.h"
#include "program.h"

#include <cstdint>

// Half the downward acceleration of the fountain, pixels per second
// squared: the double nearest 4.903325, widened where extended arithmetic
// uses it.
inline constexpr double halfGravity = 4.903325;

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

// --- the seeding rule (one of rule_a.cpp, rule_b.cpp, rule_c.cpp) ---

// Phase of the rule's colour and offset cycle; read and advanced by every
// seeding, 0.0 at start.
extern float seedPhase;

// Gives slot i a new launch with birth t: offsets, speed, angle and colour
// from seedPhase and one randomUnit draw, then advances seedPhase. Leaves x
// and y alone.
void seedParticle(int i, float t);

// --- the spine ---

// Seeds slot i with birth t and gives the motion pass its new direction.
// Every launch of the spine goes through here.
void launchParticle(int i, float t);

// Puts the store, workPage, startTime, frameTime, seedPhase and the motion
// pass's launch directions back to their zero state of program start.
void resetFountain();

// The start of the main sequence: sets the numeric mode, reads startTime,
// launches every slot with it in ascending order and opens the two-page
// screen.
void startFountain();

// Recomputes x and y of slots 0..99999 for time t and notes them in
// drawList.
void moveParticles(float t);

// The same motion with the sine and cosine of every angle taken in every
// frame, then listParticles: the plain form, the yardstick of moveParticles.
void moveParticlesReference(float t);

// A motion pass: recomputes x and y of slots 0..99999 for time t and notes
// them in drawList.
using MotionPass = void (*)(float t);

// One frame of the loop after its key check: makes the page drawn last
// visible and draws into the other, reads frameTime, runs `move` for
// frameTime, clears the work page and runs drawParticles. The clear comes
// after the motion, which keeps the page in the cache for the stores; the
// work page is not on show, so nothing can tell.
void runFrame(MotionPass move);

// What a motion pass notes for drawParticles, each list in ascending slot
// order: the page offset (row * 640 + column) and colour of every particle on
// the screen, and every slot that left it through the left, right or bottom
// edge. A particle above the top edge is in neither: hidden, still in flight.
struct DrawList {
    std::int32_t shownCount;
    std::int32_t leftCount;
    // Sixteen spare entries: the vector pass writes a whole vector at the
    // end of the list.
    std::uint32_t offsets[particleCount + 16];
    PackedColor colors[particleCount + 16];
    std::int32_t leftSlots[particleCount];
};
extern DrawList drawList;

// Notes every slot in drawList from its x, y and colour as they stand: the
// plain form of what the fast motion pass notes as it goes.
void listParticles();

// Writes the colour of every particle that drawList shows into the work page,
// in ascending slot order (the highest slot wins a pixel), then relaunches
// every slot that left the screen, in ascending order, with birth t.
void drawParticles(float t);

// A position on the screen.
struct ScreenPosition {
    std::int32_t x;
    std::int32_t y;
};

// Position of particle p at time t: the motion of one particle, all
// arithmetic extended with cosl and sinl of its angle; only age and reach are
// rounded to single on the way. The plain form, for the rare slot that the
// fast pass leaves to it and for checks and comparisons.
ScreenPosition referencePosition(const Particle& p, float t);
