// Seeding of the plotted fountain: colours, launch offsets and the two draws
// of each seeding against independently computed values (computed by
// tests/generators/compute_seeding_cases.cpp), and the phase cycle.
#include "plotted_fixture.h"

#include <cmath>

namespace {

constexpr float birth = 5.0f;

void seedAll() {
    for (int i = 0; i < particleCount; ++i) {
        seedParticle(i, birth);
    }
}

struct CrossCheck {
    int seeding;  // counted from 1
    std::uint32_t offsetX, speed, angle;
    PackedColor color;
};

TEST_F(PlottedTest, InitialSeedingMatchesIndependentValues) {
    seedAll();
    const CrossCheck checks[] = {
        {2, 0x3da3d70a, 0x4246a8e0, 0x3fd6c0e9, 0xffffff},
        {297, 0x41bcff57, 0x42258f70, 0x3fc27c0c, 0xfffffe},
        {10000, 0xc3175612, 0x4297d128, 0x3fbadedd, 0xc48901},
    };
    for (const CrossCheck& c : checks) {
        SCOPED_TRACE(c.seeding);
        const PlotParticle& p = particles[c.seeding - 1];
        EXPECT_EQ(bitsOf(p.offsetX), c.offsetX);
        EXPECT_EQ(bitsOf(p.speed), c.speed);
        EXPECT_EQ(bitsOf(p.angle), c.angle);
        EXPECT_EQ(p.color, c.color);
    }
    // Phase 0: white, launched from column 320 itself.
    EXPECT_EQ(particles[0].color, 0xffffffu);
    EXPECT_EQ(bitsOf(particles[0].offsetX), 0u);
    int firstNotWhite = 0;
    while (particles[firstNotWhite].color == 0xffffffu) {
        ++firstNotWhite;
    }
    EXPECT_EQ(firstNotWhite, 296);
    for (int i = 0; i < particleCount; ++i) {
        ASSERT_EQ(particles[i].birth, birth) << i;
        ASSERT_EQ(particles[i].color >> 24, 0u) << i;
        ASSERT_GE(particles[i].speed, 40.0f) << i;
        ASSERT_LT(particles[i].speed, 90.0f) << i;
        ASSERT_LE(std::fabs(particles[i].offsetX), 200.0f) << i;
    }
    EXPECT_GT(seedPhase, 1.0f);
    EXPECT_LT(seedPhase, 1.001f);
    EXPECT_EQ(bitsOf(particles[particleCount].speed), 0u) << "slot 10000 is never used";
}

TEST_F(PlottedTest, SeedingLeavesPositionsAlone) {
    PlotParticle& p = particles[7];
    p.x = 12.5f;
    p.y = -3.25f;
    p.prevX = 600.0f;
    p.prevY = 479.5f;
    seedParticle(7, birth);
    EXPECT_EQ(p.x, 12.5f);
    EXPECT_EQ(p.y, -3.25f);
    EXPECT_EQ(p.prevX, 600.0f);
    EXPECT_EQ(p.prevY, 479.5f);
    EXPECT_EQ(p.birth, birth);
    EXPECT_EQ(launchDirections[7].cosAngle, cosl(p.angle));
    EXPECT_EQ(launchDirections[7].sinAngle, sinl(p.angle));
}

// At 2048 the step of 0.0001 no longer moves a single; there the cycle
// starts over instead of freezing.
TEST_F(PlottedTest, PhaseAdvancesUntilTheStepIsLostThenRestarts) {
    struct Step {
        float before, after;
    } const steps[] = {
        {0.0f, 0.0001f},
        {1.0f, 1.0001f},
        {std::nextafter(2048.0f, 0.0f), 2048.0f},  // the last step that still moves it
        {2048.0f, 0.0f},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.before);
        seedPhase = s.before;
        seedParticle(0, birth);
        EXPECT_EQ(bitsOf(seedPhase), bitsOf(s.after));
    }

    // The seeding after the restart is coloured from phase 0, not from 2048.
    seedPhase = 2048.0f;
    seedParticle(0, birth);
    seedParticle(1, birth);
    EXPECT_NE(particles[0].color, 0xffffffu);
    EXPECT_EQ(particles[1].color, 0xffffffu);
    EXPECT_EQ(bitsOf(particles[1].offsetX), 0u);
    EXPECT_EQ(bitsOf(seedPhase), bitsOf(0.0001f));
}

}  // namespace
