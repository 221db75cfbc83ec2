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
DrawList drawList;
std::int32_t workPage;
float startTime;
float frameTime;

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

// The single- and double-precision pass gives referencePosition's bits for
// every slot.
void moveParticles(float t) { moveParticlesFast(t); }

void moveParticlesReference(float t) {
    for (int i = 0; i < particleCount; ++i) {
        Particle& p = particles[i];
        const ScreenPosition at = referencePosition(p, t);
        p.x = at.x;
        p.y = at.y;
    }
    listParticles();
}

void listParticles() {
    drawList.shownCount = 0;
    drawList.leftCount = 0;
    for (int i = 0; i < particleCount; ++i) {
        noteForDrawing(i);
    }
}

// On a cache line of its own: where its loop falls in the instruction stream
// otherwise depends on whatever is linked before it, and one placement 16
// bytes off ran the pass a sixth slower.
[[gnu::aligned(64)]] void drawParticles(float t) {
    lockScreen();
    // openScreen either gives the two pages or ends the program, so the work
    // page is there.
    PackedColor* const page = screenPixels();
    for (int k = 0; k < drawList.shownCount; ++k) {
        page[drawList.offsets[k]] = drawList.colors[k];
    }
    // A relaunch changes no position and no pixel, so the relaunches can
    // follow all the stores.
    for (int k = 0; k < drawList.leftCount; ++k) {
        launchParticle(drawList.leftSlots[k], t);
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
    move(frameTime);
    clearScreen();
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
