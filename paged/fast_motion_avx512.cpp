// The motion pass at the AVX-512 level: sixteen slots to a group, eight
// doubles to a vector in the double tier, comparisons into mask registers,
// the positions placed by permutes and the shown notes packed by vector
// compress. Built for AVX-512F and popcnt (paged/CMakeLists.txt).
#include "fast_motion_tiers.h"

namespace motion::avx512 {
namespace {

struct Lanes {
    static constexpr int width = 16;
    static constexpr unsigned allLanes = 0xffffu;
    using Floats = __m512;
    using Ints = __m512i;
    using FloatMask = __mmask16;
    using Doubles = __m512d;
    using HalfInts = __m256i;
    using DoubleMask = __mmask8;

    static Floats loadFloats(const float* p) { return _mm512_load_ps(p); }
    static Ints loadInts(const std::int32_t* p) { return _mm512_load_si512(p); }
    static Doubles loadDoubles(const double* p) { return _mm512_load_pd(p); }
    static Floats floats(float v) { return _mm512_set1_ps(v); }
    static Ints ints(std::int32_t v) { return _mm512_set1_epi32(v); }
    static Doubles doubles(double v) { return _mm512_set1_pd(v); }

    static Floats add(Floats a, Floats b) { return _mm512_add_ps(a, b); }
    static Floats sub(Floats a, Floats b) { return _mm512_sub_ps(a, b); }
    static Floats mul(Floats a, Floats b) { return _mm512_mul_ps(a, b); }
    static Floats magnitude(Floats v) { return _mm512_abs_ps(v); }
    static Floats nearest(Floats v) { return _mm512_roundscale_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
    static Floats down(Floats v, Floats) { return _mm512_roundscale_ps(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
    static FloatMask above(Floats a, Floats b) { return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ); }
    static unsigned trustBits(FloatMask a, FloatMask b) { return static_cast<unsigned>(a & b); }
    static Ints truncate(Floats v) { return _mm512_cvttps_epi32(v); }

    static Ints add(Ints a, Ints b) { return _mm512_add_epi32(a, b); }
    static Ints sub(Ints a, Ints b) { return _mm512_sub_epi32(a, b); }

    static Doubles add(Doubles a, Doubles b) { return _mm512_add_pd(a, b); }
    static Doubles sub(Doubles a, Doubles b) { return _mm512_sub_pd(a, b); }
    static Doubles mul(Doubles a, Doubles b) { return _mm512_mul_pd(a, b); }
    static Doubles magnitude(Doubles v) { return _mm512_abs_pd(v); }
    static Doubles nearest(Doubles v) { return _mm512_roundscale_pd(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
    static Doubles down(Doubles v, Doubles) {
        return _mm512_roundscale_pd(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    }
    static DoubleMask atLeast(Doubles a, Doubles b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
    static unsigned trustBits(DoubleMask a, DoubleMask b) { return static_cast<unsigned>(a & b); }
    static Doubles toDoubles(HalfInts v) { return _mm512_cvtepi32_pd(v); }
    static Doubles min(Doubles a, Doubles b) { return _mm512_min_pd(a, b); }
    static Doubles max(Doubles a, Doubles b) { return _mm512_max_pd(a, b); }
    static HalfInts truncate(Doubles v) { return _mm512_cvttpd_epi32(v); }

    static Doubles lowerDoubles(Floats v) { return _mm512_cvtps_pd(_mm512_castps512_ps256(v)); }
    static Doubles upperDoubles(Floats v) {
        return _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1)));
    }
    static HalfInts lowerInts(Ints v) { return _mm512_castsi512_si256(v); }
    static HalfInts upperInts(Ints v) { return _mm512_extracti64x4_epi64(v, 1); }
    static Ints joinInts(HalfInts lower, HalfInts upper) {
        return _mm512_inserti64x4(_mm512_castsi256_si512(lower), upper, 1);
    }

    // x and y of records 2m and 2m + 1 into their places (fields 1 and 2 of
    // each record), from the sixteen x followed by the sixteen y.
    static void storePositions(std::int32_t* records, Ints x, Ints y) {
        const __m512i placeXY = _mm512_setr_epi32(0, 0, 16, 0, 0, 0, 0, 0, 0, 1, 17, 0, 0, 0, 0, 0);
        const __mmask16 xyFields = 0x0606;
        for (int m = 0; m < 8; ++m) {
            const __m512i place = _mm512_add_epi32(placeXY, _mm512_set1_epi32(2 * m));
            _mm512_mask_storeu_epi32(records + 16 * m, xyFields, _mm512_permutex2var_epi32(x, place, y));
        }
    }

    // A row above the top edge is a large unsigned one.
    static ScreenLanes screenLanes(Ints x, Ints y) {
        const __m512i lastRow = _mm512_set1_epi32(screenHeight - 1);
        const __mmask16 inColumns = _mm512_cmple_epu32_mask(x, _mm512_set1_epi32(screenWidth - 1));
        return {static_cast<unsigned>(inColumns & _mm512_cmple_epu32_mask(y, lastRow)),
                static_cast<unsigned>(static_cast<__mmask16>(~inColumns) | _mm512_cmpgt_epi32_mask(y, lastRow))};
    }
    static Ints pageOffsets(Ints x, Ints y) {
        return _mm512_add_epi32(_mm512_add_epi32(_mm512_slli_epi32(y, 9), _mm512_slli_epi32(y, 7)), x);
    }
    // The shown lanes packed to the front of a vector, stored whole at the
    // end of the list.
    static void appendShown(DrawList& list, int& shownCount, unsigned shown, Ints offsets, int first) {
        const __mmask16 lanes = static_cast<__mmask16>(shown);
        const __m512i colors = _mm512_load_si512(launches.color + first);
        _mm512_storeu_si512(list.offsets + shownCount, _mm512_maskz_compress_epi32(lanes, offsets));
        _mm512_storeu_si512(list.colors + shownCount, _mm512_maskz_compress_epi32(lanes, colors));
        shownCount += _mm_popcnt_u32(shown);
    }
};

}  // namespace

int movePass(float t) { return movePassOver<Lanes>(t); }

}  // namespace motion::avx512
