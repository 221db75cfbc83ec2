// The linked seeding rule against values computed independently at extended
// precision: the run's sequence, single seedings from chosen phases, the
// restart of the phase cycle, and what a seeding leaves alone.
#include "engine_state.h"
#include "seeding_cases.h"

#include <gtest/gtest.h>

#include <cmath>

// SEEDING_SUITE names the suite after the linked rule (set by the build), so
// that the three binaries' cases stay apart in the test list.

namespace {

constexpr int slot = 9;
constexpr std::int32_t sentinelX = 1234;
constexpr std::int32_t sentinelY = -5678;
constexpr std::int32_t sentinelOffsetY = 777;

// A fresh run with recognisable values in the fields a seeding must not write.
void freshRun() {
    resetEngine();
    particles[slot].x = sentinelX;
    particles[slot].y = sentinelY;
    particles[slot].offsetY = sentinelOffsetY;
}

void expectValues(const Particle& p, const SeedValues& v) {
    EXPECT_EQ(p.offsetX, v.offsetX);
    EXPECT_EQ(p.offsetY, v.offsetY == notWritten ? sentinelOffsetY : v.offsetY);
    EXPECT_EQ(bitsOf(p.speed), v.speedBits) << p.speed;
    EXPECT_EQ(bitsOf(p.angle), v.angleBits) << p.angle;
    EXPECT_EQ(p.color, v.color);
    EXPECT_EQ(p.x, sentinelX);
    EXPECT_EQ(p.y, sentinelY);
}

TEST(SEEDING_SUITE, RunSequenceMatchesIndependentValues) {
    freshRun();
    std::size_t next = 0;
    int firstOtherColor = 0;
    for (int n = 1; n <= 100000; ++n) {
        seedParticle(slot, 2.5f);
        const Particle& p = particles[slot];
        if (next < ruleCases.sequence.size() && ruleCases.sequence[next].seeding == n) {
            SCOPED_TRACE(n);
            expectValues(p, ruleCases.sequence[next].values);
            ++next;
        }
        if (firstOtherColor == 0 && p.color != 0xffffff) {
            firstOtherColor = n;
        }
        // Only the phase 0.0 of the first seeding gives a cosine of exactly 1.
        if ((p.offsetX == ruleCases.firstOffsetX) != (n == 1)) {
            ADD_FAILURE() << "seeding " << n << " has offsetX " << p.offsetX;
            break;
        }
    }
    EXPECT_EQ(next, ruleCases.sequence.size());
    EXPECT_EQ(firstOtherColor, 5908);
    EXPECT_EQ(particles[slot].offsetY == sentinelOffsetY, !ruleCases.writesOffsetY);
    EXPECT_GT(seedPhase, 1.0f);
    EXPECT_LT(seedPhase, 1.002f);
}

TEST(SEEDING_SUITE, FromChosenPhases) {
    for (const PhaseCase& c : ruleCases.phases) {
        SCOPED_TRACE(floatOf(c.phaseBits));
        freshRun();
        seedPhase = floatOf(c.phaseBits);
        seedParticle(slot, 7.0f);
        expectValues(particles[slot], c.values);
        EXPECT_EQ(bitsOf(seedPhase), c.nextPhaseBits) << seedPhase;
    }
}

TEST(SEEDING_SUITE, PhaseCycleStartsAgainAt256) {
    freshRun();
    seedPhase = std::nextafter(256.0f, 0.0f);
    seedParticle(slot, 1.0f);
    ASSERT_EQ(seedPhase, 256.0f);
    // 256 + 0.00001 rounds back to 256: the step no longer moves the phase.
    seedParticle(slot, 1.0f);
    ASSERT_EQ(bitsOf(seedPhase), 0u);
    // From here the colours and launch points of a run come round again.
    seedParticle(slot, 1.0f);
    const SeedValues& first = ruleCases.sequence.front().values;
    const Particle& p = particles[slot];
    EXPECT_EQ(p.offsetX, first.offsetX);
    EXPECT_EQ(bitsOf(p.speed), first.speedBits);
    EXPECT_EQ(p.color, first.color);
    EXPECT_EQ(seedPhase, static_cast<float>(0.00001));
}

TEST(SEEDING_SUITE, BirthIsABitCopyAndOtherSlotsStayUntouched) {
    for (const std::uint32_t tBits : {0x80000000u, 0x00000001u, 0x47a8c001u, 0x3f800000u}) {
        freshRun();
        seedParticle(slot, floatOf(tBits));
        EXPECT_EQ(bitsOf(particles[slot].birth), tBits);
        EXPECT_TRUE(slotIsZero(particles[slot - 1]));
        EXPECT_TRUE(slotIsZero(particles[slot + 1]));
    }
}

}  // namespace
