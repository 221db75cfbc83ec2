// The paged fountain's motion pass in double precision.
//
// particlePosition works in x87 extended precision, which no vector unit
// has. This pass computes the same quantities in double, several particles
// at a time, and proves for each particle that its two floors are those of
// the extended computation; a particle for which it cannot, gets its
// position from particlePosition itself. The result is the same bits, for
// every particle and every frame time.
//
// Why the double result can be trusted (u = 2^-53, the unit roundoff of
// double; extended has 2^-64; "exact" means the real-number value):
//
// age = t - birth, rounded to single. Both are singles, so their exact
// difference is a multiple of the smaller one's ulp. When neither is zero
// and the larger magnitude is at most 2^27 times the smaller, their binary
// exponents differ by at most 27, the difference needs at most 27 + 25 = 52
// significant bits and is exact in double as in extended; both then round
// the same real number to single. (A zero operand makes it exact too.)
// Otherwise the particle takes the extended path.
//
// reach = age * speed, rounded to single: a product of two singles has at
// most 48 significant bits, so it is exact in double and extended alike, and
// both round the same real number to single. age * age is exact the same way.
//
// Column. c is the extended cosine, cD = c(1 + e1) its double copy, r the
// reach; the extended product is pL = cr(1 + d1), the double one
// pD = cD r (1 + e2), with |e1|, |e2| <= u and |d1| <= 2^-64. So
//     |pD - pL| <= |cr| (2u + u^2 + 2^-64) < |cr| 2u (1 + 2^-11),
// and since |cr| <= |pD| / (1 - 2u),
//     |pD - pL| < |pD| 2^-51 =: eX.
// (No step comes near the double's underflow: |c| of a single angle is far
// above 2^-100 and a non-zero reach is at least 2^-149.)
// If the distance from pD to its nearest integer exceeds eX, no integer lies
// between pD and pL and neither is one, so floor(pD) = floor(pL). That
// distance, |pD - rint(pD)|, is computed exactly: for |pD| >= 1/2 the two
// operands are within a factor of 2 of each other (Sterbenz), below that
// rint(pD) is 0. pD = 0 means r = 0, where pL is 0 as well.
//
// Row. With the extended sine s, S = sr and A = (age * age) h exactly (h the
// double 4.903325, the same constant in both), the extended height is
// hL = (S(1 + d2) - A(1 + d3))(1 + d4), the double one
// hD = (u1 - u2)(1 + e5) with u1 = sD r (1 + e3) = S(1 + e1')(1 + e3),
// u2 = A(1 + e4); all |dk| <= 2^-64, |ek| <= u. Taking each rounding error
// relative to the rounded value where that is the larger bound,
//     |hD - hL| <= u|hD| + |S|(2u + u^2 + 2^-63 + 2^-128)
//                        + |A|(u + 2^-63 + 2^-128)
//              < u|hD| + 2^-51 (|u1| + |u2|)   (|S| < |u1|(1 + 3u), |A| <= |u2|(1 + 2u))
//              < 2^-50 (|u1| + |u2|)           (|hD| <= (|u1| + |u2|)(1 + u)).
// The bound is taken as eY = 2^-49 (|u1| + |u2|) computed in double: the sum
// rounds down by at most a factor (1 - u), which the spare factor of 2
// covers, and the scaling by a power of two is exact. The floors agree when
// |hD - rint(hD)| > eY, by the argument of the column. u1 = u2 = 0 means
// age = 0 or both products zero, where hL = hD = 0.
//
// Sums after the floors. The floored values are integers held exactly in
// double below 2^52; at and above 2^52 every double is an integer, so the
// distance to the nearest integer is 0 and the particle takes the extended
// path. Below that, offset + 320 + floor and 240 - (offset + floor) stay
// under 2^53 and are exact in double as in extended, and the conversion to a
// 32-bit integer, saturating at the ends of the range, sees the same value.
// An infinite or NaN value fails every comparison and takes the extended path
// too.
#include "fast_motion.h"

#include <cmath>
#include <cstdint>

