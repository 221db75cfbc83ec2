// The paged fountain's motion pass in single and double precision.
//
// referencePosition works in x87 extended precision, which no vector unit
// has. This pass computes the same quantities in single and double, several
// particles at a time, and proves for each particle that its two floors are
// those of the extended computation; a particle for which it cannot, gets
// its position from referencePosition itself. The result is the same bits,
// for every particle and every frame time.
//
// In short: where the double column or height lies at least 2^-51 |pD| or
// 2^-49 (|u1| + |u2|) from every integer, its floor is the extended one (proven
// below); columnBoundScale and rowBoundScale carry these bounds into every
// pass. Every pass tries single precision first, with bounds of its own (the
// single-precision tier, below).
//
// Why the fast result can be trusted (u = 2^-53, the unit roundoff of
// double; extended has 2^-64; "exact" means the real-number value):
//
// age = t - birth, rounded to single, is what a single subtraction gives.
// Let L be the operand of larger magnitude, 2^e <= |L| < 2^(e+1), and s the
// other. If s's exponent is at least e - 38, the exact difference is a
// multiple of s's ulp below 2^(e+2) and has at most 63 significant bits: the
// extended subtraction is exact, and the extended path rounds the same real
// number to single that the correctly rounded single subtraction does.
// Otherwise |s| < 2^(e-38), and the exact difference and its extended
// rounding both lie within 2^(e-37) of L, while every rounding boundary of
// single precision lies at least 2^(e-25) from the single L: both round to
// L. (Subnormal, infinite and NaN operands give the same in both.)
//
// reach = age * speed, rounded to single: a product of two singles has at
// most 48 significant bits, exact in extended, so the correctly rounded
// single product is the value the extended path stores. age * age is exact
// in double the same way.
//
// Column. c is the extended cosine, cD = c(1 + e1) its double copy, r the
// reach; the extended product is pL = cr(1 + d1), the double one
// pD = cD r (1 + e2), with |e1|, |e2| <= u and |d1| <= 2^-64. So
//     |pD - pL| <= |cr| (2u + u^2 + 2^-64) < |cr| 2u (1 + 2^-11),
// and since |cr| <= |pD| / (1 - 2u),
//     |pD - pL| < |pD| 2^-51 =: eX.
// (No step comes near the double's underflow: |c| of a single angle is far
// above 2^-100 and a non-zero reach is at least 2^-149.)
// If the distance from pD to its nearest integer is at least eX, it exceeds
// |pD - pL|: no integer lies between pD and pL and neither is one, so
// floor(pD) = floor(pL). That distance, |pD - rint(pD)|, is computed exactly:
// for |pD| >= 1/2 the two operands are within a factor of 2 of each other
// (Sterbenz), below that rint(pD) is 0. eX = 0 only where pD = 0, which
// means r = 0 (no single angle has cosine 0), where pL is 0 as well: the
// test, distance 0 >= 0, trusts it rightly.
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
// covers, and the scaling by a power of two is exact, so |hD - hL| < eY
// where eY > 0. The floors agree when |hD - rint(hD)| >= eY, by the argument
// of the column. eY = 0 only where u1 = u2 = 0 (neither product underflows):
// age = 0 and S = 0, where hL = hD = 0.
//
// Sums after the floors. The floored values are integers held exactly in
// double below 2^52; at and above 2^52 every double is an integer, so the
// distance to the nearest integer is 0, below the bound (at least 2 there),
// and the particle takes the extended path. Below that, offset + 320 + floor and 240 - (offset + floor) stay
// under 2^53 and are exact in double as in extended, and the conversion to a
// 32-bit integer, saturating at the ends of the range, sees the same value.
// An infinite or NaN value fails every comparison and takes the extended path
// too.
//
// The single-precision tier. Every pass first computes each particle in
// single, twice as many to a vector, and falls back to the double
// computation above for a group with any lane that this tier cannot prove.
// Here u = 2^-24, the unit roundoff of single; cS and sS are the extended
// cosine and sine rounded once to single, cS = c(1 + f1), sS = s(1 + f1')
// with |f1|, |f1'| <= u: noteLaunch keeps them only where they are normal
// singles or sS is 0 with s, and otherwise stores NaN for cS, which no test
// below trusts. A product of singles is ab(1 + f) + n with |f| <= u,
// |n| <= 2^-150 (n only where the result underflows); a sum or difference
// has no n. The constant is hS = h(1 + f6), the single nearest to h.
//
// Column: pS = cS r (1 + f2) + n2, against pL = cr(1 + d1):
//     |pS - pL| <= |cr| (2u + u^2 + 2^-64) + 2^-150
//              < |pS| 2^-23 (1 + 2^-21) + 2^-149.
// The tier's bound is eXs = fl(fl(|pS| 2^-22) + 2^-120), which is larger (the
// two roundings lose at most a factor (1 - u) and 2^-150), so where
// |pS - rint(pS)| > eXs, computed exactly as in double, the floors agree.
//
// Row: v1 = sS r (1 + f3) + n3 (exactly 0 where s = 0), the square
// a2 = age^2 (1 + f4) + n4, v2 = a2 hS (1 + f5) + n5 >= 0, and
// hS' = (v1 - v2)(1 + f7), against hL = (S(1 + d2) - A(1 + d3))(1 + d4):
//     |hS' - hL| <= u|v1 - v2| + |v1 - S| + |v2 - A| + 2^-62 (|S| + A)
//               <= u(|v1| + v2) + 2u|v1|(1 + 2^-21) + 3u v2 (1 + 2^-20)
//                  + 2^-62 (|v1| + v2)(1 + 4u) + 2^-146
//               <  2^-22 (1 + 2^-19)(|v1| + v2) + 2^-146
// (the terms n propagated through at most a factor hS < 5). The tier's
// bound eYs = fl(fl(fl(|v1| + v2) 2^-21) + 2^-120) exceeds that, and the
// floors agree where |hS' - rint(hS')| > eYs.
//
// A trusted lane has |pS| and |hS'| below 2^22 (its bound is below one
// half), so each floor is an integer below 2^22 in magnitude, exact in
// single and in its 32-bit conversion. noteLaunch keeps the tier off slots
// whose offsetX + 320 or offsetY lies beyond 2^30 in magnitude, so the
// tier's 32-bit sums (offsetX + 320) + floor and (240 - offsetY) - floor do
// not overflow and are the extended sums, inside the 32-bit range, where the
// saturating conversion changes nothing. Zero products (reach 0) have
// distance 0, below the bound, and go to the double tier, as do infinite and
// NaN ones, which fail every comparison.
//
// The baseline pass has no rounding instruction (SSE2 has none) and builds
// rint from additions, in the rounding to nearest with ties to even that the
// program keeps (the numeric mode sets it, and nothing changes it): for
// 0 <= a < 2^52, the exact sum a + 2^52 lies in [2^52, 2^53], where the
// doubles are the integers, so the sum rounds to 2^52 + n with n the integer
// nearest to a, ties to even (2^52 is even, so n keeps the parity of the sum);
// 2^53 itself is a double, for a within one half of 2^52. Taking 2^52 away
// again is exact (Sterbenz), and gives n. Each lane's magnitude goes through
// this with its sign put back afterwards, which is rint: rint rounds the
// magnitude the same way on either side of 0, and keeps the sign of a zero
// result (rint(-0.3) = -0). A magnitude of 2^52 or more, infinite or NaN,
// for which the trick would not give rint, is kept as it is, which is its
// rint; the lanes take the extended path above. The floor is then rint less
// one where rint lies above the value: with |v - rint(v)| <= 1/2, that is the
// largest integer not above v, and it is exact below 2^52 in magnitude.
// So the baseline's rint and floor are those of the wider passes' rounding
// instructions for every value, and the same lanes are trusted. Its single
// tier does the same with 2^23, where the singles are the integers from 2^23
// to 2^24, by the same argument.
#include "fast_motion.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// gcc 12 warns inside its own AVX-512 header, whose intrinsics start from an
// undefined vector on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)  // a name of gcc's alone
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop

