// Seeding rule B (fountain_b): the launch points of rule A (the column follows
// cos(P s), the row sin(s)), speeds from 0 to 80, upward angles drawn at
// random.
#include "seeding.h"

float seedPhase;

namespace {

constexpr double halfRoundedPi = 1.570796327;  // exactly half of roundedPi
constexpr double angleBase = 0.7846018365000003;
static_assert(halfRoundedPi == seeding::roundedPi / 2);

}  // namespace

void seedParticle(int i, float t) {
    using namespace seeding;
    Particle& p = particles[i];
    const long double s = seedPhase;
    const ColorFractions fractions = colorFractions(s);
    p.offsetX = floorOffset(cosl(static_cast<long double>(roundedPi) * s) * 320.0L);
    p.offsetY = floorOffset(sinl(s) * 240.0L);
    p.birth = t;
    p.speed = static_cast<float>(sinl(s) * 40.0L + 40.0L);
    const double r = randomUnit();
    p.angle = static_cast<float>(static_cast<long double>(r) * static_cast<long double>(halfRoundedPi) +
                                 static_cast<long double>(angleBase));
    p.color = packColor(fractions);
    advancePhase();
}
