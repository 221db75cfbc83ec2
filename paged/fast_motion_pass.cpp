// What the motion pass's levels share, built for plain x86-64 (SSE2): the launch
// cache that every level reads (taken at every launch), and the extended
// path for a group in doubt.
#include "fast_motion_pass.h"
#include "fast_motion.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace motion {

LaunchCache launches;

namespace {

// Slot i by the extended path, the sine and cosine taken from the record: so
// rare (no slot in thousands of steady frames) that keeping them extended
// for every slot would cost far more than it saves.
void moveExtended(int i, float t) {
    Particle& p = particles[i];
    const ScreenPosition at = referencePosition(p, t);
    p.x = at.x;
    p.y = at.y;
}

}  // namespace

int finishGroupInDoubt(int first, int n, unsigned untrusted, float t, int& shownCount, int& leftCount) {
    int extended = 0;
    for (; untrusted != 0; untrusted &= untrusted - 1) {
        moveExtended(first + __builtin_ctz(untrusted), t);
        ++extended;
    }
    DrawList& list = drawList;
    list.shownCount = shownCount;
    list.leftCount = leftCount;
    for (int j = 0; j < n; ++j) {
        noteForDrawing(first + j);
    }
    shownCount = list.shownCount;
    leftCount = list.leftCount;
    return extended;
}

}  // namespace motion

void noteLaunch(int i) {
    using motion::launches;
    const Particle& p = particles[i];
    const long double angle = p.angle;
    const long double cosine = cosl(angle);
    const long double sine = sinl(angle);
    launches.cosine[i] = static_cast<double>(cosine);
    launches.sine[i] = static_cast<double>(sine);
    // Rounded once, from extended. The single tier's bounds hold for normal
    // singles and offsets well inside the 32-bit range; elsewhere NaN makes
    // it leave the slot to the double tier.
    const float cosineSingle = static_cast<float>(cosine);
    const float sineSingle = static_cast<float>(sine);
    const long long launchColumn = static_cast<long long>(p.offsetX) + 320;
    const bool single = std::fabs(cosineSingle) >= FLT_MIN && (sine == 0.0L || std::fabs(sineSingle) >= FLT_MIN) &&
        std::llabs(launchColumn) <= motion::singleOffsetLimit &&
        std::llabs(static_cast<long long>(p.offsetY)) <= motion::singleOffsetLimit;
    launches.cosineSingle[i] = single ? cosineSingle : NAN;
    launches.sineSingle[i] = sineSingle;
    launches.birth[i] = p.birth;
    launches.speed[i] = p.speed;
    launches.offsetX[i] = p.offsetX;
    launches.offsetY[i] = p.offsetY;
    launches.color[i] = p.color;
}

void forgetLaunches() { std::memset(&motion::launches, 0, sizeof motion::launches); }
