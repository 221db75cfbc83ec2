// Whole runs of fountain_plot on the in-memory platform under a scripted
// clock: the start-up and the end on a key, the fountain kept alight at
// short and long frames, the picture's invariants, and a frame loop that
// allocates nothing.
#include "plotted_fixture.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

// The global allocation functions, replaced to count the allocations made
// while `countingAllocations` is set. Both halves go through malloc and free
// out of line, so that the compiler sees no new paired with free.
namespace {
std::atomic<bool> countingAllocations{false};
std::atomic<long long> allocationsCounted{0};

[[gnu::noinline]] void* takeBlock(std::size_t size) {
    if (countingAllocations.load(std::memory_order_relaxed)) {
        allocationsCounted.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}
[[gnu::noinline]] void giveBlock(void* block) noexcept { std::free(block); }
}  // namespace

void* operator new(std::size_t size) { return takeBlock(size); }
void* operator new[](std::size_t size) { return takeBlock(size); }
void operator delete(void* block) noexcept { giveBlock(block); }
void operator delete[](void* block) noexcept { giveBlock(block); }
void operator delete(void* block, std::size_t) noexcept { giveBlock(block); }
void operator delete[](void* block, std::size_t) noexcept { giveBlock(block); }

namespace {

constexpr ClockScript millisecondFrames{1.0, 0.001, 0.001};

TEST_F(PlottedTest, KeyEndsTheRunAtTheTopOfTheNextFrame) {
    struct Case {
        const char* key;
        long long atPoll;
    } const cases[] = {{"q", 0}, {closeRequestKey, 0}, {" ", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        resetEngine();
        if (c.atPoll == 0) {
            memory::queueKey(c.key);
        }
        bool blackBeforeFirstFrame = false;
        const memory::RunOutcome run = runFountain(millisecondFrames, 1000, [&](long long k, const PackedColor* page) {
            if (k == 0) {
                blackBeforeFirstFrame = page != nullptr && litPixelCount(page) == 0;
            }
            if (k == c.atPoll && k > 0) {
                memory::queueKey(c.key);
            }
        });
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.polls, c.atPoll + 1);
        EXPECT_EQ(run.clockReads, c.atPoll + 1) << "startTime and one reading per frame";
        EXPECT_TRUE(blackBeforeFirstFrame);
        EXPECT_EQ(memory::openCount(), 1);
        EXPECT_EQ(memory::lastOpen(), (memory::OpenCall{640, 480, 32, 0, 0, 0}));
        EXPECT_EQ(startTime, 1.0f);
        if (c.atPoll == 0) {
            for (int i = 0; i < particleCount; ++i) {
                ASSERT_EQ(particles[i].birth, startTime) << i;
                ASSERT_EQ(particles[i].x, 0.0f) << i;
                ASSERT_EQ(particles[i].prevY, 0.0f) << i;
            }
        } else {
            EXPECT_EQ(frameTime, static_cast<float>(1.0 + 0.001 * c.atPoll));
        }
    }
}

// Every particle's prevX and prevY start at 0, so the first frame erases
// pixel (0, 0) over and over.
TEST_F(PlottedTest, FirstFrameErasesTheTopLeftPixel) {
    PackedColor topLeftAfterFirstFrame = 1;
    runFountain(millisecondFrames, 1, [&](long long k, const PackedColor* page) {
        if (k == 0) {
            plotPixel(nullptr, 0.0f, 0.0f, 0xffffff, 4);
        } else {
            topLeftAfterFirstFrame = page[0];
        }
    });
    EXPECT_EQ(topLeftAfterFirstFrame, 0u);
}

// With the bottom bound at the launch row a particle rises from its first
// frame however short the frames are; with a bound one row higher every
// particle would be relaunched in every frame of 1 ms and the page would
// stay black. At every sampled frame the page also holds only the last plot
// of some particle, in its colour, and nothing above row 68, the top of a
// vertical launch at the highest speed.
TEST_F(PlottedTest, FountainStaysAlightAtAnyFrameLength) {
    struct Case {
        const char* what;
        ClockScript clock;
        long long frames;
        int minLit;
    } const cases[] = {
        {"1 ms frames from the start", millisecondFrames, 1000, 6000},
        {"1 ms frames after a pause that relaunched every particle", {1.0, 20.0, 0.001}, 1000, 6000},
        {"16 ms frames", {1.0, 0.016, 0.016}, 600, 8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetEngine();
        int lit = 0;
        int topRow = screenHeight;
        int strayPixels = 0;
        std::vector<bool> plottedThere(pagePixels);
        runFountain(c.clock, c.frames, [&](long long k, const PackedColor* page) {
            if (k < 2 || (k % 50 != 0 && k != c.frames)) {
                return;  // the pause's first frame leaves particles out at the side on row 0
            }
            plottedThere.assign(pagePixels, false);
            for (int i = 0; i < particleCount; ++i) {
                const int at = pixelOf(particles[i].prevX, particles[i].prevY);
                if (at >= 0 && page[at] == particles[i].color) {
                    plottedThere[at] = true;
                }
            }
            lit = 0;
            for (int at = 0; at < pagePixels; ++at) {
                if (page[at] != 0) {
                    ++lit;
                    strayPixels += plottedThere[at] ? 0 : 1;
                    topRow = std::min(topRow, at / screenWidth);
                }
            }
        });
        EXPECT_GE(lit, c.minLit);
        EXPECT_EQ(strayPixels, 0);
        EXPECT_GE(topRow, 68);
        if (c.clock.frameStep > 0.01) {
            EXPECT_LE(topRow, 75) << "the fastest upright launches near their top by now";
        }
    }
}

TEST_F(PlottedTest, FrameLoopAllocatesNothing) {
    runFountain(millisecondFrames, 20, [](long long k, const PackedColor*) {
        countingAllocations = k >= 1;  // from the end of the first frame's poll
    });
    countingAllocations = false;
    EXPECT_EQ(allocationsCounted.load(), 0);
}

}  // namespace
