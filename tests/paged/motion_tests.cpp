// The motion of a particle from its age, and the frame's motion pass with its
// cached launch directions against the plain form that takes the sine and
// cosine on every call.
#include "engine_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr float nearestHalfPi = 1.57079637f;  // just above pi/2: cosine < 0
constexpr float nearestPi = 3.14159274f;      // just above pi: sine < 0

struct MotionCase {
    const char* what;
    float birth;
    std::int32_t offsetX;
    std::int32_t offsetY;
    float speed;
    float angle;
    float t;
    std::int32_t x;
    std::int32_t y;
};

const MotionCase motionCases[] = {
    {"floor of a tiny leftward drift", 0.0f, 0, 0, 100.0f, nearestHalfPi, 1.0f, 319, 145},
    {"negative speed flies against the angle", 0.0f, 0, 0, -100.0f, nearestHalfPi, 1.0f, 320, 345},
    {"age 0 is the launch point", 8.25f, 37, -12, 55.0f, 1.0f, 8.25f, 357, 252},
    {"age 0 at the top left corner", 3.0f, -320, 240, 89.0f, 2.0f, 3.0f, 0, 0},
    {"horizontal launch falls", 0.0f, 0, 0, 10.0f, 0.0f, 2.0f, 340, 260},
    {"one clock step a day after the origin", 86400.0f, 0, 0, 89.5f, 0.0f, 86400.0078125f, 320, 241},
    {"hours of fall saturate the row", 0.0f, 100, 0, 0.0f, 1.0f, 30000.0f, 420, INT32_MAX},
    {"far right saturates the column", 0.0f, 0, 0, 1e30f, 0.0f, 1.0f, INT32_MAX, 245},
    {"far left and far down", 0.0f, 0, 0, 1e30f, nearestPi, 1.0f, INT32_MIN, INT32_MAX},
    {"far up", 0.0f, 0, 0, 1e30f, nearestHalfPi, 1.0f, INT32_MIN, INT32_MIN},
};

TEST(PagedMotion, PositionFromAge) {
    for (const MotionCase& c : motionCases) {
        SCOPED_TRACE(c.what);
        Particle p{};
        p.birth = c.birth;
        p.offsetX = c.offsetX;
        p.offsetY = c.offsetY;
        p.speed = c.speed;
        p.angle = c.angle;
        const ScreenPosition at = referencePosition(p, c.t);
        EXPECT_EQ(at.x, c.x);
        EXPECT_EQ(at.y, c.y);
    }
}

// Every slot of the pass, for the initial launches and for relaunches, at
// the reference position; nothing but x and y changes.
TEST(PagedMotion, PassWithCachedDirectionsMatchesReference) {
    resetEngine();
    for (int i = 0; i < particleCount; ++i) {
        launchParticle(i, 50.0f);
    }
    openScreen(screenWidth, screenHeight, 32, 2, 0, 0);
    setPages(0, 1);
    std::vector<Particle> before(particles, particles + storeSlots);
    int relaunched = 0;
    for (const float t : {50.0f, 50.5f, 52.25f, 60.0f, 61.0f, 2000.0f}) {
        SCOPED_TRACE(t);
        moveParticles(t);
        int mismatches = 0;
        for (int i = 0; i < particleCount; ++i) {
            const ScreenPosition at = referencePosition(particles[i], t);
            Particle expected = before[i];
            expected.x = at.x;
            expected.y = at.y;
            mismatches += std::memcmp(&expected, &particles[i], sizeof expected) != 0;
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_TRUE(slotIsZero(particles[particleCount]));
        drawParticles(t);
        for (int i = 0; i < particleCount; ++i) {
            relaunched += particles[i].birth == t && t != 50.0f;
        }
        before.assign(particles, particles + storeSlots);
    }
    EXPECT_GT(relaunched, particleCount);
}

}  // namespace
