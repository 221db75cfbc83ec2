// The single- and double-precision motion pass against the extended
// computation, at every vector level this machine runs: random launches of
// all three rules at ages from 0 to hours, products placed on and beside
// integer boundaries, directions built so that a plain double computation
// floors the other way, values at the ends of the ranges and at the edges of
// rounding, whole frames of a run against the plain loop, and the pages that
// the pass's notes for drawing give against those of the plain motion.
#include "engine_state.h"
#include "fast_motion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

namespace {

// The sanitizer builds run a fraction of the cases.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int scaleDown = 10;
#else
constexpr int scaleDown = 1;
#endif

constexpr float nearestHalfPi = 1.57079637f;

// Runs the pass at `level` and counts the slots whose whole record differs
// from the store with x and y set by referencePosition.
int mismatchesAfterPass(FastMotionLevel level, float t, int* extended = nullptr) {
    std::vector<Particle> expected(particles, particles + storeSlots);
    for (int i = 0; i < particleCount; ++i) {
        const ScreenPosition at = referencePosition(expected[static_cast<std::size_t>(i)], t);
        expected[static_cast<std::size_t>(i)].x = at.x;
        expected[static_cast<std::size_t>(i)].y = at.y;
    }
    EXPECT_EQ(useFastMotionLevel(level), level);
    const int slow = moveParticlesFast(t);
    if (extended != nullptr) {
        *extended = slow;
    }
    int mismatches = 0;
    for (int i = 0; i < storeSlots; ++i) {
        mismatches += std::memcmp(&expected[static_cast<std::size_t>(i)], &particles[i], sizeof(Particle)) != 0;
    }
    return mismatches;
}

class FastMotion : public testing::TestWithParam<FastMotionLevel> {
protected:
    void SetUp() override { resetEngine(); }
    void TearDown() override { useFastMotionLevel(widestFastMotionLevel()); }
};

// Launch values from the ranges of rules A, B and C together, ages from 0 to
// eight hours (past the saturation of the row) at clock readings from 0 to
// more than a day, where the clock's single steps are 1/128 s.
TEST_P(FastMotion, RandomLaunchesAndAgesMatchTheExtendedPath) {
    std::mt19937_64 random(20240601);
    std::uniform_int_distribution<int> offsetX(-320, 320);
    std::uniform_int_distribution<int> offsetY(-240, 240);
    std::uniform_real_distribution<float> speed(-80.0f, 121.0f);
    std::uniform_real_distribution<float> angle(-3.1416f, 9.4248f);
    std::uniform_real_distribution<double> shortAge(0.0, 20.0);
    std::uniform_real_distribution<double> logAge(-14.0, 10.3);  // e^10.3 s: eight hours
    std::uniform_int_distribution<int> kind(0, 9);
    const float times[] = {0.0f, 0.75f, 100.001f, 4096.5f, 86400.0078125f, 200000.0f};
    // 2.4 million particles in the plain build.
    const int rounds = scaleDown > 1 ? 1 : 4;
    for (int round = 0; round < rounds; ++round) {
        for (const float t : times) {
            SCOPED_TRACE(testing::Message() << "t " << t << " round " << round);
            const int slots = particleCount / scaleDown;
            for (int i = 0; i < slots; ++i) {
                Particle& p = particles[i];
                p.offsetX = offsetX(random);
                p.offsetY = offsetY(random);
                p.speed = speed(random);
                p.angle = angle(random);
                const int k = kind(random);
                const double age = k < 4 ? shortAge(random) : k < 8 ? std::exp(logAge(random)) : 0.0;
                p.birth = k == 9 ? t : static_cast<float>(static_cast<double>(t) - age);
                if (k == 8) {
                    p.speed = 0.0f;  // rule C's first particle
                }
                noteLaunch(i);
            }
            EXPECT_EQ(mismatchesAfterPass(GetParam(), t), 0);
        }
    }
}

// Reaches chosen so that cos(angle) * reach lies within 1e-12 of an integer,
// on either side, found among consecutive single angles; and products that
// are integers exactly.
TEST_P(FastMotion, ProductsOnAndBesideIntegers) {
    int slot = 0;
    int below = 0;
    int above = 0;
    const int targets[] = {1, 2, 3, 7, 100, 319};
    float a = 0.05f;
    const int angles = 400000;
    for (int step = 0; step < angles && slot < particleCount; ++step) {
        a = std::nextafter(a, 2.0f);
        const long double c = cosl(a);
        for (const int n : targets) {
            const float reach = static_cast<float>(n / c);
            const long double miss = c * reach - n;
            if (fabsl(miss) >= 1e-12L || slot >= particleCount) {
                continue;
            }
            // age 1 makes reach = speed exactly.
            Particle& p = particles[slot];
            p.birth = 99.0f;
            p.speed = reach;
            p.angle = a;
            p.offsetX = static_cast<int>(slot % 641) - 320;
            noteLaunch(slot);
            ++slot;
            (miss < 0 ? below : above) += 1;
        }
    }
    EXPECT_GT(below, 0);
    EXPECT_GT(above, 0);
    // Exactly on: angle 0 has cosine 1 and sine 0, so integral reaches and
    // age 0 give integral products.
    const float integralReaches[] = {0.0f, 1.0f, 2.0f, 37.0f, 320.0f, -5.0f};
    for (const float reach : integralReaches) {
        for (const float birth : {99.0f, 100.0f}) {
            Particle& p = particles[slot];
            p.birth = birth;  // age 1, or age 0 at t = 100
            p.speed = reach;
            p.angle = 0.0f;
            noteLaunch(slot);
            ++slot;
        }
    }
    // The upward direction whose cosine is a little negative: at age 1 the
    // column lands one left of the launch point.
    particles[slot] = Particle{99.0f, 0, 0, 0, 0, 100.0f, nearestHalfPi, 1};
    noteLaunch(slot);
    ++slot;
    int extended = 0;
    EXPECT_EQ(mismatchesAfterPass(GetParam(), 100.0f, &extended), 0);
    EXPECT_EQ(particles[slot - 1].x, 319);
    EXPECT_GT(extended, 0) << "the integral products must take the extended path";
}

// A launch for which the double computation without the guard floors
// differently from the extended one. Born at 0 and moved at age 1, so that
// the reach is the speed; the products lie near 2^30, where the double's
// error comes closest to a whole pixel. Found by tests/generators/find_guard_cases
// (the runs "column 0.95 300000 0x1.f8p29", the same with -0x1.f8p29, "column
// 2.1 300000 0x1.f8p29" and their row forms from 0.52).
struct GuardCase {
    const char* what;
    float angle;
    float speed;
};

constexpr float guardAge = 1.0f;

// The plain double result, as a pass without the guard would give it.
ScreenPosition unguardedDouble(const GuardCase& c, std::int32_t offsetX, std::int32_t offsetY) {
    const float reach = guardAge * c.speed;
    const double age = guardAge;
    const double cosAngle = static_cast<double>(cosl(c.angle));
    const double sinAngle = static_cast<double>(sinl(c.angle));
    const double across = std::floor(cosAngle * reach);
    const double up = std::floor(sinAngle * reach - (age * age) * halfGravity);
    return {static_cast<std::int32_t>(offsetX + 320 + across), static_cast<std::int32_t>(240.0 - (offsetY + up))};
}

const GuardCase guardCases[] = {
    // The double result is the integer next to the extended one.
    {"column on an integer", 0x1.e69a72p-1f, 0x1.b17728p+30f},
    {"column on a negative integer", 0x1.e7a16ep-1f, -0x1.b2b00ap+30f},
    {"row on an integer", 0x1.0b8c76p-1f, 0x1.f8e93ep+30f},
    {"row on a negative integer", 0x1.0a5c6p-1f, -0x1.faf4e2p+30f},
    // Results that the double computation puts one unit of its last place
    // to the other side of an integer, not on it: only the error bound, not
    // the test for an integral value, catches these.
    {"column above an integer, extended below", 0x1.eaf1e2p-1f, 0x1.b6b06ep+30f},
    {"column below an integer, extended above", 0x1.128ac2p+1f, -0x1.d00c3cp+30f},
    {"row below an integer, extended above", 0x1.1326a2p-1f, -0x1.ec4686p+30f},
    // Angle 0: the column is the integer 7 exactly in both, on the boundary
    // itself.
    {"column exactly 7", 0.0f, 7.0f},
};

TEST_P(FastMotion, GuardCatchesWhereThePlainDoubleFloorsOtherwise) {
    int differing = 0;
    for (const GuardCase& c : guardCases) {
        SCOPED_TRACE(c.what);
        resetEngine();
        // Birth 0 makes the age the frame time itself.
        Particle& p = particles[77];
        p.speed = c.speed;
        p.angle = c.angle;
        p.offsetX = 13;
        p.offsetY = -4;
        noteLaunch(77);
        const ScreenPosition extendedAt = referencePosition(p, guardAge);
        const ScreenPosition plain = unguardedDouble(c, p.offsetX, p.offsetY);
        differing += plain.x != extendedAt.x || plain.y != extendedAt.y;
        int extended = 0;
        EXPECT_EQ(mismatchesAfterPass(GetParam(), guardAge, &extended), 0);
        EXPECT_EQ(particles[77].x, extendedAt.x);
        EXPECT_EQ(particles[77].y, extendedAt.y);
        EXPECT_GT(extended, 0);
    }
    EXPECT_EQ(differing, 7) << "all but the last case are ones that a plain double pass gets wrong";
}

// Slots per group of the widest pass (the narrower ones take eight or four).
constexpr int groupSlots = 16;

// Puts case k into slot 16k, and into the other slots of its group a flight
// of age 1 at time t that every tier proves: a group of every pass to each
// case, so that each meets the single-precision tier and not only the double
// one, to which a doubtful neighbour sends a group.
void launchOnePerGroup(const Particle* cases, int n, float t) {
    for (int k = 0; k < n; ++k) {
        for (int j = 0; j < groupSlots; ++j) {
            particles[groupSlots * k + j] = j == 0 ? cases[k] : Particle{t - 1.0f, 0, 0, 0, 0, 20.0f, 1.0f, 1};
            noteLaunch(groupSlots * k + j);
        }
    }
}

// Values out of the double's safe range: hour-long ages that saturate the
// row, reaches that saturate the column, launch points whose columns and
// rows leave the 32-bit range after a short flight, infinite and NaN ones.
TEST_P(FastMotion, SaturationAndNonFiniteValuesMatch) {
    const float big = 1e30f;
    const Particle cases[] = {
        {0.0f, 0, 0, 100, 0, 0.0f, 1.0f, 1},        // thirty thousand seconds of fall
        {0.0f, 0, 0, 0, 0, big, 0.0f, 1},           // far right
        {0.0f, 0, 0, 0, 0, big, 3.14159274f, 1},    // far left and down
        {0.0f, 0, 0, 0, 0, big, nearestHalfPi, 1},  // far up
        {0.0f, 0, 0, 0, 0, INFINITY, 1.0f, 1},      // infinite reach
        {0.0f, 0, 0, 0, 0, NAN, 1.0f, 1},           // NaN reach
        {-INFINITY, 0, 0, 0, 0, 10.0f, 1.0f, 1},    // infinite age
        {-1e-40f, 0, 0, 5, 5, 50.0f, 1.0f, 1},      // a subnormal birth
        // Launch points near the ends of the 32-bit range, whose sums with
        // a short flight already lie beyond it (at t = 1: column 2^31 +
        // 1319, row 2^31 + 155).
        {0.0f, 0, 0, 2147482648, 0, 2000.0f, 0.01f, 1},
        {0.0f, 0, 0, 0, -2147483548, 10.0f, -1.57079637f, 1},
    };
    for (const float t : {30000.0f, 0.0f, 1e-30f, 1.0f}) {
        SCOPED_TRACE(t);
        launchOnePerGroup(cases, static_cast<int>(std::size(cases)), t);
        EXPECT_EQ(mismatchesAfterPass(GetParam(), t), 0);
    }
}

// Columns at the edges of the rounding to an integer, in single and in
// double (the SSE2 level builds both roundings from additions): halves (ties go to the even neighbour, on
// either side of 0), both zeros, values too small to round to anything but
// a zero, magnitudes of 2^52 and more (every double an integer), infinite and
// NaN ones. Angle 0 has cosine 1, so the column's product is the reach
// itself: age 1 makes it the speed. Each case says whether its column can be
// trusted; every other value of these records is one that every level
// trusts, so the count of extended slots is that of the cases marked so.
struct RoundingCase {
    const char* what;
    float speed;
    bool extended;
};

const RoundingCase roundingCases[] = {
    {"one half", 0.5f, false},
    {"one and a half", 1.5f, false},
    {"two and a half", 2.5f, false},
    {"minus one half", -0.5f, false},
    {"minus one and a half", -1.5f, false},
    {"minus two and a half", -2.5f, false},
    {"zero", 0.0f, false},
    {"minus zero", -0.0f, false},
    {"a tiny positive value", 1e-30f, false},
    {"a tiny negative value", -1e-30f, false},
    {"2^20 and a half", 0x1.000008p20f, false},
    {"minus 2^20 and a half", -0x1.000008p20f, false},
    {"just below 2^23", 0x1.fffffep22f, false},
    {"minus an integer just above 2^51", -0x1.000002p51f, true},
    {"2^52", 0x1p52f, true},
    {"minus 2^52", -0x1p52f, true},
    {"2^60", 0x1p60f, true},
    {"infinity", INFINITY, true},
    {"minus infinity", -INFINITY, true},
    {"NaN", NAN, true},
};

TEST_P(FastMotion, ColumnsAtTheEdgesOfRounding) {
    std::vector<Particle> cases;
    int expectedExtended = 0;
    for (const RoundingCase& c : roundingCases) {
        // Birth 99 and time 100: age 1, reach = speed, and a height of
        // -4.903325, trusted.
        cases.push_back(Particle{99.0f, 0, 0, 7, 3, c.speed, 0.0f, 1});
        expectedExtended += c.extended ? 1 : 0;
    }
    launchOnePerGroup(cases.data(), static_cast<int>(cases.size()), 100.0f);
    int extended = 0;
    EXPECT_EQ(mismatchesAfterPass(GetParam(), 100.0f, &extended), 0);
    EXPECT_EQ(extended, expectedExtended);
    for (int k = 0; k < static_cast<int>(std::size(roundingCases)); ++k) {
        const RoundingCase& c = roundingCases[k];
        SCOPED_TRACE(c.what);
        if (!c.extended) {
            EXPECT_EQ(particles[groupSlots * k].x, 327 + static_cast<int>(std::floor(static_cast<double>(c.speed))));
            EXPECT_EQ(particles[groupSlots * k].y, 240 - (3 - 5));
        }
    }
}

// Products of every size from 2^-20 to 2^60, of both signs, with angles
// whose cosines and sines are not powers of two: every level trusts the
// same slots as the widest level, which rounds with an instruction, and all
// give the extended positions.
TEST_P(FastMotion, EveryLevelTrustsTheSameSlots) {
    const auto launch = [] {
        resetEngine();
        int slot = 0;
        for (int e = -20; e <= 60; ++e) {
            for (const float sign : {1.0f, -1.0f}) {
                for (const float angle : {1.0f, 2.5f, -0.7f, 4.0f}) {
                    Particle& p = particles[slot];
                    p.birth = 99.0f;
                    p.speed = sign * std::ldexp(1.3f, e);
                    p.angle = angle;
                    p.offsetX = slot % 100;
                    noteLaunch(slot);
                    ++slot;
                }
            }
        }
    };
    launch();
    int widest = 0;
    EXPECT_EQ(mismatchesAfterPass(widestFastMotionLevel(), 100.0f, &widest), 0);
    launch();
    int extended = 0;
    EXPECT_EQ(mismatchesAfterPass(GetParam(), 100.0f, &extended), 0);
    EXPECT_EQ(extended, widest);
    EXPECT_GT(extended, 0) << "the largest products must take the extended path";
}

// Whole frames as the program runs them (the pass noting what to draw as it
// moves, the clear after it, the stores and relaunches from its notes)
// against frames of the plain motion noted by listParticles: after every
// frame the page drawn, the store, seedPhase and the generator agree. The
// run crosses the restart of the phase at 256, relaunches at every edge,
// hides particles above the top edge, and ends with a pause of five hours,
// past the saturation of the row.
TEST_P(FastMotion, FramesDrawWhatThePlainMotionDraws) {
    // Fifteen seconds of frames: a flight reaches the top edge after eight.
    const int frames = 60 / (scaleDown > 1 ? 4 : 1);
    const double step = 15.0 / frames;
    struct Run {
        std::vector<std::size_t> states;
        int relaunched = 0;
        int hidden = 0;
        float lowestPhase = 256.0f;
    };
    const auto run = [&](MotionPass move) {
        resetEngine();
        std::vector<double> readings{100.0};
        for (int k = 1; k <= frames; ++k) {
            readings.push_back(k == frames ? 100.0 + 18000.0 : 100.0 + step * k);
        }
        scriptClock(readings);
        startFountain();
        seedPhase = std::nextafter(256.0f, 0.0f);
        Run r;
        for (int k = 1; k <= frames; ++k) {
            runFrame(move);
            std::string bytes(reinterpret_cast<const char*>(memory::page(memory::workPage())),
                              screenWidth * screenHeight * sizeof(PackedColor));
            bytes.append(reinterpret_cast<const char*>(particles), sizeof particles);
            bytes.append(reinterpret_cast<const char*>(&seedPhase), sizeof seedPhase);
            const std::uint32_t generator = memory::randomState();
            bytes.append(reinterpret_cast<const char*>(&generator), sizeof generator);
            r.states.push_back(std::hash<std::string_view>{}(bytes));
            for (int i = 0; i < particleCount; ++i) {
                r.relaunched += particles[i].birth == frameTime;
                r.hidden += particles[i].y < 0 && particles[i].x >= 0 && particles[i].x < screenWidth;
            }
            r.lowestPhase = std::min(r.lowestPhase, seedPhase);
        }
        return r;
    };
    ASSERT_EQ(useFastMotionLevel(GetParam()), GetParam());
    const Run fast = run(moveParticles);
    const Run plain = run(moveParticlesReference);
    for (int k = 0; k < frames; ++k) {
        ASSERT_EQ(fast.states[static_cast<std::size_t>(k)], plain.states[static_cast<std::size_t>(k)])
            << "frame " << k + 1;
    }
    EXPECT_GT(plain.relaunched, 1000);
    EXPECT_GT(plain.hidden, 1000);
    EXPECT_LT(plain.lowestPhase, 1.0f) << "the phase restarted";
}

INSTANTIATE_TEST_SUITE_P(Levels, FastMotion, testing::ValuesIn(fastMotionLevelsOfThisMachine()),
                         [](const testing::TestParamInfo<FastMotionLevel>& info) {
                             return std::string(fastMotionLevelName(info.param));
                         });

// Whole frames of rule A's fountain, at frame steps from 1 ms to seconds
// and after a pause of hours: every frame's moveParticles gives what the
// plain motion pass gives.
int frameMismatches = 0;

// The frame's motion pass: the plain pass on a copy of the store, then
// moveParticles on the store itself.
void moveAndCompare(float t) {
    std::vector<Particle> plain(particles, particles + particleCount);
    moveParticlesReference(t);
    std::swap_ranges(plain.begin(), plain.end(), particles);
    moveParticles(t);
    frameMismatches = 0;
    for (int i = 0; i < particleCount; ++i) {
        frameMismatches += std::memcmp(&plain[static_cast<std::size_t>(i)], &particles[i], sizeof(Particle)) != 0;
    }
}

TEST(FastMotionFrames, WholeFramesMatchThePlainLoop) {
    struct Run {
        double start;
        double step;
        int frames;
    };
    const Run runs[] = {{100.0, 0.001, 40}, {86400.0, 0.05, 30}, {0.0, 1.7, 20}};
    int relaunched = 0;
    for (const Run& run : runs) {
        SCOPED_TRACE(testing::Message() << "start " << run.start << " step " << run.step);
        resetEngine();
        const int frames = run.frames / (scaleDown > 1 ? 4 : 1);
        // The last frame comes after a pause of five hours.
        std::vector<double> readings{run.start};
        for (int k = 1; k <= frames; ++k) {
            readings.push_back(k == frames ? run.start + 18000.0 : run.start + k * run.step);
        }
        scriptClock(readings);
        startFountain();
        for (int k = 1; k <= frames; ++k) {
            runFrame(moveAndCompare);
            ASSERT_EQ(frameMismatches, 0) << "frame " << k;
            for (int i = 0; i < particleCount; ++i) {
                relaunched += particles[i].birth == frameTime;
            }
        }
    }
    EXPECT_GT(relaunched, 1000);
}

}  // namespace
