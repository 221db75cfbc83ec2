// The motion pass at the AVX2 level: eight slots to a group, four doubles to
// a vector in the double tier, the shown notes packed through a table of
// lane orders. Built for the features that widestFastMotionLevel tests for
// this level (paged/CMakeLists.txt).
#include "fast_motion_tiers.h"

namespace motion::avx2 {
namespace {

// The shown lanes of a group packed to the front of a vector: for every mask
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

struct Lanes {
    static constexpr int width = 8;
    static constexpr unsigned allLanes = 0xffu;
    using Floats = __m256;
    using Ints = __m256i;
    using FloatMask = __m256;
    using Doubles = __m256d;
    using HalfInts = __m128i;
    using DoubleMask = __m256d;

    static Floats loadFloats(const float* p) { return _mm256_load_ps(p); }
    static Ints loadInts(const std::int32_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
    static Doubles loadDoubles(const double* p) { return _mm256_load_pd(p); }
    static Floats floats(float v) { return _mm256_set1_ps(v); }
    static Ints ints(std::int32_t v) { return _mm256_set1_epi32(v); }
    static Doubles doubles(double v) { return _mm256_set1_pd(v); }

    static Floats add(Floats a, Floats b) { return _mm256_add_ps(a, b); }
    static Floats sub(Floats a, Floats b) { return _mm256_sub_ps(a, b); }
    static Floats mul(Floats a, Floats b) { return _mm256_mul_ps(a, b); }
    static Floats magnitude(Floats v) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v); }
    static Floats nearest(Floats v) { return _mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
    static Floats down(Floats v, Floats) { return _mm256_round_ps(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
    static FloatMask above(Floats a, Floats b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
    static unsigned trustBits(FloatMask a, FloatMask b) {
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_and_ps(a, b)));
    }
    static Ints truncate(Floats v) { return _mm256_cvttps_epi32(v); }

    static Ints add(Ints a, Ints b) { return _mm256_add_epi32(a, b); }
    static Ints sub(Ints a, Ints b) { return _mm256_sub_epi32(a, b); }

    static Doubles add(Doubles a, Doubles b) { return _mm256_add_pd(a, b); }
    static Doubles sub(Doubles a, Doubles b) { return _mm256_sub_pd(a, b); }
    static Doubles mul(Doubles a, Doubles b) { return _mm256_mul_pd(a, b); }
    static Doubles magnitude(Doubles v) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v); }
    static Doubles nearest(Doubles v) { return _mm256_round_pd(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
    static Doubles down(Doubles v, Doubles) { return _mm256_round_pd(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
    static DoubleMask atLeast(Doubles a, Doubles b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
    static unsigned trustBits(DoubleMask a, DoubleMask b) {
        return static_cast<unsigned>(_mm256_movemask_pd(_mm256_and_pd(a, b)));
    }
    static Doubles toDoubles(HalfInts v) { return _mm256_cvtepi32_pd(v); }
    static Doubles min(Doubles a, Doubles b) { return _mm256_min_pd(a, b); }
    static Doubles max(Doubles a, Doubles b) { return _mm256_max_pd(a, b); }
    static HalfInts truncate(Doubles v) { return _mm256_cvttpd_epi32(v); }

    static Doubles lowerDoubles(Floats v) { return _mm256_cvtps_pd(_mm256_castps256_ps128(v)); }
    static Doubles upperDoubles(Floats v) { return _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)); }
    static HalfInts lowerInts(Ints v) { return _mm256_castsi256_si128(v); }
    static HalfInts upperInts(Ints v) { return _mm256_extracti128_si256(v, 1); }
    static Ints joinInts(HalfInts lower, HalfInts upper) { return _mm256_set_m128i(upper, lower); }

    static void storePositions(std::int32_t* records, Ints x, Ints y) {
        storeFourPositions(records, _mm256_castsi256_si128(x), _mm256_castsi256_si128(y));
        storeFourPositions(records + 32, _mm256_extracti128_si256(x, 1), _mm256_extracti128_si256(y, 1));
    }

    // A row above the top edge is a large unsigned one.
    static ScreenLanes screenLanes(Ints x, Ints y) {
        const __m256i lastRow = _mm256_set1_epi32(screenHeight - 1);
        const __m256i inColumns = _mm256_cmpeq_epi32(_mm256_min_epu32(x, _mm256_set1_epi32(screenWidth - 1)), x);
        const __m256i inRows = _mm256_cmpeq_epi32(_mm256_min_epu32(y, lastRow), y);
        return {laneBits(_mm256_and_si256(inColumns, inRows)),
                (laneBits(inColumns) ^ allLanes) | laneBits(_mm256_cmpgt_epi32(y, lastRow))};
    }
    static Ints pageOffsets(Ints x, Ints y) {
        return _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(y, 9), _mm256_slli_epi32(y, 7)), x);
    }
    // The shown lanes packed to the front of a vector, stored whole at the
    // end of the list.
    static void appendShown(DrawList& list, int& shownCount, unsigned shown, Ints offsets, int first) {
        const __m256i colors = _mm256_load_si256(reinterpret_cast<const __m256i*>(launches.color + first));
        const __m256i pick =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(shownPicks.lanes + shown)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(list.offsets + shownCount),
                            _mm256_permutevar8x32_epi32(offsets, pick));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(list.colors + shownCount),
                            _mm256_permutevar8x32_epi32(colors, pick));
        shownCount += _mm_popcnt_u32(shown);
    }

    static unsigned laneBits(__m256i mask) {
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(mask)));
    }
};

}  // namespace

int movePass(float t) { return movePassOver<Lanes>(t); }

}  // namespace motion::avx2
