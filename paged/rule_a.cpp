// Seeding rule A (fountain_a): launch points that sweep over the screen (the
// column follows cos(P s), the row sin(s)), speeds from -39 to 121, angles
// spread over a whole turn by the square of the phase.
#include "seeding.h"

float seedPhase;

void seedParticle(int i, float t) {
    using namespace seeding;
    Particle& p = particles[i];
    const long double s = seedPhase;
    const long double wideRoundedPi = roundedPi;
    const ColorFractions fractions = colorFractions(s);
    p.offsetX = floorOffset(cosl(wideRoundedPi * s) * 320.0L);
    p.offsetY = floorOffset(sinl(s) * 240.0L);
    p.birth = t;
    p.speed = static_cast<float>(sinl(s) * 80.0L + 41.0L);
    // s * s is the exact square of the single phase.
    const double turn = static_cast<double>(cosl(s * s) * wideRoundedPi);
    const double r = randomUnit();
    p.angle = static_cast<float>(static_cast<long double>(r) + static_cast<long double>(turn));
    p.color = packColor(fractions);
    advancePhase();
}