namespace {

// The launch cache: what the pass reads of every slot's latest launch, one
// array per value so that the pass streams them with no transposition of the
// records: cosl and sinl of the angle rounded to double, the birth, the
// speed, offsetX, offsetY and the colour. Taken from the record at every
// launch (noteLaunch), and all zero where the record is (forgetLaunches); the
// records stay the truth that the extended path and everything else read.
struct LaunchCache {
    alignas(64) double cosine[particleCount];
    alignas(64) double sine[particleCount];
    // The same rounded to single for the single-precision tier; NaN where
    // that tier must not take the slot (see noteLaunch).
    alignas(64) float cosineSingle[particleCount];
    alignas(64) float sineSingle[particleCount];
    alignas(64) float birth[particleCount];
    alignas(64) float speed[particleCount];
    alignas(64) std::int32_t offsetX[particleCount];
    alignas(64) std::int32_t offsetY[particleCount];
    alignas(64) PackedColor color[particleCount];
};
LaunchCache launches;

constexpr double int32Low = -2147483648.0;
constexpr double int32High = 2147483647.0;
constexpr double columnBoundScale = 0x1p-51;  // eX / |pD|
constexpr double rowBoundScale = 0x1p-49;     // eY / (|u1| + |u2|)
// The single-precision tier's bounds: eXs / |pS| and eYs / (|v1| + v2), and
// the absolute term both carry for products that underflow.
constexpr float singleColumnBoundScale = 0x1p-22f;
constexpr float singleRowBoundScale = 0x1p-21f;
constexpr float singleBoundFloor = 0x1p-120f;
constexpr float halfGravitySingle = static_cast<float>(halfGravity);
// Launch columns and rows beyond this take the double tier, so that the
// single tier's integer sums cannot overflow.
constexpr long long singleOffsetLimit = 1 << 30;

// Slot i by the extended path, the sine and cosine taken from the record: so
// rare (no slot in thousands of steady frames) that keeping them extended
// for every slot would cost far more than it saves.
void moveExtended(int i, float t) {
    Particle& p = particles[i];
    const ScreenPosition at = referencePosition(p, t);
    p.x = at.x;
    p.y = at.y;
}

// The notes of the slots in `gone` (a bit a lane, from slot `first`) that
// left the screen, in ascending order.
[[gnu::always_inline]] inline void noteGone(unsigned gone, int first, std::int32_t* leftSlots, int& leftCount) {
    for (; gone != 0; gone &= gone - 1) {
        leftSlots[leftCount++] = first + __builtin_ctz(gone);
    }
}

// A group of `n` slots from `first` in which the vector tiers left the lanes
// of `untrusted` unproven: those by the extended path, then the notes of the
// whole group from the records. The counts are the pass's own, which it
// keeps in registers. Returns how many slots took the extended path.
[[gnu::noinline, gnu::cold]] int finishGroupInDoubt(int first, int n, unsigned untrusted, float t, int& shownCount,
                                                    int& leftCount) {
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

// The shown lanes of a step packed to the front of a vector: for every mask
// of eight lanes, the indices of its set lanes in ascending order, one byte
// each (the rest 0).
struct ShownPicks {
    std::uint64_t lanes[256];
};

constexpr ShownPicks makeShownPicks() {
    ShownPicks picks{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        std::uint64_t packed = 0;
        int next = 0;
        for (unsigned lane = 0; lane < 8; ++lane) {
            if ((mask >> lane & 1u) != 0) {
                packed |= static_cast<std::uint64_t>(lane) << (8 * next++);
            }
        }
        picks.lanes[mask] = packed;
    }
    return picks;
}

alignas(64) constexpr ShownPicks shownPicks = makeShownPicks();

// --- the AVX2 pass: eight slots at a time from the launch cache, x and y
// written into their records, the shown notes packed through shownPicks ---

// The AVX2 level: the features of x86-64-v3 that both gcc and clang can test
// for at run time (widestFastMotionLevel tests each of them), and no other.
#define FAST_AVX2_FEATURES "avx,avx2,bmi,bmi2,fma,popcnt,sse3,ssse3,sse4.1,sse4.2"
#define FAST_AVX2 __attribute__((target(FAST_AVX2_FEATURES), always_inline)) inline

// Integer and trust results of four particles (trust one bit per lane).
struct FourResult {
    __m128i x;
    __m128i y;
    unsigned trusted;
};

FAST_AVX2 __m256d magnitude4(__m256d v) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v); }

