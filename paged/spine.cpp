// The spine of the paged fountain: the store, the start-up, the frame loop on
// two pages, the motion of every particle from its age and the direct pixel
// pass into the off-screen page.
#include "paged.h"

#include "fast_motion.h"
#include "program.h"

#include <cstdint>

Particle particles[storeSlots];
std::int32_t workPage;
float startTime;
float frameTime;
LaunchDirection launchDirections[particleCount];

namespace {

constexpr int lastColumn = screenWidth - 1;
constexpr int lastRow = screenHeight - 1;
constexpr int rowLength = screenWidth;

}  // namespace

void launchParticle(int i, float t) {
    seedParticle(i, t);
    const long double angle = particles[i].angle;
    launchDirections[i] = {cosl(angle), sinl(angle)};
    noteLaunchDirection(i, launchDirections[i].cosAngle, launchDirections[i].sinAngle);
}

ScreenPosition referencePosition(const Particle& p, float t) {
    const long double angle = p.angle;
    return particlePosition(p, cosl(angle), sinl(angle), t);
}

// The double-precision pass gives particlePosition's bits for every slot.
void moveParticles(float t) { moveParticlesFast(t); }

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

void fountainMain() {
    startFountain();
    // No pause anywhere: frames follow each other as fast as they compute.
    // The key is looked at only here, so a frame that has begun runs to its
    // end, and the picture of the last frame is never shown.
    while (pollKey().empty()) {
        setPages(workPage, workPage ^ 1);
        workPage ^= 1;
        frameTime = static_cast<float>(secondsNow());
        clearScreen();
        moveParticles(frameTime);
        drawParticles(frameTime);
    }
    endProgram(0);
}
