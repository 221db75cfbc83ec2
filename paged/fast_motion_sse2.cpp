// The motion pass at the SSE2 level, which every x86-64 has; four
// slots to a group, two doubles to a vector in the double tier, the
// roundings built from additions. Built with no target flags of its own.
#include "fast_motion_tiers.h"

namespace motion::sse2 {
namespace {

// --- rint and floor without a rounding instruction ---
//
// SSE2 has none; the lanes build rint from additions, in the rounding to
// nearest with ties to even that the program keeps (the numeric mode sets
// it, and nothing changes it). The proof's names in the code:
//
//   a       size: the magnitude of a lane
//   2^52    twoTo52 (2^23, twoTo23, in single)
//   n       the rint of a, before its sign is put back
//
// For 0 <= a < 2^52, the exact sum a + 2^52 lies in [2^52, 2^53], where the
// doubles are the integers, so the sum rounds to 2^52 + n with n the integer
// nearest to a, ties to even (2^52 is even, so n keeps the parity of the
// sum); 2^53 itself is a double, for a within one half of 2^52. Taking 2^52
// away again is exact (Sterbenz), and gives n. Each lane's magnitude goes
// through this with its sign put back afterwards, which is rint: rint rounds
// the magnitude the same way on either side of 0, and keeps the sign of a
// zero result (rint(-0.3) = -0). A magnitude of 2^52 or more, infinite or
// NaN, for which the trick would not give rint, is kept as it is, which is
// its rint; no tier trusts such a lane. The floor is then rint less one
// where rint lies above the value: with |v - rint(v)| <= 1/2, that is the
// largest integer not above v, and it is exact below 2^52 in magnitude. So
// these are the rint and floor of the wider levels' rounding instructions
// for every value, and the same lanes are trusted. In single the same holds
// with 2^23, where the singles are the integers from 2^23 to 2^24.

struct Lanes {
    static constexpr int width = 4;
    static constexpr unsigned allLanes = 0xfu;
    using Floats = __m128;
    using Ints = __m128i;
    using FloatMask = __m128;
    using Doubles = __m128d;
    using HalfInts = __m128i;  // the low two lanes
    using DoubleMask = __m128d;

