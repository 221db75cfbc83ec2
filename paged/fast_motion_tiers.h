// The motion pass, written once over a level's lanes: the single-precision
// tier, the double-precision tier for a group that the single one cannot
// prove, and the pass over the store that runs them, each beside the proof
// that its trusted lanes give the floors of referencePosition's extended
// computation. Included by each level's file (fast_motion_sse2.cpp,
// fast_motion_avx2.cpp, fast_motion_avx512.cpp), which gives the lanes and
// builds this for its own instruction set.
//
// A level's lanes are a struct of vector types and static procedures:
//   width, allLanes        slots to a group, and its trust bits when all hold
//   Floats, Ints           `width` single and 32-bit integer lanes
//   Doubles, HalfInts      width / 2 double lanes, and as many 32-bit integers
//   FloatMask, DoubleMask  what a comparison gives
//   loadFloats, loadInts, loadDoubles     aligned loads
//   floats, ints, doubles                 every lane the same value
//   add, sub, mul, magnitude              lane by lane, rounded to nearest
//   nearest, down(v, nearest(v))          rint and floor of every value
//   above (>), atLeast (>=)               false where either side is NaN
//   trustBits(a, b)                       a bit a lane true in both masks
//   truncate                              towards zero, to 32-bit integers
//   toDoubles                             32-bit integers, exactly
//   min, max                              the second operand for NaN
//   lowerDoubles, upperDoubles            each half of a Floats, widened
//   lowerInts, upperInts, joinInts        halves of an Ints, and back
//   storePositions(records, x, y)         x and y into fields 1 and 2
//   screenLanes(x, y)                     which lanes show and which left
//   pageOffsets(x, y)                     640 y + x
//   appendShown(list, count, shown, offsets, first)
//                                         the shown lanes' offsets and colours
//                                         at the end of the list
#pragma once

#include "fast_motion_pass.h"
#include "paged.h"

#include <cstdint>
#include <cstring>

// gcc 12 warns inside its own AVX-512 header, whose intrinsics start from an
// undefined vector on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)  // a name of gcc's alone
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop

