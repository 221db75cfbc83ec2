// The spine of the paged fountain: the store, the start-up, the frame loop on
// two pages, the motion of every particle from its age and the direct pixel
// pass into the off-screen page.
#include "paged.h"

#include "fast_motion.h"
#include "program.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

Particle particles[storeSlots];
std::int32_t workPage;
float startTime;
float frameTime;

namespace {

constexpr int lastColumn = screenWidth - 1;
constexpr int lastRow = screenHeight - 1;
constexpr int rowLength = screenWidth;

}  // namespace

void launchParticle(int i, float t) {
    seedParticle(i, t);
    noteLaunch(i);
}

void resetFountain() {
    std::fill(std::begin(particles), std::end(particles), Particle{});
    workPage = 0;
    startTime = 0.0f;
    frameTime = 0.0f;
    seedPhase = 0.0f;
    forgetLaunches();
}

namespace {

// The nearest signed 32-bit integer to an integral value; values beyond the
// range give its nearest end, so a particle far below the screen still counts
// as below it (NaN gives INT_MIN).
std::int32_t saturateToInt32(long double v) {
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

}  // namespace

ScreenPosition referencePosition(const Particle& p, float t) {
    const long double angle = p.angle;
    const float age = static_cast<float>(static_cast<long double>(t) - static_cast<long double>(p.birth));
    const float reach = static_cast<float>(static_cast<long double>(age) * static_cast<long double>(p.speed));
    const long double ageL = age;
    const long double reachL = reach;
    // The floors come first, so a small leftward or downward displacement
    // moves the particle a whole pixel.
    const long double across = floorl(cosl(angle) * reachL);
    const long double up = floorl(sinl(angle) * reachL - (ageL * ageL) * static_cast<long double>(halfGravity));
    const std::int32_t launchColumn = p.offsetX + 320;
    return {saturateToInt32(static_cast<long double>(launchColumn) + across),
            saturateToInt32(240.0L - (static_cast<long double>(p.offsetY) + up))};
}

// The double-precision pass gives referencePosition's bits for every slot.
void moveParticles(float t) { moveParticlesFast(t); }

void moveParticlesReference(float t) {
    for (int i = 0; i < particleCount; ++i) {
        Particle& p = particles[i];
        const ScreenPosition at = referencePosition(p, t);
        p.x = at.x;
        p.y = at.y;
    }
}

void drawParticles(float t) {
    lockScreen();
    // openScreen either gives the two pages or ends the program, so the work
    // page is there.
    PackedColor* const base = screenPixels();
    // A hidden particle's pixel goes to a scratch word instead of the page,
    // the address chosen by a mask: whether a particle is above the top edge
    // follows no pattern, and a branch on it would be mispredicted often.
    PackedColor hidden = 0;
    const std::uintptr_t page = reinterpret_cast<std::uintptr_t>(base);
    const std::uintptr_t scratch = reinterpret_cast<std::uintptr_t>(&hidden);
    for (int i = 0; i < particleCount; ++i) {
        const Particle& p = particles[i];
        if (p.y > lastRow || p.x < 0 || p.x > lastColumn) {
            launchParticle(i, t);
            continue;
        }
        // Above the top edge (y < 0): hidden, still in flight.
        // Unsigned, so that a row far above the screen wraps instead of
        // overflowing; such an address is never used.
        const std::uintptr_t offset = static_cast<std::uintptr_t>(p.y) * rowLength + static_cast<std::uintptr_t>(p.x);
        const std::uintptr_t pixel = page + sizeof(PackedColor) * offset;
        const std::uintptr_t hiddenMask = std::uintptr_t{0} - static_cast<std::uintptr_t>(p.y < 0);
        *reinterpret_cast<PackedColor*>((pixel & ~hiddenMask) | (scratch & hiddenMask)) = p.color;
    }
    unlockScreen(-1, -1);
}

void startFountain() {
    setNumericMode();
    startTime = static_cast<float>(secondsNow());
    for (int i = 0; i < particleCount; ++i) {
        launchParticle(i, startTime);
    }
    openScreen(screenWidth, screenHeight, 32, 2, 0, 0);
}

void runFrame(MotionPass move) {
    setPages(workPage, workPage ^ 1);
    workPage ^= 1;
    frameTime = static_cast<float>(secondsNow());
    clearScreen();
    move(frameTime);
    drawParticles(frameTime);
}

void fountainMain() {
    startFountain();
    // No pause anywhere: frames follow each other as fast as they compute.
    // The key is looked at only here, so a frame that has begun runs to its
    // end, and the picture of the last frame is never shown.
    while (pollKey().empty()) {
        runFrame(moveParticles);
    }
    endProgram(0);
}