FAST_AVX2 FourResult moveFour(__m256d age, __m256d reach, const double* cosines, const double* sines,
                              __m128i launchColumn, __m128i offsetY) {
    const __m256d across = _mm256_mul_pd(_mm256_load_pd(cosines), reach);
    const __m256d acrossNearest = _mm256_round_pd(across, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d acrossFloor = _mm256_round_pd(across, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m256d columnBound = _mm256_mul_pd(magnitude4(across), _mm256_set1_pd(columnBoundScale));
    const __m256d columnTrusted =
        _mm256_cmp_pd(magnitude4(_mm256_sub_pd(across, acrossNearest)), columnBound, _CMP_GE_OQ);

    const __m256d rise = _mm256_mul_pd(_mm256_load_pd(sines), reach);
    const __m256d fall = _mm256_mul_pd(_mm256_mul_pd(age, age), _mm256_set1_pd(halfGravity));
    const __m256d height = _mm256_sub_pd(rise, fall);
    const __m256d heightNearest = _mm256_round_pd(height, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d heightFloor = _mm256_round_pd(height, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m256d rowBound =
        _mm256_mul_pd(_mm256_add_pd(magnitude4(rise), magnitude4(fall)), _mm256_set1_pd(rowBoundScale));
    const __m256d rowTrusted = _mm256_cmp_pd(magnitude4(_mm256_sub_pd(height, heightNearest)), rowBound, _CMP_GE_OQ);

    const __m256d low = _mm256_set1_pd(int32Low);
    const __m256d high = _mm256_set1_pd(int32High);
    __m256d column = _mm256_add_pd(_mm256_cvtepi32_pd(launchColumn), acrossFloor);
    __m256d row = _mm256_sub_pd(_mm256_set1_pd(240.0), _mm256_add_pd(_mm256_cvtepi32_pd(offsetY), heightFloor));
    // max and min give their second operand for NaN: untrusted lanes still
    // convert without a fault, and are overwritten afterwards.
    column = _mm256_min_pd(_mm256_max_pd(column, low), high);
    row = _mm256_min_pd(_mm256_max_pd(row, low), high);
    return {_mm256_cvttpd_epi32(column), _mm256_cvttpd_epi32(row),
            static_cast<unsigned>(_mm256_movemask_pd(_mm256_and_pd(columnTrusted, rowTrusted)))};
}

// x and y of four records into their places (fields 1 and 2), one 64-bit
// store per record. SSE2 alone, so that both narrow passes share it.
[[gnu::always_inline]] inline void storeFourPositions(std::int32_t* records, __m128i x, __m128i y) {
    const __m128i pairsLow = _mm_unpacklo_epi32(x, y);   // x0 y0 x1 y1
    const __m128i pairsHigh = _mm_unpackhi_epi32(x, y);  // x2 y2 x3 y3
    _mm_storel_epi64(reinterpret_cast<__m128i*>(records + 1), pairsLow);
    _mm_storeh_pd(reinterpret_cast<double*>(records + 9), _mm_castsi128_pd(pairsLow));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(records + 17), pairsHigh);
    _mm_storeh_pd(reinterpret_cast<double*>(records + 25), _mm_castsi128_pd(pairsHigh));
}

// One bit per lane of a mask of all-ones and all-zero lanes.
FAST_AVX2 unsigned laneBits8(__m256i mask) {
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(mask)));
}

// Integer and trust results of eight particles (trust one bit per lane).
struct EightResult {
    __m256i x;
    __m256i y;
    unsigned trusted;
};

FAST_AVX2 __m256 magnitude8(__m256 v) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v); }

