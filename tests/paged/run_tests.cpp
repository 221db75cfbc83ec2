// Whole runs of the paged fountain (rule A) on the in-memory platform with a
// scripted clock: the end of the program, the page discipline and the
// relaunches of a frame.
#include "engine_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Page = std::vector<PackedColor>;

Page copyOf(const PackedColor* page) { return Page(page, page + screenWidth * screenHeight); }

// Whether the store shows the motion of a completed frame at time t: every
// slot either relaunched at t or at its position for t.
bool everySlotMovedFor(float t) {
    for (int i = 0; i < particleCount; ++i) {
        const Particle& p = particles[i];
        const ScreenPosition at = referencePosition(p, t);
        if (p.birth != t && (p.x != at.x || p.y != at.y)) {
            return false;
        }
    }
    return true;
}

struct EndCase {
    const char* what;
    const char* key;
    int atPoll;        // -1: pending before the program starts
    bool duringFrame;  // queued while frame atPoll - 1 runs
    int framesRun;
};

const EndCase endCases[] = {
    {"key pending before the first frame", "q", -1, false, 0},
    {"close request at the top of frame 3", closeRequestKey, 3, false, 3},
    {"key pressed during frame 2", "x", 3, true, 3},
};

TEST(PagedRun, EndsOnlyAtTheTopOfAFrameWithStatus0) {
    for (const EndCase& c : endCases) {
        SCOPED_TRACE(c.what);
        resetEngine();
        int swaps = 0;
        memory::PollWatch watch;
        if (c.atPoll < 0) {
            memory::queueKey(c.key);
        } else if (c.duringFrame) {
            memory::setPagesObserver([&](const PackedColor*) {
                if (++swaps == c.atPoll) {
                    memory::queueKey(c.key);
                }
            });
        } else {
            watch = [&](long long poll, const PackedColor*) {
                if (poll == c.atPoll) {
                    memory::queueKey(c.key);
                }
                return true;
            };
        }
        if (!c.duringFrame) {
            memory::setPagesObserver([&](const PackedColor*) { ++swaps; });
        }
        const memory::RunOutcome run = memory::runScripted(
            fountainMain, listedReadings({5.0, 5.5, 5.75, 6.0, 6.25, 6.5}), memory::endlessRun, watch);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(swaps, c.framesRun);
        EXPECT_EQ(run.clockReads, 1 + c.framesRun);
        EXPECT_EQ(memory::openCount(), 1);
        const memory::OpenCall open = memory::lastOpen();
        EXPECT_EQ((std::vector<int>{open.width, open.height, open.depth, open.pages, open.modeFlags, open.refreshRate}),
                  (std::vector<int>{640, 480, 32, 2, 0, 0}));
        EXPECT_EQ(startTime, 5.0f);
        EXPECT_EQ(workPage, c.framesRun % 2);
        if (c.framesRun == 0) {
            EXPECT_EQ(frameTime, 0.0f);
            EXPECT_TRUE(std::all_of(particles, particles + particleCount,
                                    [](const Particle& p) { return p.birth == 5.0f && p.x == 0 && p.y == 0; }));
        } else {
            EXPECT_TRUE(everySlotMovedFor(frameTime));
        }
        EXPECT_TRUE(slotIsZero(particles[particleCount]));
    }
}

// Frame k draws page k mod 2 while the window shows page (k + 1) mod 2, which
// holds frame k - 1's picture (black in frame 0); the picture of the last
// frame is never shown.
TEST(PagedRun, PageDiscipline) {
    resetEngine();
    constexpr int frames = 6;
    std::vector<Page> drawn;
    std::vector<Page> shown;
    memory::setPagesObserver([&](const PackedColor* visible) {
        const int frame = static_cast<int>(shown.size());
        EXPECT_EQ(memory::workPage(), frame % 2);
        EXPECT_EQ(memory::visiblePage(), (frame + 1) % 2);
        shown.push_back(copyOf(visible));
    });
    const auto watch = [&](long long poll, const PackedColor*) {
        if (poll >= 1) {
            EXPECT_EQ(memory::workPage(), (poll - 1) % 2);
            drawn.push_back(copyOf(memory::page(memory::workPage())));
            EXPECT_TRUE(drawn.back() == pictureOfStore()) << "frame " << poll - 1;
        }
        return true;
    };
    const auto clock = listedReadings({100.0, 100.5, 100.75, 101.0, 101.25, 101.5, 101.75});
    EXPECT_EQ(memory::runScripted(fountainMain, clock, frames, watch).status, 0);
    ASSERT_EQ(drawn.size(), static_cast<std::size_t>(frames));
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(frames));
    EXPECT_EQ(litPixelCount(shown[0].data()), 0);
    for (int k = 1; k < frames; ++k) {
        EXPECT_TRUE(shown[k] == drawn[k - 1]) << "frame " << k;
        EXPECT_GT(litPixelCount(drawn[k].data()), 1000);
        EXPECT_FALSE(drawn[k] == drawn[k - 1]);
    }
}

// A frame ten seconds after the start finds most particles below the screen;
// they are relaunched with that frame's time, in ascending slot order, each
// taking the next seeding of the run.
TEST(PagedRun, RelaunchesTakeTheFrameTimeInSlotOrder) {
    resetEngine();
    ASSERT_EQ(memory::runScripted(fountainMain, listedReadings({0.0, 10.0}), 1).status, 0);
    const std::vector<Particle> after(particles, particles + storeSlots);
    const float phaseAfter = seedPhase;
    EXPECT_TRUE(slotIsZero(after[particleCount]));

    // Replay the run's seedings into one slot and compare launch values.
    resetEngine();
    auto sameLaunch = [](const Particle& a, const Particle& b) {
        return bitsOf(a.birth) == bitsOf(b.birth) && a.offsetX == b.offsetX && a.offsetY == b.offsetY &&
            bitsOf(a.speed) == bitsOf(b.speed) && bitsOf(a.angle) == bitsOf(b.angle) && a.color == b.color;
    };
    std::vector<int> relaunched;
    int initialMismatches = 0;
    for (int i = 0; i < particleCount; ++i) {
        seedParticle(0, 0.0f);
        if (after[i].birth == 10.0f) {
            relaunched.push_back(i);
        } else {
            initialMismatches += !sameLaunch(particles[0], after[i]);
        }
    }
    EXPECT_EQ(initialMismatches, 0);
    EXPECT_GT(relaunched.size(), 50000u);
    int relaunchMismatches = 0;
    for (const int i : relaunched) {
        seedParticle(0, 10.0f);
        relaunchMismatches += !sameLaunch(particles[0], after[i]);
    }
    EXPECT_EQ(relaunchMismatches, 0);
    EXPECT_EQ(seedPhase, phaseAfter);
}

}  // namespace
