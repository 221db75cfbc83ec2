// The plotted fountain's engine: the particle store, seeding, motion,
// plotting and the frame loop of fountain_plot.
//
// Every expression is evaluated in x87 extended precision (long double) and
// rounded to float only where a value is stored as single: the record
// fields, seedPhase, startTime, frameTime and the intermediates red, green,
// blue, age and reach. Double constants are the doubles nearest their
// decimals, widened where they are used.
#include "plotted.h"

#include <algorithm>
#include <cmath>
#include <iterator>

PlotParticle particles[storeSlots];
LaunchDirection launchDirections[storeSlots];
float seedPhase;
float startTime;
float frameTime;

namespace {

constexpr long double half = static_cast<long double>(0.5);
constexpr long double greenPhase = static_cast<long double>(1.5);
constexpr long double bluePhase = static_cast<long double>(3.0f);
constexpr long double offsetPhase = static_cast<long double>(4.0f);
constexpr long double offsetAmplitude = static_cast<long double>(200.0f);
constexpr long double speedWidth = static_cast<long double>(50.0);
constexpr long double lowestSpeed = static_cast<long double>(40.0);
constexpr long double angleWidth = static_cast<long double>(0.3490658504444444);
constexpr long double lowestAngle = static_cast<long double>(1.395467074777778);
constexpr long double channelScale = static_cast<long double>(255.0f);
constexpr long double phaseStep = static_cast<long double>(0.0001);
constexpr long double launchColumn = static_cast<long double>(320.0f);
constexpr float leftBound = 0.0f;
constexpr float rightBound = 639.0f;
constexpr long double launchRow = static_cast<long double>(480.0);
// A particle is launched at row 480 itself, so only one below that row has
// left the screen; a bound of 479 would relaunch every particle whose first
// frame lifts it by less than a pixel, which on a fast machine is all of them.
constexpr float bottomBound = static_cast<float>(480.0);
// plotPixel's coordinate mode for absolute screen coordinates.
constexpr int absoluteCoordinates = 4;

// A channel in [0, 1] scaled to 0..255, to nearest with ties to even (the
// numeric mode's rounding).
PackedColor channel(float unit) {
    return static_cast<PackedColor>(std::lrint(channelScale * static_cast<long double>(unit)));
}

}  // namespace

void seedParticle(int i, float t) {
    PlotParticle& p = particles[i];
    const long double s = static_cast<long double>(seedPhase);
    const float red = static_cast<float>(std::cos(s) * half + half);
    const float green = static_cast<float>(std::cos(greenPhase * s) * half + half);
    const float blue = static_cast<float>(std::cos(bluePhase * s) * half + half);
    p.offsetX = static_cast<float>(std::sin(offsetPhase * s) * offsetAmplitude);
    p.birth = t;
    p.speed = static_cast<float>(static_cast<long double>(randomUnit()) * speedWidth + lowestSpeed);
    p.angle = static_cast<float>(static_cast<long double>(randomUnit()) * angleWidth + lowestAngle);
    p.color = (channel(red) << 16) | (channel(green) << 8) | channel(blue);
    launchDirections[i] = {std::cos(static_cast<long double>(p.angle)), std::sin(static_cast<long double>(p.angle))};
    // At 2048 the step falls below half a single's spacing and the sum would
    // stay put for ever, freezing colour and launch column; the cycle starts
    // over from 0 instead.
    const float advanced = static_cast<float>(s + phaseStep);
    seedPhase = advanced == seedPhase ? 0.0f : advanced;
}

namespace {

// The motion of particle i for time t, given cosl and sinl of its angle: the
// one place of its arithmetic, for the cached and the plain form alike.
[[gnu::always_inline]] inline void moveWith(int i, float t, long double cosAngle, long double sinAngle) {
    PlotParticle& p = particles[i];
    // The single subtraction and product give the very singles that the
    // extended ones rounded to single give: the product of two singles is
    // exact in extended, and so is their difference unless one is below
    // 2^-38 of the other, when both round to the larger. In single they
    // need no round trip through the x87 unit, which each plotPixel's lock
    // would leave waiting.
    const float age = t - p.birth;
    const float reach = age * p.speed;
    p.x = static_cast<float>(cosAngle * static_cast<long double>(reach) + static_cast<long double>(p.offsetX) +
                             launchColumn);
    if (p.x < leftBound || p.x > rightBound) {
        seedParticle(i, t);
        return;
    }
    const long double ageL = static_cast<long double>(age);
    const long double height =
        sinAngle * static_cast<long double>(reach) - (ageL * ageL) * static_cast<long double>(halfGravity);
    p.y = static_cast<float>(launchRow - height);
    if (p.y > bottomBound) {
        seedParticle(i, t);
    }
}

}  // namespace

void moveParticle(int i, float t) { moveWith(i, t, launchDirections[i].cosAngle, launchDirections[i].sinAngle); }

// The motion as written, the trigonometry evaluated in place; kept as the
// yardstick for moveParticle.
void moveParticleReference(int i, float t) {
    const long double angle = static_cast<long double>(particles[i].angle);
    moveWith(i, t, std::cos(angle), std::sin(angle));
}

void plotParticle(int i) {
    PlotParticle& p = particles[i];
    plotPixel(nullptr, p.prevX, p.prevY, 0, absoluteCoordinates);
    plotPixel(nullptr, p.x, p.y, p.color, absoluteCoordinates);
    p.prevX = p.x;
    p.prevY = p.y;
}

void resetFountain() {
    std::fill(std::begin(particles), std::end(particles), PlotParticle{});
    std::fill(std::begin(launchDirections), std::end(launchDirections), LaunchDirection{});
    seedPhase = 0.0f;
    startTime = 0.0f;
    frameTime = 0.0f;
}

void startFountain() {
    setNumericMode();
    startTime = static_cast<float>(secondsNow());
    for (int i = 0; i < particleCount; ++i) {
        seedParticle(i, startTime);
    }
    openScreen(screenWidth, screenHeight, 32, 0, 0, 0);
}

namespace {

// Moves and plots particles 0 to 9999 for time t. No step of one particle
// reads or writes another's record, and each particle's plots still follow
// its own move, so moving a run of particles ahead of their plots makes the
// same plotPixel calls in the same order (an erase of a later particle still
// blanks an earlier one's fresh pixel), the same draws at the same seedings
// and the same page as moving and plotting each in turn. What it changes is
// the pace: a motion step is a chain of x87 operations that its own plots
// would wait for, where the steps of a run overlap, and the plots then run
// back to back.
template <typename Step>
void moveAndPlotRuns(Step move, float t) {
    for (int first = 0; first < particleCount; first += plotRun) {
        const int end = std::min(first + plotRun, particleCount);
        for (int i = first; i < end; ++i) {
            move(i, t);
        }
        for (int i = first; i < end; ++i) {
            plotParticle(i);
        }
    }
}

}  // namespace

void runFrame(MotionStep move) {
    frameTime = static_cast<float>(secondsNow());
    // The program's step and its yardstick each get the loop with the step
    // inlined; any other step (a test's) is called through the pointer.
    if (move == moveParticle) {
        moveAndPlotRuns([](int i, float t) { moveParticle(i, t); }, frameTime);
    } else if (move == moveParticleReference) {
        moveAndPlotRuns([](int i, float t) { moveParticleReference(i, t); }, frameTime);
    } else {
        moveAndPlotRuns(move, frameTime);
    }
}

void fountainMain() {
    startFountain();
    for (;;) {
        if (!pollKey().empty()) {
            endProgram(0);
        }
        runFrame(moveParticle);
    }
}