// The single-precision tier of eight particles: the same steps in single,
// eight lanes to a vector, with the single tier's bounds (at the top of the
// file) and the sums after the floors in 32-bit integers.
FAST_AVX2 EightResult moveEightSingle(__m256 age, __m256 reach, int first, __m256i launchColumn, __m256i offsetY) {
    const __m256 floorBound = _mm256_set1_ps(singleBoundFloor);
    const __m256 across = _mm256_mul_ps(_mm256_load_ps(launches.cosineSingle + first), reach);
    const __m256 acrossNearest = _mm256_round_ps(across, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256 acrossFloor = _mm256_round_ps(across, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m256 columnBound =
        _mm256_add_ps(_mm256_mul_ps(magnitude8(across), _mm256_set1_ps(singleColumnBoundScale)), floorBound);
    const __m256 columnTrusted =
        _mm256_cmp_ps(magnitude8(_mm256_sub_ps(across, acrossNearest)), columnBound, _CMP_GT_OQ);

    const __m256 rise = _mm256_mul_ps(_mm256_load_ps(launches.sineSingle + first), reach);
    const __m256 fall = _mm256_mul_ps(_mm256_mul_ps(age, age), _mm256_set1_ps(halfGravitySingle));  // not negative
    const __m256 height = _mm256_sub_ps(rise, fall);
    const __m256 heightNearest = _mm256_round_ps(height, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256 heightFloor = _mm256_round_ps(height, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m256 rowBound = _mm256_add_ps(
        _mm256_mul_ps(_mm256_add_ps(magnitude8(rise), fall), _mm256_set1_ps(singleRowBoundScale)), floorBound);
    const __m256 rowTrusted = _mm256_cmp_ps(magnitude8(_mm256_sub_ps(height, heightNearest)), rowBound, _CMP_GT_OQ);

    // Untrusted lanes may convert to anything; the double tier replaces them.
    const __m256i x = _mm256_add_epi32(launchColumn, _mm256_cvttps_epi32(acrossFloor));
    const __m256i y =
        _mm256_sub_epi32(_mm256_sub_epi32(_mm256_set1_epi32(240), offsetY), _mm256_cvttps_epi32(heightFloor));
    return {x, y, static_cast<unsigned>(_mm256_movemask_ps(_mm256_and_ps(columnTrusted, rowTrusted)))};
}

// The double tier of the same eight particles, four to a vector.
FAST_AVX2 EightResult moveEightDouble(__m256 age, __m256 reach, int first, __m256i launchColumn, __m256i offsetY) {
    const FourResult lower =
        moveFour(_mm256_cvtps_pd(_mm256_castps256_ps128(age)), _mm256_cvtps_pd(_mm256_castps256_ps128(reach)),
                 launches.cosine + first, launches.sine + first, _mm256_castsi256_si128(launchColumn),
                 _mm256_castsi256_si128(offsetY));
    const FourResult upper =
        moveFour(_mm256_cvtps_pd(_mm256_extractf128_ps(age, 1)), _mm256_cvtps_pd(_mm256_extractf128_ps(reach, 1)),
                 launches.cosine + first + 4, launches.sine + first + 4, _mm256_extracti128_si256(launchColumn, 1),
                 _mm256_extracti128_si256(offsetY, 1));
    return {_mm256_set_m128i(upper.x, lower.x), _mm256_set_m128i(upper.y, lower.y), lower.trusted | upper.trusted << 4};
}

static_assert(particleCount % 8 == 0, "the AVX2 and baseline passes take eight records at a time and leave none over");

__attribute__((target(FAST_AVX2_FEATURES))) int moveAvx2(float t) {
    const __m256 now = _mm256_set1_ps(t);
    const __m256i launchColumnBase = _mm256_set1_epi32(320);
    const __m256i lastColumn = _mm256_set1_epi32(screenWidth - 1);
    const __m256i lastRow = _mm256_set1_epi32(screenHeight - 1);
    DrawList& list = drawList;
    // In registers: the list's own counts would be read back after every
    // store into the list.
    int shownCount = 0;
    int leftCount = 0;

    int extended = 0;
    for (int first = 0; first < particleCount; first += 8) {
        std::int32_t* const records = reinterpret_cast<std::int32_t*>(particles + first);
        const __m256 birth = _mm256_load_ps(launches.birth + first);
        const __m256 speed = _mm256_load_ps(launches.speed + first);
        const __m256i launchColumn = _mm256_add_epi32(
            _mm256_load_si256(reinterpret_cast<const __m256i*>(launches.offsetX + first)), launchColumnBase);
        const __m256i offsetY = _mm256_load_si256(reinterpret_cast<const __m256i*>(launches.offsetY + first));

        const __m256 age = _mm256_sub_ps(now, birth);
        const __m256 reach = _mm256_mul_ps(age, speed);

        // The single tier proves nearly every group; a group with a lane it
        // cannot prove is done again in double, whose results then stand.
        EightResult at = moveEightSingle(age, reach, first, launchColumn, offsetY);
        if (at.trusted != 0xffu) [[unlikely]] {
            at = moveEightDouble(age, reach, first, launchColumn, offsetY);
        }
        const __m256i xs = at.x;
        const __m256i ys = at.y;
        storeFourPositions(records, _mm256_castsi256_si128(xs), _mm256_castsi256_si128(ys));
        storeFourPositions(records + 32, _mm256_extracti128_si256(xs, 1), _mm256_extracti128_si256(ys, 1));

        if (at.trusted == 0xffu) [[likely]] {
            // The notes for drawing of eight slots: the shown ones packed to
            // the front of a vector, stored whole at the end of the list. A
            // row above the top edge is a large unsigned one.
            const __m256i inColumns = _mm256_cmpeq_epi32(_mm256_min_epu32(xs, lastColumn), xs);
            const __m256i inRows = _mm256_cmpeq_epi32(_mm256_min_epu32(ys, lastRow), ys);
            const unsigned shown = laneBits8(_mm256_and_si256(inColumns, inRows));
            const unsigned left = (laneBits8(inColumns) ^ 0xffu) | laneBits8(_mm256_cmpgt_epi32(ys, lastRow));
            const __m256i offsets = _mm256_add_epi32(
                _mm256_add_epi32(_mm256_slli_epi32(ys, 9), _mm256_slli_epi32(ys, 7)), xs);  // 640 y + x
            const __m256i colors = _mm256_load_si256(reinterpret_cast<const __m256i*>(launches.color + first));
            const __m256i pick =
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(shownPicks.lanes + shown)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(list.offsets + shownCount),
                                _mm256_permutevar8x32_epi32(offsets, pick));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(list.colors + shownCount),
                                _mm256_permutevar8x32_epi32(colors, pick));
            shownCount += _mm_popcnt_u32(shown);
            noteGone(left, first, list.leftSlots, leftCount);
        } else {
            extended += finishGroupInDoubt(first, 8, ~at.trusted & 0xffu, t, shownCount, leftCount);
        }
    }
    list.shownCount = shownCount;
    list.leftCount = leftCount;
    return extended;
}

// --- the baseline pass: SSE2, which every x86-64 has; four slots at a time,
// the same tiers as the AVX2 pass with the roundings built from additions ---

[[gnu::always_inline]] inline __m128d magnitude2(__m128d v) { return _mm_andnot_pd(_mm_set1_pd(-0.0), v); }

// rint of each lane, which SSE2 has no instruction for: the magnitude below
// 2^52 rounded by adding and taking away 2^52, its sign put back; every other
// value (at least 2^52, infinite or NaN) is its own rint. Exact in the
// rounding to nearest (why: at the top of the file).
[[gnu::always_inline]] inline __m128d nearestInteger2(__m128d v) {
    const __m128d signBit = _mm_set1_pd(-0.0);
    const __m128d twoTo52 = _mm_set1_pd(0x1p52);
    const __m128d sign = _mm_and_pd(v, signBit);
    const __m128d size = _mm_andnot_pd(signBit, v);
    const __m128d rounded = _mm_or_pd(_mm_sub_pd(_mm_add_pd(size, twoTo52), twoTo52), sign);
    const __m128d small = _mm_cmplt_pd(size, twoTo52);  // false for NaN
    return _mm_or_pd(_mm_and_pd(small, rounded), _mm_andnot_pd(small, v));
}

// floor of each lane from its rint: one less where the rint lies above.
[[gnu::always_inline]] inline __m128d floorFromNearest2(__m128d v, __m128d nearest) {
    return _mm_sub_pd(nearest, _mm_and_pd(_mm_cmpgt_pd(nearest, v), _mm_set1_pd(1.0)));
}

// Integer results of two particles in the low lanes of x and y, and their
// trust as all-ones lanes.
struct TwoResult {
    __m128i x;
    __m128i y;
    __m128d trusted;
};

[[gnu::always_inline]] inline TwoResult moveTwo(__m128d age, __m128d reach, const double* cosines, const double* sines,
                                                __m128i launchColumn, __m128i offsetY) {
    const __m128d across = _mm_mul_pd(_mm_load_pd(cosines), reach);
    const __m128d acrossNearest = nearestInteger2(across);
    const __m128d acrossFloor = floorFromNearest2(across, acrossNearest);
    const __m128d columnBound = _mm_mul_pd(magnitude2(across), _mm_set1_pd(columnBoundScale));
    const __m128d columnTrusted = _mm_cmpge_pd(magnitude2(_mm_sub_pd(across, acrossNearest)), columnBound);

    const __m128d rise = _mm_mul_pd(_mm_load_pd(sines), reach);
    const __m128d fall = _mm_mul_pd(_mm_mul_pd(age, age), _mm_set1_pd(halfGravity));
    const __m128d height = _mm_sub_pd(rise, fall);
    const __m128d heightNearest = nearestInteger2(height);
    const __m128d heightFloor = floorFromNearest2(height, heightNearest);
    const __m128d rowBound = _mm_mul_pd(_mm_add_pd(magnitude2(rise), magnitude2(fall)), _mm_set1_pd(rowBoundScale));
    const __m128d rowTrusted = _mm_cmpge_pd(magnitude2(_mm_sub_pd(height, heightNearest)), rowBound);

    const __m128d low = _mm_set1_pd(int32Low);
    const __m128d high = _mm_set1_pd(int32High);
    __m128d column = _mm_add_pd(_mm_cvtepi32_pd(launchColumn), acrossFloor);
    __m128d row = _mm_sub_pd(_mm_set1_pd(240.0), _mm_add_pd(_mm_cvtepi32_pd(offsetY), heightFloor));
    // As in the wider passes: NaN becomes the low end, overwritten later.
    column = _mm_min_pd(_mm_max_pd(column, low), high);
    row = _mm_min_pd(_mm_max_pd(row, low), high);
    return {_mm_cvttpd_epi32(column), _mm_cvttpd_epi32(row), _mm_and_pd(columnTrusted, rowTrusted)};
}

// The same rint and floor in single, for magnitudes below 2^23.
[[gnu::always_inline]] inline __m128 nearestIntegerSingle4(__m128 v) {
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const __m128 twoTo23 = _mm_set1_ps(0x1p23f);
    const __m128 sign = _mm_and_ps(v, signBit);
    const __m128 size = _mm_andnot_ps(signBit, v);
    const __m128 rounded = _mm_or_ps(_mm_sub_ps(_mm_add_ps(size, twoTo23), twoTo23), sign);
    const __m128 small = _mm_cmplt_ps(size, twoTo23);  // false for NaN
    return _mm_or_ps(_mm_and_ps(small, rounded), _mm_andnot_ps(small, v));
}

[[gnu::always_inline]] inline __m128 floorFromNearestSingle4(__m128 v, __m128 nearest) {
    return _mm_sub_ps(nearest, _mm_and_ps(_mm_cmpgt_ps(nearest, v), _mm_set1_ps(1.0f)));
}

[[gnu::always_inline]] inline __m128 magnitudeSingle4(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }

// Integer and trust results of four particles (trust one bit per lane).
struct FourSingleResult {
    __m128i x;
    __m128i y;
    unsigned trusted;
};

// The single-precision tier of four particles, as moveEightSingle.
[[gnu::always_inline]] inline FourSingleResult moveFourSingle(__m128 age, __m128 reach, int first, __m128i launchColumn,
                                                              __m128i offsetY) {
    const __m128 floorBound = _mm_set1_ps(singleBoundFloor);
    const __m128 across = _mm_mul_ps(_mm_load_ps(launches.cosineSingle + first), reach);
    const __m128 acrossNearest = nearestIntegerSingle4(across);
    const __m128 acrossFloor = floorFromNearestSingle4(across, acrossNearest);
    const __m128 columnBound =
        _mm_add_ps(_mm_mul_ps(magnitudeSingle4(across), _mm_set1_ps(singleColumnBoundScale)), floorBound);
    const __m128 columnTrusted = _mm_cmpgt_ps(magnitudeSingle4(_mm_sub_ps(across, acrossNearest)), columnBound);

    const __m128 rise = _mm_mul_ps(_mm_load_ps(launches.sineSingle + first), reach);
    const __m128 fall = _mm_mul_ps(_mm_mul_ps(age, age), _mm_set1_ps(halfGravitySingle));  // not negative
    const __m128 height = _mm_sub_ps(rise, fall);
    const __m128 heightNearest = nearestIntegerSingle4(height);
    const __m128 heightFloor = floorFromNearestSingle4(height, heightNearest);
    const __m128 rowBound =
        _mm_add_ps(_mm_mul_ps(_mm_add_ps(magnitudeSingle4(rise), fall), _mm_set1_ps(singleRowBoundScale)), floorBound);
    const __m128 rowTrusted = _mm_cmpgt_ps(magnitudeSingle4(_mm_sub_ps(height, heightNearest)), rowBound);

    const __m128i x = _mm_add_epi32(launchColumn, _mm_cvttps_epi32(acrossFloor));
    const __m128i y = _mm_sub_epi32(_mm_sub_epi32(_mm_set1_epi32(240), offsetY), _mm_cvttps_epi32(heightFloor));
    return {x, y, static_cast<unsigned>(_mm_movemask_ps(_mm_and_ps(columnTrusted, rowTrusted)))};
}

// The double tier of the same four particles, two to a vector.
[[gnu::always_inline]] inline FourSingleResult moveFourDouble(__m128 age, __m128 reach, int first, __m128i launchColumn,
                                                              __m128i offsetY) {
    const TwoResult lower = moveTwo(_mm_cvtps_pd(age), _mm_cvtps_pd(reach), launches.cosine + first,
                                    launches.sine + first, launchColumn, offsetY);
    const TwoResult upper =
        moveTwo(_mm_cvtps_pd(_mm_movehl_ps(age, age)), _mm_cvtps_pd(_mm_movehl_ps(reach, reach)),
                launches.cosine + first + 2, launches.sine + first + 2, _mm_unpackhi_epi64(launchColumn, launchColumn),
                _mm_unpackhi_epi64(offsetY, offsetY));
    return {_mm_unpacklo_epi64(lower.x, upper.x), _mm_unpacklo_epi64(lower.y, upper.y),
            static_cast<unsigned>(_mm_movemask_pd(lower.trusted)) |
                static_cast<unsigned>(_mm_movemask_pd(upper.trusted)) << 2};
}

[[gnu::always_inline]] inline unsigned laneBits4(__m128i mask) {
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(mask)));
}