namespace {

// The double copies of launchDirections, one array per component so that the
// pass streams them.
double directionCos[particleCount];
double directionSin[particleCount];

// Particles per compute pass: small enough that its results stay in the
// first-level cache until the store pass reads them.
constexpr int chunkLength = 512;

constexpr double int32Low = -2147483648.0;
constexpr double int32High = 2147483647.0;

// Lets the compiler turn floor and rint into single vector instructions;
// the floating-point exceptions are masked in this program, so no result
// changes.
#define FAST_MOTION_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))

// Double positions of slots first..first+n-1 and whether each can be trusted.
FAST_MOTION_CLONES
void computeChunk(const Particle* __restrict slots, const double* __restrict cosines,
                  const double* __restrict sines, int n, float t, std::int32_t* __restrict xs,
                  std::int32_t* __restrict ys, std::int32_t* __restrict trusted) {
    const double now = t;
    const double nowMagnitude = std::fabs(now);
    const double nowLimit = nowMagnitude * 0x1p27;
    const bool nowZero = now == 0.0;
    for (int j = 0; j < n; ++j) {
        const Particle& p = slots[j];
        const double birth = p.birth;
        const double birthMagnitude = std::fabs(birth);
        const bool ageExact =
            nowZero | (birth == 0.0) | ((birthMagnitude <= nowLimit) & (nowMagnitude <= birthMagnitude * 0x1p27));
        const float age = static_cast<float>(now - birth);
        const double ageD = age;
        const double reach = static_cast<float>(ageD * static_cast<double>(p.speed));

        const double across = cosines[j] * reach;
        const double acrossFloor = std::floor(across);
        const bool columnTrusted =
            (std::fabs(across - std::rint(across)) > std::fabs(across) * 0x1p-51) | (across == 0.0);

        const double rise = sines[j] * reach;
        const double fall = (ageD * ageD) * halfGravity;
        const double height = rise - fall;
        const double heightFloor = std::floor(height);
        const double rowBound = (std::fabs(rise) + std::fabs(fall)) * 0x1p-49;
        const bool rowTrusted = (std::fabs(height - std::rint(height)) > rowBound) | ((rise == 0.0) & (fall == 0.0));

        const bool ok = ageExact & columnTrusted & rowTrusted;
        double column = static_cast<double>(p.offsetX + 320) + acrossFloor;
        double row = 240.0 - (static_cast<double>(p.offsetY) + heightFloor);
        column = ok ? column : 0.0;
        row = ok ? row : 0.0;
        column = column < int32Low ? int32Low : column;
        column = column > int32High ? int32High : column;
        row = row < int32Low ? int32Low : row;
        row = row > int32High ? int32High : row;
        xs[j] = static_cast<std::int32_t>(column);
        ys[j] = static_cast<std::int32_t>(row);
        trusted[j] = ok ? 1 : 0;
    }
}

// The vector level that computeChunk's dispatch picks on this machine.
const char* levelOfThisMachine() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("x86-64-v4")) {
        return "avx512";
    }
    if (__builtin_cpu_supports("x86-64-v3")) {
        return "avx2";
    }
    return "baseline";
}

}  // namespace

void noteLaunchDirection(int i, long double cosAngle, long double sinAngle) {
    directionCos[i] = static_cast<double>(cosAngle);
    directionSin[i] = static_cast<double>(sinAngle);
}

int moveParticlesFast(float t) {
    alignas(64) std::int32_t xs[chunkLength];
    alignas(64) std::int32_t ys[chunkLength];
    alignas(64) std::int32_t trusted[chunkLength];
    int extended = 0;
    for (int first = 0; first < particleCount; first += chunkLength) {
        const int n = particleCount - first < chunkLength ? particleCount - first : chunkLength;
        computeChunk(particles + first, directionCos + first, directionSin + first, n, t, xs, ys, trusted);
        // The stores come in a pass of their own: the x87 path of a rare
        // particle then does not hold up the vector work.
        for (int j = 0; j < n; ++j) {
            Particle& p = particles[first + j];
            if (trusted[j] != 0) {
                p.x = xs[j];
                p.y = ys[j];
            } else {
                const LaunchDirection& d = launchDirections[first + j];
                const ScreenPosition at = particlePosition(p, d.cosAngle, d.sinAngle, t);
                p.x = at.x;
                p.y = at.y;
                ++extended;
            }
        }
    }
    return extended;
}

const char* fastMotionLevel() {
    static const char* const level = levelOfThisMachine();
    return level;
}
