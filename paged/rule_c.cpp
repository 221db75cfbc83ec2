// Seeding rule C (fountain_c): launch points on a horizontal line through the
// centre of the screen (offsetY is never written, so it stays 0), speeds from
// -80 to 80, angles over a whole turn and more.
#include "seeding.h"

float seedPhase;

namespace {

constexpr double twiceRoundedPi = 6.283185308;  // exactly twice roundedPi
static_assert(twiceRoundedPi == seeding::roundedPi * 2);

}  // namespace

void seedParticle(int i, float t) {
    using namespace seeding;
    Particle& p = particles[i];
    const long double s = seedPhase;
    const ColorFractions fractions = colorFractions(s);
    p.offsetX = floorOffset(cosl(s) * 100.0L);
    p.birth = t;
    p.speed = static_cast<float>(sinl(s) * 80.0L);
    const double turn = static_cast<double>(cosl(s) * static_cast<long double>(roundedPi));
    const double r = randomUnit();
    p.angle = static_cast<float>(static_cast<long double>(r) * static_cast<long double>(twiceRoundedPi) +
                                 static_cast<long double>(turn));
    p.color = packColor(fractions);
    advancePhase();
}