int moveBaseline(float t) {
    const __m128 now = _mm_set1_ps(t);
    const __m128i launchColumnBase = _mm_set1_epi32(320);
    // Unsigned comparisons by signed ones with the sign bit flipped; a row
    // above the top edge is a large unsigned one.
    const __m128i flip = _mm_set1_epi32(INT32_MIN);
    const __m128i lastColumnFlipped = _mm_set1_epi32((screenWidth - 1) ^ INT32_MIN);
    const __m128i lastRowFlipped = _mm_set1_epi32((screenHeight - 1) ^ INT32_MIN);
    const __m128i lastRow = _mm_set1_epi32(screenHeight - 1);
    DrawList& list = drawList;
    int shownCount = 0;
    int leftCount = 0;

    int extended = 0;
    for (int first = 0; first < particleCount; first += 4) {
        std::int32_t* const records = reinterpret_cast<std::int32_t*>(particles + first);
        const __m128 age = _mm_sub_ps(now, _mm_load_ps(launches.birth + first));
        const __m128 reach = _mm_mul_ps(age, _mm_load_ps(launches.speed + first));
        const __m128i launchColumn =
            _mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(launches.offsetX + first)), launchColumnBase);
        const __m128i offsetY = _mm_load_si128(reinterpret_cast<const __m128i*>(launches.offsetY + first));

        // As in the AVX2 pass: single first, double for a group in doubt.
        FourSingleResult at = moveFourSingle(age, reach, first, launchColumn, offsetY);
        if (at.trusted != 0xfu) [[unlikely]] {
            at = moveFourDouble(age, reach, first, launchColumn, offsetY);
        }
        const __m128i xs = at.x;
        const __m128i ys = at.y;
        const unsigned trusted = at.trusted;
        storeFourPositions(records, xs, ys);

        if (trusted == 0xf) [[likely]] {
            const __m128i outColumns = _mm_cmpgt_epi32(_mm_xor_si128(xs, flip), lastColumnFlipped);
            const __m128i outRows = _mm_cmpgt_epi32(_mm_xor_si128(ys, flip), lastRowFlipped);
            const unsigned shown = laneBits4(_mm_or_si128(outColumns, outRows)) ^ 0xfu;
            const unsigned left = laneBits4(_mm_or_si128(outColumns, _mm_cmpgt_epi32(ys, lastRow)));
            alignas(16) std::uint32_t offsets[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(offsets),
                            _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(ys, 9), _mm_slli_epi32(ys, 7)), xs));
            // Every lane written, the count moved on only past the shown
            // ones: no branch on a choice that follows no pattern.
            for (int j = 0; j < 4; ++j) {
                list.offsets[shownCount] = offsets[j];
                list.colors[shownCount] = launches.color[first + j];
                shownCount += static_cast<int>(shown >> j & 1u);
            }
            noteGone(left, first, list.leftSlots, leftCount);
        } else {
            extended += finishGroupInDoubt(first, 4, ~trusted & 0xfu, t, shownCount, leftCount);
        }
    }
    list.shownCount = shownCount;
    list.leftCount = leftCount;
    return extended;
}