    static Floats loadFloats(const float* p) { return _mm_load_ps(p); }
    static Ints loadInts(const std::int32_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
    static Doubles loadDoubles(const double* p) { return _mm_load_pd(p); }
    static Floats floats(float v) { return _mm_set1_ps(v); }
    static Ints ints(std::int32_t v) { return _mm_set1_epi32(v); }
    static Doubles doubles(double v) { return _mm_set1_pd(v); }

    static Floats add(Floats a, Floats b) { return _mm_add_ps(a, b); }
    static Floats sub(Floats a, Floats b) { return _mm_sub_ps(a, b); }
    static Floats mul(Floats a, Floats b) { return _mm_mul_ps(a, b); }
    static Floats magnitude(Floats v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }
    static Floats nearest(Floats v) {
        const __m128 signBit = _mm_set1_ps(-0.0f);
        const __m128 twoTo23 = _mm_set1_ps(0x1p23f);
        const __m128 sign = _mm_and_ps(v, signBit);
        const __m128 size = _mm_andnot_ps(signBit, v);
        const __m128 rounded = _mm_or_ps(_mm_sub_ps(_mm_add_ps(size, twoTo23), twoTo23), sign);
        const __m128 small = _mm_cmplt_ps(size, twoTo23);  // false for NaN
        return _mm_or_ps(_mm_and_ps(small, rounded), _mm_andnot_ps(small, v));
    }
    static Floats down(Floats v, Floats nearest) {
        return _mm_sub_ps(nearest, _mm_and_ps(_mm_cmpgt_ps(nearest, v), _mm_set1_ps(1.0f)));
    }
    static FloatMask above(Floats a, Floats b) { return _mm_cmpgt_ps(a, b); }
    static unsigned trustBits(FloatMask a, FloatMask b) {
        return static_cast<unsigned>(_mm_movemask_ps(_mm_and_ps(a, b)));
    }
    static Ints truncate(Floats v) { return _mm_cvttps_epi32(v); }

    static Ints add(Ints a, Ints b) { return _mm_add_epi32(a, b); }
    static Ints sub(Ints a, Ints b) { return _mm_sub_epi32(a, b); }

    static Doubles add(Doubles a, Doubles b) { return _mm_add_pd(a, b); }
    static Doubles sub(Doubles a, Doubles b) { return _mm_sub_pd(a, b); }
    static Doubles mul(Doubles a, Doubles b) { return _mm_mul_pd(a, b); }
    static Doubles magnitude(Doubles v) { return _mm_andnot_pd(_mm_set1_pd(-0.0), v); }
    static Doubles nearest(Doubles v) {
        const __m128d signBit = _mm_set1_pd(-0.0);
        const __m128d twoTo52 = _mm_set1_pd(0x1p52);
        const __m128d sign = _mm_and_pd(v, signBit);
        const __m128d size = _mm_andnot_pd(signBit, v);
        const __m128d rounded = _mm_or_pd(_mm_sub_pd(_mm_add_pd(size, twoTo52), twoTo52), sign);
        const __m128d small = _mm_cmplt_pd(size, twoTo52);  // false for NaN
        return _mm_or_pd(_mm_and_pd(small, rounded), _mm_andnot_pd(small, v));
    }
    static Doubles down(Doubles v, Doubles nearest) {
        return _mm_sub_pd(nearest, _mm_and_pd(_mm_cmpgt_pd(nearest, v), _mm_set1_pd(1.0)));
    }
    static DoubleMask atLeast(Doubles a, Doubles b) { return _mm_cmpge_pd(a, b); }
    static unsigned trustBits(DoubleMask a, DoubleMask b) {
        return static_cast<unsigned>(_mm_movemask_pd(_mm_and_pd(a, b)));
    }
    static Doubles toDoubles(HalfInts v) { return _mm_cvtepi32_pd(v); }
    static Doubles min(Doubles a, Doubles b) { return _mm_min_pd(a, b); }
    static Doubles max(Doubles a, Doubles b) { return _mm_max_pd(a, b); }
    static HalfInts truncate(Doubles v) { return _mm_cvttpd_epi32(v); }

    static Doubles lowerDoubles(Floats v) { return _mm_cvtps_pd(v); }
    static Doubles upperDoubles(Floats v) { return _mm_cvtps_pd(_mm_movehl_ps(v, v)); }
    static HalfInts lowerInts(Ints v) { return v; }
    static HalfInts upperInts(Ints v) { return _mm_unpackhi_epi64(v, v); }
    static Ints joinInts(HalfInts lower, HalfInts upper) { return _mm_unpacklo_epi64(lower, upper); }

    static void storePositions(std::int32_t* records, Ints x, Ints y) { storeFourPositions(records, x, y); }

    // Unsigned comparisons by signed ones with the sign bit flipped; a row
    // above the top edge is a large unsigned one.
    static ScreenLanes screenLanes(Ints x, Ints y) {
        const __m128i flip = _mm_set1_epi32(INT32_MIN);
        const __m128i outColumns =
            _mm_cmpgt_epi32(_mm_xor_si128(x, flip), _mm_set1_epi32((screenWidth - 1) ^ INT32_MIN));
        const __m128i outRows = _mm_cmpgt_epi32(_mm_xor_si128(y, flip), _mm_set1_epi32((screenHeight - 1) ^ INT32_MIN));
        const __m128i below = _mm_cmpgt_epi32(y, _mm_set1_epi32(screenHeight - 1));
        return {laneBits(_mm_or_si128(outColumns, outRows)) ^ allLanes, laneBits(_mm_or_si128(outColumns, below))};
    }
    static Ints pageOffsets(Ints x, Ints y) {
        return _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(y, 9), _mm_slli_epi32(y, 7)), x);
    }
    // Every lane written, the count moved on only past the shown ones: no
    // branch on a choice that follows no pattern.
    static void appendShown(DrawList& list, int& shownCount, unsigned shown, Ints offsets, int first) {
        alignas(16) std::uint32_t laneOffsets[width];
        _mm_store_si128(reinterpret_cast<__m128i*>(laneOffsets), offsets);
        for (int j = 0; j < width; ++j) {
            list.offsets[shownCount] = laneOffsets[j];
            list.colors[shownCount] = launches.color[first + j];
            shownCount += static_cast<int>(shown >> j & 1u);
        }
    }

    static unsigned laneBits(__m128i mask) { return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(mask))); }
};

}  // namespace

int movePass(float t) { return movePassOver<Lanes>(t); }

}  // namespace motion::sse2