namespace motion {
// Everything here has internal linkage: each level's file compiles its own
// copy for its own instruction set, and no copy built for a wide level can
// stand in for a narrower one's at link time.
namespace {

// x and y of a group's lanes, and a bit a lane whose floors are proven those
// of the extended computation; the lanes of a clear bit hold anything.
template <class Lanes>
struct Positions {
    typename Lanes::Ints x;
    typename Lanes::Ints y;
    unsigned trusted;
};

// A bit a lane: shown on the screen, and gone through its left, right or
// bottom edge (a row above the top edge is neither).
struct ScreenLanes {
    unsigned shown;
    unsigned left;
};

// --- the double-precision tier ---
//
// Why a trusted lane's floors are the extended ones (u = 2^-53, the unit
// roundoff of double; extended has 2^-64; "exact" means the real-number
// value). The proof's names in the code:
//
//   c, s         cosl and sinl of the angle, extended (in referencePosition)
//   cD, sD       launches.cosine, launches.sine: c and s rounded to double
//   r            reach
//   pD, eX       across, columnBound (eX / |pD| is columnBoundScale)
//   rint, floor  acrossNearest, acrossFloor; heightNearest, heightFloor
//   h            halfGravity
//   u1, u2       rise, fall
//   hD, eY       height, rowBound (eY / (|u1| + |u2|) is rowBoundScale)
//   pL, hL, S, A the extended product and height, sr and (age * age) h:
//                referencePosition's values, which this tier never forms
//
// Column. The extended product is pL = cr(1 + d1), the double one
// pD = cD r (1 + e2) with cD = c(1 + e1), |e1|, |e2| <= u and
// |d1| <= 2^-64. So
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
// Row. With S = sr and A = (age * age) h exactly (h the same double in
// both; age * age, a product of two singles, is exact in double), the
// extended height is hL = (S(1 + d2) - A(1 + d3))(1 + d4), the double one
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
// Sums after the floors (column, row). The floored values are integers held
// exactly in double below 2^52; at and above 2^52 every double is an integer,
// so the distance to the nearest integer is 0, below the bound (at least 2
// there), and the lane is not trusted. Below that, offsetX + 320 + floor and
// 240 - (offsetY + floor) stay under 2^53 and are exact in double as in
// extended, and the conversion to a 32-bit integer, saturating at the ends
// of the range, sees the same value. An infinite or NaN value fails every
// comparison and is not trusted either.

constexpr double columnBoundScale = 0x1p-51;  // eX / |pD|
constexpr double rowBoundScale = 0x1p-49;     // eY / (|u1| + |u2|)
constexpr double int32Low = -2147483648.0;
constexpr double int32High = 2147483647.0;

// The double tier of width / 2 slots from the launch directions at
// `cosines` and `sines`: their x and y, and their trust bits returned.
template <class Lanes>
[[gnu::always_inline]] inline unsigned moveDoubleHalf(typename Lanes::Doubles age, typename Lanes::Doubles reach,
                                                      const double* cosines, const double* sines,
                                                      typename Lanes::HalfInts launchColumn,
                                                      typename Lanes::HalfInts offsetY, typename Lanes::HalfInts& x,
                                                      typename Lanes::HalfInts& y) {
    using L = Lanes;
    using Doubles = typename L::Doubles;
    using DoubleMask = typename L::DoubleMask;
    const Doubles across = L::mul(L::loadDoubles(cosines), reach);
    const Doubles acrossNearest = L::nearest(across);
    const Doubles acrossFloor = L::down(across, acrossNearest);
    const Doubles columnBound = L::mul(L::magnitude(across), L::doubles(columnBoundScale));
    const DoubleMask columnTrusted = L::atLeast(L::magnitude(L::sub(across, acrossNearest)), columnBound);

    const Doubles rise = L::mul(L::loadDoubles(sines), reach);
    const Doubles fall = L::mul(L::mul(age, age), L::doubles(halfGravity));
    const Doubles height = L::sub(rise, fall);
    const Doubles heightNearest = L::nearest(height);
    const Doubles heightFloor = L::down(height, heightNearest);
    const Doubles rowBound = L::mul(L::add(L::magnitude(rise), L::magnitude(fall)), L::doubles(rowBoundScale));
    const DoubleMask rowTrusted = L::atLeast(L::magnitude(L::sub(height, heightNearest)), rowBound);

    const Doubles low = L::doubles(int32Low);
    const Doubles high = L::doubles(int32High);
    Doubles column = L::add(L::toDoubles(launchColumn), acrossFloor);
    Doubles row = L::sub(L::doubles(240.0), L::add(L::toDoubles(offsetY), heightFloor));
    // max and min give their second operand for NaN: untrusted lanes still
    // convert without a fault, and are overwritten afterwards.
    column = L::min(L::max(column, low), high);
    row = L::min(L::max(row, low), high);
    x = L::truncate(column);
    y = L::truncate(row);
    return L::trustBits(columnTrusted, rowTrusted);
}

// The double tier of the group of slots from `first`, half its lanes to a
// vector.
template <class Lanes>
[[gnu::always_inline]] inline Positions<Lanes> moveDouble(typename Lanes::Floats age, typename Lanes::Floats reach,
                                                          int first, typename Lanes::Ints launchColumn,
                                                          typename Lanes::Ints offsetY) {
    using L = Lanes;
    constexpr int half = L::width / 2;
    typename L::HalfInts lowerX, lowerY, upperX, upperY;
    const unsigned lower =
        moveDoubleHalf<L>(L::lowerDoubles(age), L::lowerDoubles(reach), launches.cosine + first, launches.sine + first,
                          L::lowerInts(launchColumn), L::lowerInts(offsetY), lowerX, lowerY);
    const unsigned upper = moveDoubleHalf<L>(L::upperDoubles(age), L::upperDoubles(reach),
                                             launches.cosine + first + half, launches.sine + first + half,
                                             L::upperInts(launchColumn), L::upperInts(offsetY), upperX, upperY);
    return {L::joinInts(lowerX, upperX), L::joinInts(lowerY, upperY), lower | upper << half};
}

// --- the single-precision tier ---
//
// The same steps in single, twice as many lanes to a vector, with bounds of
// their own; a group with any lane that this tier cannot prove goes to the
// double tier whole. Here u = 2^-24, the unit roundoff of single. The
// proof's names in the code, beside those of the double tier:
//
//   cS, sS       launches.cosineSingle, launches.sineSingle: c and s
//                rounded once to single
//   pS, eXs      across, columnBound (singleColumnBoundScale = 2^-22,
//                singleBoundFloor = 2^-120)
//   hS           halfGravitySingle: the single nearest to h
//   a2           age * age, rounded to single
//   v1, v2       rise, fall
//   hS', eYs     height, rowBound (singleRowBoundScale = 2^-21)
//
// cS = c(1 + f1), sS = s(1 + f1') with |f1|, |f1'| <= u: noteLaunch keeps
// them only where they are normal singles or sS is 0 with s, and otherwise
// stores NaN for cS, which no test below trusts. A product of singles is
// ab(1 + f) + n with |f| <= u, |n| <= 2^-150 (n only where the result
// underflows); a sum or difference has no n. hS = h(1 + f6).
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
// Sums after the floors (x, y). A trusted lane has |pS| and |hS'| below
// 2^22 (its bound is below one half), so each floor is an integer below 2^22
// in magnitude, exact in single and in its 32-bit conversion. noteLaunch
// keeps the tier off slots whose offsetX + 320 or offsetY lies beyond
// singleOffsetLimit = 2^30 in magnitude, so the tier's 32-bit sums
// (offsetX + 320) + floor and (240 - offsetY) - floor do not overflow and are
// the extended sums, inside the 32-bit range, where the saturating
// conversion changes nothing. Zero products (reach 0) have distance 0, below
// the bound, and go to the double tier, as do infinite and NaN ones, which
// fail every comparison.

constexpr float singleColumnBoundScale = 0x1p-22f;  // eXs / |pS|, before the floor term
constexpr float singleRowBoundScale = 0x1p-21f;     // eYs / (|v1| + v2), the same
constexpr float singleBoundFloor = 0x1p-120f;       // for products that underflow
constexpr float halfGravitySingle = static_cast<float>(halfGravity);

// The single tier of the group of slots from `first`.
template <class Lanes>
[[gnu::always_inline]] inline Positions<Lanes> moveSingle(typename Lanes::Floats age, typename Lanes::Floats reach,
                                                          int first, typename Lanes::Ints launchColumn,
                                                          typename Lanes::Ints offsetY) {
    using L = Lanes;
    using Floats = typename L::Floats;
    using FloatMask = typename L::FloatMask;
    const Floats floorBound = L::floats(singleBoundFloor);
    const Floats across = L::mul(L::loadFloats(launches.cosineSingle + first), reach);
    const Floats acrossNearest = L::nearest(across);
    const Floats acrossFloor = L::down(across, acrossNearest);
    const Floats columnBound = L::add(L::mul(L::magnitude(across), L::floats(singleColumnBoundScale)), floorBound);
    const FloatMask columnTrusted = L::above(L::magnitude(L::sub(across, acrossNearest)), columnBound);

    const Floats rise = L::mul(L::loadFloats(launches.sineSingle + first), reach);
    const Floats fall = L::mul(L::mul(age, age), L::floats(halfGravitySingle));  // not negative
    const Floats height = L::sub(rise, fall);
    const Floats heightNearest = L::nearest(height);
    const Floats heightFloor = L::down(height, heightNearest);
    const Floats rowBound =
        L::add(L::mul(L::add(L::magnitude(rise), fall), L::floats(singleRowBoundScale)), floorBound);
    const FloatMask rowTrusted = L::above(L::magnitude(L::sub(height, heightNearest)), rowBound);

    // Untrusted lanes may convert to anything; the double tier replaces them.
    const typename L::Ints x = L::add(launchColumn, L::truncate(acrossFloor));
    const typename L::Ints y = L::sub(L::sub(L::ints(240), offsetY), L::truncate(heightFloor));
    return {x, y, L::trustBits(columnTrusted, rowTrusted)};
}

// --- the pass ---
//
// Both tiers start from age and reach in single, which are the values the
// extended path rounds to single. The proof's names in the code:
//
//   t, birth, speed   t (now, every lane), launches.birth, launches.speed
//   age, reach        age, reach
//   L, s              of t and birth, the operand of larger and of smaller
//                     magnitude
//
// age = t - birth, rounded to single, is what a single subtraction gives.
// Let 2^e <= |L| < 2^(e+1). If s's exponent is at least e - 38, the exact
// difference is a multiple of s's ulp below 2^(e+2) and has at most 63
// significant bits: the extended subtraction is exact, and the extended path
// rounds the same real number to single that the correctly rounded single
// subtraction does. Otherwise |s| < 2^(e-38), and the exact difference and
// its extended rounding both lie within 2^(e-37) of L, while every rounding
// boundary of single precision lies at least 2^(e-25) from the single L:
// both round to L. (Subnormal, infinite and NaN operands give the same in
// both.)
//
// reach = age * speed, rounded to single: a product of two singles has at
// most 48 significant bits, exact in extended, so the correctly rounded
// single product is the value the extended path stores.

// Recomputes x and y of every slot for time t from the launch cache, the
// single tier first and the double tier for a group in doubt, writes them
// into the records and notes them in drawList; a group with a lane that
// neither tier proves goes to finishGroupInDoubt. Returns how many slots
// took the extended path.
template <class Lanes>
int movePassOver(float t) {
    using L = Lanes;
    using Floats = typename L::Floats;
    using Ints = typename L::Ints;
    static_assert(particleCount % L::width == 0, "the pass takes whole groups of records and leaves none over");
    const Floats now = L::floats(t);
    const Ints launchColumnBase = L::ints(320);
    DrawList& list = drawList;
    // In registers: the list's own counts would be read back after every
    // store into the list.
    int shownCount = 0;
    int leftCount = 0;

    int extended = 0;
    for (int first = 0; first < particleCount; first += L::width) {
        const Floats age = L::sub(now, L::loadFloats(launches.birth + first));
        const Floats reach = L::mul(age, L::loadFloats(launches.speed + first));
        const Ints launchColumn = L::add(L::loadInts(launches.offsetX + first), launchColumnBase);
        const Ints offsetY = L::loadInts(launches.offsetY + first);

        // The single tier proves nearly every group; a group with a lane it
        // cannot prove is done again in double, whose results then stand.
        Positions<L> at = moveSingle<L>(age, reach, first, launchColumn, offsetY);
        if (at.trusted != L::allLanes) [[unlikely]] {
            at = moveDouble<L>(age, reach, first, launchColumn, offsetY);
        }
        L::storePositions(reinterpret_cast<std::int32_t*>(particles + first), at.x, at.y);

        if (at.trusted == L::allLanes) [[likely]] {
            const ScreenLanes screen = L::screenLanes(at.x, at.y);
            L::appendShown(list, shownCount, screen.shown, L::pageOffsets(at.x, at.y), first);
            for (unsigned gone = screen.left; gone != 0; gone &= gone - 1) {
                list.leftSlots[leftCount++] = first + __builtin_ctz(gone);
            }
        } else {
            extended += finishGroupInDoubt(first, L::width, ~at.trusted & L::allLanes, t, shownCount, leftCount);
        }
    }
    list.shownCount = shownCount;
    list.leftCount = leftCount;
    return extended;
}

// x and y of four records into their places (fields 1 and 2), one 64-bit
// store per record, for the levels whose integer vectors of four are SSE2's.
// The records are 4-byte aligned only: every store is one that any
// alignment allows (the upper pairs through memcpy, a movhps all the same).
[[gnu::always_inline]] inline void storeFourPositions(std::int32_t* records, __m128i x, __m128i y) {
    const __m128d pairsLow = _mm_castsi128_pd(_mm_unpacklo_epi32(x, y));   // x0 y0 x1 y1
    const __m128d pairsHigh = _mm_castsi128_pd(_mm_unpackhi_epi32(x, y));  // x2 y2 x3 y3
    const double second = _mm_cvtsd_f64(_mm_unpackhi_pd(pairsLow, pairsLow));
    const double fourth = _mm_cvtsd_f64(_mm_unpackhi_pd(pairsHigh, pairsHigh));
    _mm_storeu_si64(records + 1, _mm_castpd_si128(pairsLow));
    std::memcpy(records + 9, &second, sizeof second);
    _mm_storeu_si64(records + 17, _mm_castpd_si128(pairsHigh));
    std::memcpy(records + 25, &fourth, sizeof fourth);
}

}  // namespace
}  // namespace motion