// --- the AVX-512 pass: sixteen slots at a time from the launch cache in the
// same tiers, x and y written into their records, the notes for drawing
// packed by vector compress ---

#define FAST_AVX512 __attribute__((target("avx512f,popcnt"), always_inline)) inline

// Integer and trust results of eight particles.
struct HalfResult {
    __m256i x;
    __m256i y;
    __mmask8 trusted;
};

FAST_AVX512 HalfResult moveHalf(__m512d age, __m512d reach, const double* cosines, const double* sines,
                                __m256i launchColumn, __m256i offsetY) {
    const __m512d across = _mm512_mul_pd(_mm512_loadu_pd(cosines), reach);
    const __m512d acrossNearest = _mm512_roundscale_pd(across, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m512d acrossFloor = _mm512_roundscale_pd(across, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m512d columnBound = _mm512_mul_pd(_mm512_abs_pd(across), _mm512_set1_pd(columnBoundScale));
    const __mmask8 columnTrusted =
        _mm512_cmp_pd_mask(_mm512_abs_pd(_mm512_sub_pd(across, acrossNearest)), columnBound, _CMP_GE_OQ);

    const __m512d rise = _mm512_mul_pd(_mm512_loadu_pd(sines), reach);
    const __m512d fall = _mm512_mul_pd(_mm512_mul_pd(age, age), _mm512_set1_pd(halfGravity));
    const __m512d height = _mm512_sub_pd(rise, fall);
    const __m512d heightNearest = _mm512_roundscale_pd(height, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m512d heightFloor = _mm512_roundscale_pd(height, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m512d rowBound =
        _mm512_mul_pd(_mm512_add_pd(_mm512_abs_pd(rise), _mm512_abs_pd(fall)), _mm512_set1_pd(rowBoundScale));
    const __mmask8 rowTrusted =
        _mm512_cmp_pd_mask(_mm512_abs_pd(_mm512_sub_pd(height, heightNearest)), rowBound, _CMP_GE_OQ);

    const __m512d low = _mm512_set1_pd(int32Low);
    const __m512d high = _mm512_set1_pd(int32High);
    __m512d column = _mm512_add_pd(_mm512_cvtepi32_pd(launchColumn), acrossFloor);
    __m512d row = _mm512_sub_pd(_mm512_set1_pd(240.0), _mm512_add_pd(_mm512_cvtepi32_pd(offsetY), heightFloor));
    // max and min give their second operand for NaN: untrusted lanes still
    // convert without a fault, and are overwritten afterwards.
    column = _mm512_min_pd(_mm512_max_pd(column, low), high);
    row = _mm512_min_pd(_mm512_max_pd(row, low), high);
    return {_mm512_cvttpd_epi32(column), _mm512_cvttpd_epi32(row), static_cast<__mmask8>(columnTrusted & rowTrusted)};
}

FAST_AVX512 __m512d lowerDoubles(__m512 v) { return _mm512_cvtps_pd(_mm512_castps512_ps256(v)); }
FAST_AVX512 __m512d upperDoubles(__m512 v) {
    return _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1)));
}
FAST_AVX512 __m256i lowerInts(__m512i v) { return _mm512_castsi512_si256(v); }
FAST_AVX512 __m256i upperInts(__m512i v) { return _mm512_extracti64x4_epi64(v, 1); }

// Integer and trust results of sixteen particles.
struct SixteenResult {
    __m512i x;
    __m512i y;
    __mmask16 trusted;
};

// The single-precision tier of sixteen particles, as moveEightSingle.
FAST_AVX512 SixteenResult moveSixteenSingle(__m512 age, __m512 reach, int first, __m512i launchColumn,
                                            __m512i offsetY) {
    const __m512 floorBound = _mm512_set1_ps(singleBoundFloor);
    const __m512 across = _mm512_mul_ps(_mm512_load_ps(launches.cosineSingle + first), reach);
    const __m512 acrossNearest = _mm512_roundscale_ps(across, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m512 acrossFloor = _mm512_roundscale_ps(across, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m512 columnBound =
        _mm512_add_ps(_mm512_mul_ps(_mm512_abs_ps(across), _mm512_set1_ps(singleColumnBoundScale)), floorBound);
    const __mmask16 columnTrusted =
        _mm512_cmp_ps_mask(_mm512_abs_ps(_mm512_sub_ps(across, acrossNearest)), columnBound, _CMP_GT_OQ);

    const __m512 rise = _mm512_mul_ps(_mm512_load_ps(launches.sineSingle + first), reach);
    const __m512 fall = _mm512_mul_ps(_mm512_mul_ps(age, age), _mm512_set1_ps(halfGravitySingle));  // not negative
    const __m512 height = _mm512_sub_ps(rise, fall);
    const __m512 heightNearest = _mm512_roundscale_ps(height, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m512 heightFloor = _mm512_roundscale_ps(height, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m512 rowBound = _mm512_add_ps(
        _mm512_mul_ps(_mm512_add_ps(_mm512_abs_ps(rise), fall), _mm512_set1_ps(singleRowBoundScale)), floorBound);
    const __mmask16 rowTrusted =
        _mm512_cmp_ps_mask(_mm512_abs_ps(_mm512_sub_ps(height, heightNearest)), rowBound, _CMP_GT_OQ);

    const __m512i x = _mm512_add_epi32(launchColumn, _mm512_cvttps_epi32(acrossFloor));
    const __m512i y =
        _mm512_sub_epi32(_mm512_sub_epi32(_mm512_set1_epi32(240), offsetY), _mm512_cvttps_epi32(heightFloor));
    return {x, y, static_cast<__mmask16>(columnTrusted & rowTrusted)};
}

// The double tier of the same sixteen particles, eight to a vector.
FAST_AVX512 SixteenResult moveSixteenDouble(__m512 age, __m512 reach, int first, __m512i launchColumn,
                                            __m512i offsetY) {
    const HalfResult lower = moveHalf(lowerDoubles(age), lowerDoubles(reach), launches.cosine + first,
                                      launches.sine + first, lowerInts(launchColumn), lowerInts(offsetY));
    const HalfResult upper = moveHalf(upperDoubles(age), upperDoubles(reach), launches.cosine + first + 8,
                                      launches.sine + first + 8, upperInts(launchColumn), upperInts(offsetY));
    return {_mm512_inserti64x4(_mm512_castsi256_si512(lower.x), upper.x, 1),
            _mm512_inserti64x4(_mm512_castsi256_si512(lower.y), upper.y, 1),
            static_cast<__mmask16>(lower.trusted | upper.trusted << 8)};
}

static_assert(particleCount % 16 == 0, "the AVX-512 pass takes sixteen records at a time and leaves none over");

__attribute__((target("avx512f,popcnt"))) int moveAvx512(float t) {
    const __m512 now = _mm512_set1_ps(t);
    const __m512i launchColumnBase = _mm512_set1_epi32(320);

    // x and y of records 2m and 2m + 1 into their places (fields 1 and 2 of
    // each record), from the sixteen x followed by the sixteen y.
    const __m512i placeXY = _mm512_setr_epi32(0, 0, 16, 0, 0, 0, 0, 0, 0, 1, 17, 0, 0, 0, 0, 0);
    const __mmask16 xyFields = 0x0606;
    const __m512i lastColumn = _mm512_set1_epi32(screenWidth - 1);
    const __m512i lastRow = _mm512_set1_epi32(screenHeight - 1);
    DrawList& list = drawList;
    int shownCount = 0;
    int leftCount = 0;

    int extended = 0;
    for (int first = 0; first < particleCount; first += 16) {
        std::int32_t* const records = reinterpret_cast<std::int32_t*>(particles + first);
        const __m512 birth = _mm512_load_ps(launches.birth + first);
        const __m512 speed = _mm512_load_ps(launches.speed + first);
        const __m512i launchColumn = _mm512_add_epi32(_mm512_load_si512(launches.offsetX + first), launchColumnBase);
        const __m512i offsetY = _mm512_load_si512(launches.offsetY + first);

        const __m512 age = _mm512_sub_ps(now, birth);
        const __m512 reach = _mm512_mul_ps(age, speed);

        // As in the AVX2 pass: single first, double for a group in doubt.
        SixteenResult at = moveSixteenSingle(age, reach, first, launchColumn, offsetY);
        if (at.trusted != 0xffff) [[unlikely]] {
            at = moveSixteenDouble(age, reach, first, launchColumn, offsetY);
        }
        const __m512i xs = at.x;
        const __m512i ys = at.y;
        for (int m = 0; m < 8; ++m) {
            const __m512i place = _mm512_add_epi32(placeXY, _mm512_set1_epi32(2 * m));
            _mm512_mask_storeu_epi32(records + 16 * m, xyFields, _mm512_permutex2var_epi32(xs, place, ys));
        }

        const unsigned untrusted = static_cast<unsigned>(static_cast<__mmask16>(~at.trusted));
        if (untrusted == 0) [[likely]] {
            // The notes for drawing of sixteen slots: the shown ones packed
            // to the front of a vector, stored whole at the end of the list.
            // A row above the top edge is a large unsigned one.
            const __mmask16 inColumns = _mm512_cmple_epu32_mask(xs, lastColumn);
            const __mmask16 shown = inColumns & _mm512_cmple_epu32_mask(ys, lastRow);
            const __mmask16 left = static_cast<__mmask16>(~inColumns) | _mm512_cmpgt_epi32_mask(ys, lastRow);
            const __m512i offsets = _mm512_add_epi32(
                _mm512_add_epi32(_mm512_slli_epi32(ys, 9), _mm512_slli_epi32(ys, 7)), xs);  // 640 y + x
            const __m512i colors = _mm512_load_si512(launches.color + first);
            _mm512_storeu_si512(list.offsets + shownCount, _mm512_maskz_compress_epi32(shown, offsets));
            _mm512_storeu_si512(list.colors + shownCount, _mm512_maskz_compress_epi32(shown, colors));
            shownCount += _mm_popcnt_u32(shown);
            noteGone(left, first, list.leftSlots, leftCount);
        } else {
            extended += finishGroupInDoubt(first, 16, untrusted, t, shownCount, leftCount);
        }
    }
    list.shownCount = shownCount;
    list.leftCount = leftCount;
    return extended;
}

struct Level {
    FastMotionLevel level;
    int (*move)(float);
};

Level levelOf(FastMotionLevel wanted) {
    const FastMotionLevel widest = widestFastMotionLevel();
    const FastMotionLevel level = static_cast<int>(wanted) < static_cast<int>(widest) ? wanted : widest;
    switch (level) {
    case FastMotionLevel::avx512:
        return {level, moveAvx512};
    case FastMotionLevel::avx2:
        return {level, moveAvx2};
    default:
        return {FastMotionLevel::baseline, moveBaseline};
    }
}

Level& current() {
    static Level level = levelOf(FastMotionLevel::avx512);
    return level;
}

}  // namespace

void noteLaunch(int i) {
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
        std::llabs(launchColumn) <= singleOffsetLimit &&
        std::llabs(static_cast<long long>(p.offsetY)) <= singleOffsetLimit;
    launches.cosineSingle[i] = single ? cosineSingle : NAN;
    launches.sineSingle[i] = sineSingle;
    launches.birth[i] = p.birth;
    launches.speed[i] = p.speed;
    launches.offsetX[i] = p.offsetX;
    launches.offsetY[i] = p.offsetY;
    launches.color[i] = p.color;
}

void forgetLaunches() { std::memset(&launches, 0, sizeof launches); }

int moveParticlesFast(float t) { return current().move(t); }

FastMotionLevel widestFastMotionLevel() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("popcnt")) {
        return FastMotionLevel::avx512;
    }
    // FAST_AVX2_FEATURES, one by one: clang knows no name for the level.
    if (__builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
        __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("popcnt") &&
        __builtin_cpu_supports("sse3") && __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1") &&
        __builtin_cpu_supports("sse4.2")) {
        return FastMotionLevel::avx2;
    }
    return FastMotionLevel::baseline;
}

std::vector<FastMotionLevel> fastMotionLevelsOfThisMachine() {
    std::vector<FastMotionLevel> levels;
    for (FastMotionLevel level : {FastMotionLevel::baseline, FastMotionLevel::avx2, FastMotionLevel::avx512}) {
        if (static_cast<int>(level) <= static_cast<int>(widestFastMotionLevel())) {
            levels.push_back(level);
        }
    }
    return levels;
}

FastMotionLevel useFastMotionLevel(FastMotionLevel level) {
    current() = levelOf(level);
    return current().level;
}

FastMotionLevel fastMotionLevel() { return current().level; }

const char* fastMotionLevelName(FastMotionLevel level) {
    switch (level) {
    case FastMotionLevel::avx512:
        return "avx512";
    case FastMotionLevel::avx2:
        return "avx2";
    default:
        return "baseline";
    }
}
