// The pixel pass: which particles are drawn, hidden or relaunched, where
// their pixels land, and the order of the relaunches.
#include "engine_state.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int slot = 500;
constexpr PackedColor marker = 0xabcdef;
constexpr float frameT = 42.5f;

// A screen with page 0 as work page and page 1 visible, as in frame 0, and
// every slot parked above the top edge, where the pass neither draws nor
// relaunches it.
void parkedStore() {
    resetEngine();
    for (int i = 0; i < particleCount; ++i) {
        particles[i].y = -1;
    }
    openScreen(screenWidth, screenHeight, 32, 2, 0, 0);
    setPages(0, 1);
}

enum class Outcome { drawn, hidden, relaunched };

struct DrawCase {
    std::int32_t x;
    std::int32_t y;
    Outcome outcome;
};

const DrawCase drawCases[] = {
    {0, 0, Outcome::drawn},          {639, 479, Outcome::drawn},
    {639, 0, Outcome::drawn},        {0, 479, Outcome::drawn},
    {640, 100, Outcome::relaunched}, {-1, 100, Outcome::relaunched},
    {100, 480, Outcome::relaunched}, {300, INT32_MAX, Outcome::relaunched},
    {100, -1, Outcome::hidden},      {300, INT32_MIN, Outcome::hidden},
    {-1, -1, Outcome::relaunched},   {640, -7, Outcome::relaunched},
};

TEST(PagedDraw, BoundsDecideDrawnHiddenOrRelaunched) {
    for (const DrawCase& c : drawCases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " y " << c.y);
        parkedStore();
        Particle& p = particles[slot];
        p.x = c.x;
        p.y = c.y;
        p.color = marker;
        listParticles();
        drawParticles(frameT);
        const PackedColor* work = memory::page(0);
        EXPECT_EQ(litPixelCount(work), c.outcome == Outcome::drawn ? 1 : 0);
        EXPECT_EQ(litPixelCount(memory::page(1)), 0);
        if (c.outcome == Outcome::drawn) {
            EXPECT_EQ(work[640 * c.y + c.x], marker);
        }
        const bool relaunched = c.outcome == Outcome::relaunched;
        EXPECT_EQ(p.birth, relaunched ? frameT : 0.0f);
        EXPECT_EQ(seedPhase != 0.0f, relaunched);
        // A relaunch leaves the position for the next motion pass.
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
        if (relaunched) {
            // The motion pass moves it by its new direction.
            moveParticles(frameT + 1.0f);
            const ScreenPosition at = referencePosition(p, frameT + 1.0f);
            EXPECT_EQ(p.x, at.x);
            EXPECT_EQ(p.y, at.y);
        }
        EXPECT_TRUE(memory::lockIsFree());
    }
}

TEST(PagedDraw, HighestSlotWinsAPixel) {
    parkedStore();
    const int slots[] = {10, 20, 99999, 30};
    PackedColor color = 1;
    for (const int i : slots) {
        particles[i].x = 5;
        particles[i].y = 7;
        particles[i].color = color++;
    }
    listParticles();
    drawParticles(frameT);
    EXPECT_EQ(memory::page(0)[640 * 7 + 5], 3u);
}

// Out-of-bounds slots are relaunched in ascending order, all with the frame's
// time: slot 3 gets the run's first seeding, 7 the second, 42 the third.
TEST(PagedDraw, RelaunchesInAscendingSlotOrder) {
    parkedStore();
    for (const int i : {42, 3, 7}) {
        particles[i].y = 480;
    }
    particles[5].x = 17;
    particles[5].y = 19;
    particles[5].color = marker;
    listParticles();
    drawParticles(frameT);
    const std::uint32_t expectedSpeeds[][2] = {{3, 0x42240000}, {7, 0x422400d2}, {42, 0x422401a3}};
    for (const auto& [i, speedBits] : expectedSpeeds) {
        EXPECT_EQ(bitsOf(particles[i].speed), speedBits) << "slot " << i;
        EXPECT_EQ(particles[i].birth, frameT);
    }
    EXPECT_EQ(particles[3].offsetX, 320);
    EXPECT_EQ(memory::page(0)[640 * 19 + 17], marker);
}

}  // namespace
