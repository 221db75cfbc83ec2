// Motion and plotting of the plotted fountain on crafted particles: the
// bounds and their relaunch, the pixels erased and plotted, the cached
// trigonometry against the motion with its trigonometry in place, and the
// frame's runs of moves ahead of their plots against moving and plotting
// each particle in turn.
#include "plotted_fixture.h"

#include <cmath>
#include <string_view>
#include <vector>

namespace {

constexpr float birth = 10.0f;
constexpr float upright = 1.5707964f;  // the single nearest pi/2

class PlottedScreenTest : public PlottedTest {
protected:
    void SetUp() override {
        PlottedTest::SetUp();
        openScreen(640, 480, 32, 0, 0, 0);
    }
    static const PackedColor* page() { return memory::page(0); }
    // One frame of the loop for particle i alone.
    static void frame(int i, float t) {
        moveParticle(i, t);
        plotParticle(i);
    }
};

// A particle launched at row 480 is not relaunched there: only one below the
// launch row has left the screen.
TEST_F(PlottedScreenTest, BottomBoundLiesBelowTheLaunchRow) {
    struct Case {
        const char* what;
        float speed, age;
        bool relaunched;
        int drawnRow;  // -1: nothing drawn
    } const cases[] = {
        {"at its launch row, age 0", 60.0f, 0.0f, false, -1},
        {"slowest launch after a 1 ms frame", 40.0f, 0.001f, false, -1},
        {"fastest launch after a 1 ms frame", 89.99f, 0.001f, false, -1},
        {"risen past half a pixel", 90.0f, 0.0075f, false, 479},
        {"just below the launch row", 0.0f, 0.1f, true, -1},
        {"fallen well below", 0.0f, 0.5f, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetEngine();
        openScreen(640, 480, 32, 0, 0, 0);
        craftParticle(0, birth, c.speed, upright, 0.0f);
        particles[0].color = 0x123456;
        const float t = birth + c.age;
        frame(0, t);
        const PlotParticle& p = particles[0];
        EXPECT_EQ(p.y > 480.0f, c.relaunched) << "y " << p.y;
        EXPECT_EQ(p.birth, c.relaunched ? t : birth);
        EXPECT_EQ(seedPhase, c.relaunched ? 0.0001f : 0.0f);
        EXPECT_EQ(litPixelCount(page()), c.drawnRow < 0 ? 0 : 1);
        if (c.drawnRow >= 0) {
            EXPECT_EQ(page()[c.drawnRow * screenWidth + 320], 0x123456u);
        }
    }
}

// Age 0 puts x at offsetX + 320 exactly; a particle out at the side keeps the
// previous frame's y, is plotted once in its new colour (at the edge column
// when x rounds onto it) and erased by the next frame.
TEST_F(PlottedScreenTest, SideBoundsRelaunchAndPlotOnceAtTheEdge) {
    constexpr float previousRow = 100.0f;
    struct Case {
        float offsetX;
        bool relaunched;
        int drawnColumn;  // -1: nothing drawn
    } const cases[] = {
        {-320.0f, false, -1},                       // x 0: inside; at the launch row, so not drawn
        {319.0f, false, -1},                        // x 639: inside
        {-320.25f, true, 0},  {-320.5f, true, -1},  // -0.5 rounds to column -1
        {319.25f, true, 639}, {319.5f, true, -1},   // 639.5 rounds to column 640
        {-321.5f, true, -1},  {200.0f + 320.0f, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offsetX);
        resetEngine();
        openScreen(640, 480, 32, 0, 0, 0);
        craftParticle(0, birth, 60.0f, upright, c.offsetX);
        particles[0].y = previousRow;
        particles[0].color = 0x123456;
        frame(0, birth);
        const PlotParticle& p = particles[0];
        EXPECT_EQ(p.x, c.offsetX + 320.0f);
        EXPECT_EQ(p.birth, birth);
        EXPECT_EQ(seedPhase, c.relaunched ? 0.0001f : 0.0f);
        EXPECT_EQ(p.y, c.relaunched ? previousRow : 480.0f);
        if (c.relaunched) {
            EXPECT_EQ(p.color, 0xffffffu) << "the colour of the new launch, from phase 0";
        }
        EXPECT_EQ(litPixelCount(page()), c.drawnColumn < 0 ? 0 : 1);
        if (c.drawnColumn >= 0) {
            const PackedColor edge = page()[100 * screenWidth + c.drawnColumn];
            EXPECT_EQ(edge, p.color);
            frame(0, birth + 0.25f);  // the new launch, a quarter second up
            EXPECT_EQ(page()[100 * screenWidth + c.drawnColumn], 0u);
            EXPECT_EQ(litPixelCount(page()), 1);
        }
    }
}

// The erase passes the very singles the plot passed, so it blanks exactly the
// pixel drawn, or nothing when the plot was clipped.
TEST_F(PlottedScreenTest, EraseHitsThePixelDrawn) {
    struct Case {
        float x, y;
        int drawn;  // pixel index, -1: clipped
    } const cases[] = {
        {2.5f, 3.5f, 4 * 640 + 3},  // halves round away from zero
        {2.4999998f, 3.4999998f, 3 * 640 + 2},
        {-0.4f, 10.0f, 10 * 640 + 0},
        {-0.5f, 10.0f, -1},
        {639.49f, 479.49f, 479 * 640 + 639},
        {639.5f, 0.0f, -1},
        {100.0f, -0.5f, -1},
        {100.0f, 479.5f, -1},
        {1.0e9f, 5.0f, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        resetEngine();
        openScreen(640, 480, 32, 0, 0, 0);
        PlotParticle& p = particles[3];
        p.prevX = 50.0f;
        p.prevY = 50.0f;
        p.x = c.x;
        p.y = c.y;
        p.color = 0xabcdef;
        plotParticle(3);
        EXPECT_EQ(bitsOf(p.prevX), bitsOf(c.x));
        EXPECT_EQ(bitsOf(p.prevY), bitsOf(c.y));
        ASSERT_EQ(litPixelCount(page()), c.drawn < 0 ? 0 : 1);
        if (c.drawn >= 0) {
            EXPECT_EQ(page()[c.drawn], 0xabcdefu);
            EXPECT_TRUE(memory::rowMarked(c.drawn / screenWidth));
        }
        p.x = 300.0f;
        p.y = 300.0f;
        plotParticle(3);
        EXPECT_EQ(litPixelCount(page()), 1);
        EXPECT_EQ(page()[300 * 640 + 300], 0xabcdefu);
    }
}

// A later particle's erase blanks an earlier one's fresh pixel for a frame.
TEST_F(PlottedScreenTest, LaterEraseBlanksASharedPixelUntilTheNextFrame) {
    const int shared = 20 * screenWidth + 20;
    particles[0] = {};
    particles[0].prevX = particles[0].prevY = 10.0f;
    particles[0].x = particles[0].y = 20.0f;
    particles[0].color = 0x0000ff;
    particles[1] = {};
    particles[1].prevX = particles[1].prevY = 20.2f;
    particles[1].x = particles[1].y = 30.0f;
    particles[1].color = 0x00ff00;
    plotPixel(nullptr, 20.2f, 20.2f, 0x00ff00, 4);  // particle 1's pixel of the frame before

    plotParticle(0);
    plotParticle(1);
    EXPECT_EQ(page()[shared], 0u);
    EXPECT_EQ(page()[30 * screenWidth + 30], 0x00ff00u);
    EXPECT_EQ(litPixelCount(page()), 1);

    plotParticle(0);  // it has stayed on the shared pixel
    plotParticle(1);
    EXPECT_EQ(page()[shared], 0x0000ffu);
    EXPECT_EQ(litPixelCount(page()), 2);
}

// Moving every particle through varied frames, relaunches at every bound
// included, gives bit for bit the same store whether cos and sin of the
// angle are kept from the seeding or evaluated in place.
TEST_F(PlottedTest, CachedTrigonometryChangesNoResult) {
    const auto run = [](void (*move)(int, float)) {
        resetEngine();
        for (int i = 0; i < particleCount; ++i) {
            seedParticle(i, 1.0f);
        }
        float t = 1.0f;
        const float steps[] = {0.0f, 0.001f, 0.016f, 0.5f, 20.0f, 0.0078125f, 0.033f};
        for (int f = 0; f < 400; ++f) {
            t += f < 7 ? steps[f] : 0.05f;
            for (int i = 0; i < particleCount; ++i) {
                move(i, t);
            }
        }
        struct Outcome {
            std::vector<PlotParticle> store;
            float phase;
            double nextDraw;
        };
        return Outcome{std::vector<PlotParticle>(particles, particles + storeSlots), seedPhase, randomUnit()};
    };
    const auto cached = run(moveParticle);
    const auto inPlace = run(moveParticleReference);
    ASSERT_EQ(cached.store.size(), inPlace.store.size());
    EXPECT_EQ(std::memcmp(cached.store.data(), inPlace.store.data(), cached.store.size() * sizeof(PlotParticle)), 0);
    EXPECT_EQ(bitsOf(cached.phase), bitsOf(inPlace.phase));
    EXPECT_EQ(cached.nextDraw, inPlace.nextDraw);
    EXPECT_GT(cached.phase, 2.0f) << "every particle was relaunched at least once";
}

// The frame moves runs of particles ahead of their plots; after every frame
// the page, the store, seedPhase and the generator must be those of moving
// and plotting each particle in turn, as the loop is written. The crafted
// case puts each odd particle one frame ahead on the path of the even one
// before it, so that its erase blanks that particle's fresh pixel in every
// frame (every pair, those across a run's end included); a frame that
// erased or plotted in another order would leave those pixels lit.
TEST_F(PlottedTest, RunsOfMovesAheadOfTheirPlotsGiveTheFramesOfMovingAndPlottingInTurn) {
    constexpr double start = 100.0;
    constexpr double step = 0.016;
    struct Case {
        const char* what;
        bool crafted;
        double frameStep;
        int frames;
    } const cases[] = {
        {"seeded fountain, 16 ms frames", false, step, 300},
        {"seeded fountain, 1 ms frames after a pause", false, 0.001, 300},
        {"each odd particle erasing its even neighbour's fresh pixel", true, step, 100},
    };
    static_assert(plotRun % 2 == 0 && plotRun < particleCount, "the crafted pairs straddle no run's end otherwise");
    const auto prepare = [&](const Case& c, double& clock) {
        resetEngine();
        clock = start;
        memory::setClock([&clock] { return clock; });
        startFountain();
        if (c.crafted) {
            for (int i = 0; i < particleCount; ++i) {
                const float born = static_cast<float>(start - (i % 2 == 1 ? c.frameStep : 0.0));
                craftParticle(i, born, 60.0f + static_cast<float>(i / 2 % 7),
                              1.45f + 0.01f * static_cast<float>(i / 2 % 13), static_cast<float>(i / 2 % 300) - 150.0f);
            }
        }
    };
    const auto stateOf = [] {
        std::string bytes(reinterpret_cast<const char*>(memory::page(0)), pagePixels * sizeof(PackedColor));
        bytes.append(reinterpret_cast<const char*>(particles), sizeof particles);
        bytes.append(reinterpret_cast<const char*>(&seedPhase), sizeof seedPhase);
        const std::uint32_t generator = memory::randomState();
        bytes.append(reinterpret_cast<const char*>(&generator), sizeof generator);
        return std::hash<std::string_view>{}(bytes);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        double clock = 0.0;
        prepare(c, clock);
        std::vector<std::size_t> inTurn;
        int blankedPairs = 0;
        for (int f = 0; f < c.frames; ++f) {
            clock += f == 0 && c.frameStep < step ? 20.0 : c.frameStep;
            frameTime = static_cast<float>(secondsNow());
            for (int i = 0; i < particleCount; ++i) {
                moveParticle(i, frameTime);
                plotParticle(i);
            }
            inTurn.push_back(stateOf());
            // An even particle's fresh pixel blank at the end of the frame:
            // a later erase came after its plot.
            for (int i = 0; c.crafted && i < particleCount; i += 2) {
                const int fresh = pixelOf(particles[i].x, particles[i].y);
                blankedPairs += fresh >= 0 && memory::page(0)[fresh] == 0 ? 1 : 0;
            }
        }
        prepare(c, clock);
        for (int f = 0; f < c.frames; ++f) {
            clock += f == 0 && c.frameStep < step ? 20.0 : c.frameStep;
            runFrame(moveParticle);
            ASSERT_EQ(stateOf(), inTurn[f]) << "frame " << f;
        }
        if (c.crafted) {
            EXPECT_GT(blankedPairs, c.frames * particleCount / 4) << "the crafted pairs seldom shared a pixel";
        }
    }
}

}  // namespace
