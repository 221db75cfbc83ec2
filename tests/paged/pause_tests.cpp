// A whole run of rule C with a pause of hours between two frames: the rows
// run past the 32-bit range, saturate below the screen, and every particle is
// relaunched. Rule C never writes offsetY, so it stays 0 throughout.
#include "engine_state.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(PagedPause, EveryParticleIsRelaunched) {
    resetEngine();
    const auto watch = [](long long poll, const PackedColor* work) {
        if (poll == 1) {
            // The first particle has speed 0 and falls straight from its
            // launch point (420, 240): 4.9 pixels in its first second.
            EXPECT_EQ(particles[0].x, 420);
            EXPECT_EQ(particles[0].y, 245);
            EXPECT_EQ(work[640 * 245 + 420], 0xffffffu);
        }
        return true;
    };
    ASSERT_EQ(memory::runScripted(fountainMain, listedReadings({0.0, 1.0, 30000.0}), 2, watch).status, 0);
    EXPECT_EQ(frameTime, 30000.0f);
    EXPECT_EQ(particles[0].x, 420);
    EXPECT_EQ(particles[0].y, INT32_MAX);
    EXPECT_TRUE(std::all_of(particles, particles + particleCount,
                            [](const Particle& p) { return p.birth == 30000.0f && p.offsetY == 0; }));
    EXPECT_TRUE(slotIsZero(particles[particleCount]));
}

}  // namespace
