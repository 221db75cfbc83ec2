// The paged fountain's motion pass in double precision.
//
// referencePosition works in x87 extended precision, which no vector unit
// has. This pass computes the same quantities in single and double, several
// particles at a time, and proves for each particle that its two floors are
// those of the extended computation; a particle for which it cannot, gets
// its position from referencePosition itself. The result is the same bits,
// for every particle and every frame time.
//
// In short: where the double column or height lies farther from an integer
// than 2^-51 |pD| or 2^-49 (|u1| + |u2|), its floor is the extended one (proven
// below); columnBoundScale and rowBoundScale carry these bounds into both passes.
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
// If the distance from pD to its nearest integer exceeds eX, no integer lies
// between pD and pL and neither is one, so floor(pD) = floor(pL). That
// distance, |pD - rint(pD)|, is computed exactly: for |pD| >= 1/2 the two
// operands are within a factor of 2 of each other (Sterbenz), below that
// rint(pD) is 0. pD = 0 means r = 0 (no single angle has cosine 0), where
// pL is 0 as well.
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

#include <algorithm>
#include <cmath>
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

// Slot i by the extended path, the sine and cosine taken from the record: so
// rare (no slot in thousands of steady frames) that keeping them extended
// for every slot would cost far more than it saves.
void moveExtended(int i, float t) {
    Particle& p = particles[i];
    const ScreenPosition at = referencePosition(p, t);
    p.x = at.x;
    p.y = at.y;
}

// --- the portable pass: a compute pass over the launch cache that the
// compiler vectorises for the target it is inlined into, then a scalar pass
// of the stores and the notes for drawing ---

// Particles per compute pass: its results stay in the first-level cache
// until the store pass reads them.
constexpr int chunkLength = 512;

using ChunkCompute = void (*)(int first, int n, float now, std::int32_t* xs, std::int32_t* ys, std::int32_t* trusted);

[[gnu::always_inline]] inline void computeChunkBody(int first, int n, float now, std::int32_t* __restrict xs,
                                                    std::int32_t* __restrict ys, std::int32_t* __restrict trusted) {
    const double* __restrict cosines = launches.cosine + first;
    const double* __restrict sines = launches.sine + first;
    const float* __restrict births = launches.birth + first;
    const float* __restrict speeds = launches.speed + first;
    const std::int32_t* __restrict offsetsX = launches.offsetX + first;
    const std::int32_t* __restrict offsetsY = launches.offsetY + first;
    for (int j = 0; j < n; ++j) {
        const float age = now - births[j];
        const float reach = age * speeds[j];
        const double ageD = age;
        const double reachD = reach;

        const double across = cosines[j] * reachD;
        const bool columnTrusted =
            (std::fabs(across - std::rint(across)) > std::fabs(across) * columnBoundScale) | (across == 0.0);

        const double rise = sines[j] * reachD;
        const double fall = (ageD * ageD) * halfGravity;
        const double height = rise - fall;
        const bool rowTrusted =
            (std::fabs(height - std::rint(height)) > (std::fabs(rise) + std::fabs(fall)) * rowBoundScale) |
            ((rise == 0.0) & (fall == 0.0));

        const bool ok = columnTrusted & rowTrusted;
        double column = static_cast<double>(offsetsX[j] + 320) + std::floor(across);
        double row = 240.0 - (static_cast<double>(offsetsY[j]) + std::floor(height));
        // Untrusted values may be out of range or NaN; they are replaced by
        // the extended path, and must not reach the conversion.
        column = ok ? column : 0.0;
        row = ok ? row : 0.0;
        column = column < int32Low ? int32Low : (column > int32High ? int32High : column);
        row = row < int32Low ? int32Low : (row > int32High ? int32High : row);
        xs[j] = static_cast<std::int32_t>(column);
        ys[j] = static_cast<std::int32_t>(row);
        trusted[j] = ok ? 1 : 0;
    }
}

// The AVX2 level: the features of x86-64-v3 that both gcc and clang can test
// for at run time (widestFastMotionLevel tests each of them), and no other.
#define FAST_AVX2_FEATURES "avx,avx2,bmi,bmi2,fma,popcnt,sse3,ssse3,sse4.1,sse4.2"

__attribute__((target(FAST_AVX2_FEATURES))) void computeChunkAvx2(int first, int n, float t, std::int32_t* xs,
                                                                  std::int32_t* ys, std::int32_t* trusted) {
    computeChunkBody(first, n, t, xs, ys, trusted);
}

void computeChunkBaseline(int first, int n, float t, std::int32_t* xs, std::int32_t* ys, std::int32_t* trusted) {
    computeChunkBody(first, n, t, xs, ys, trusted);
}

int movePortable(float t, ChunkCompute compute) {
    alignas(64) std::int32_t xs[chunkLength];
    alignas(64) std::int32_t ys[chunkLength];
    alignas(64) std::int32_t trusted[chunkLength];
    int extended = 0;
    drawList.shownCount = 0;
    drawList.leftCount = 0;
    for (int first = 0; first < particleCount; first += chunkLength) {
        const int n = particleCount - first < chunkLength ? particleCount - first : chunkLength;
        compute(first, n, t, xs, ys, trusted);
        // The stores, the rare extended path and the notes for drawing come
        // in a pass of their own, which keeps them out of the loop that the
        // compiler vectorises.
        for (int j = 0; j < n; ++j) {
            if (trusted[j] != 0) {
                particles[first + j].x = xs[j];
                particles[first + j].y = ys[j];
            } else {
                moveExtended(first + j, t);
                ++extended;
            }
            noteForDrawing(first + j);
        }
    }
    return extended;
}

int moveBaseline(float t) { return movePortable(t, computeChunkBaseline); }
int moveAvx2(float t) { return movePortable(t, computeChunkAvx2); }

// --- the AVX-512 pass: sixteen slots at a time from the launch cache, x
// and y written into their records, the notes for drawing packed by vector
// compress ---

#define FAST_AVX512 __attribute__((target("avx512f,popcnt"), always_inline)) inline

// Integer and trust results of eight particles.
struct HalfResult {
    __m256i x;
    __m256i y;
    __mmask8 trusted;
};

FAST_AVX512 HalfResult moveHalf(__m512d age, __m512d reach, const double* cosines, const double* sines,
                                __m256i launchColumn, __m256i offsetY) {
    const __m512d zero = _mm512_setzero_pd();
    const __m512d across = _mm512_mul_pd(_mm512_loadu_pd(cosines), reach);
    const __m512d acrossNearest = _mm512_roundscale_pd(across, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m512d acrossFloor = _mm512_roundscale_pd(across, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m512d columnBound = _mm512_mul_pd(_mm512_abs_pd(across), _mm512_set1_pd(columnBoundScale));
    const __mmask8 columnTrusted =
        _mm512_cmp_pd_mask(_mm512_abs_pd(_mm512_sub_pd(across, acrossNearest)), columnBound, _CMP_GT_OQ) |
        _mm512_cmp_pd_mask(across, zero, _CMP_EQ_OQ);

    const __m512d rise = _mm512_mul_pd(_mm512_loadu_pd(sines), reach);
    const __m512d fall = _mm512_mul_pd(_mm512_mul_pd(age, age), _mm512_set1_pd(halfGravity));
    const __m512d height = _mm512_sub_pd(rise, fall);
    const __m512d heightNearest = _mm512_roundscale_pd(height, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m512d heightFloor = _mm512_roundscale_pd(height, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m512d rowBound =
        _mm512_mul_pd(_mm512_add_pd(_mm512_abs_pd(rise), _mm512_abs_pd(fall)), _mm512_set1_pd(rowBoundScale));
    const __mmask8 rowTrusted =
        _mm512_cmp_pd_mask(_mm512_abs_pd(_mm512_sub_pd(height, heightNearest)), rowBound, _CMP_GT_OQ) |
        (_mm512_cmp_pd_mask(rise, zero, _CMP_EQ_OQ) & _mm512_cmp_pd_mask(fall, zero, _CMP_EQ_OQ));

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
    list.shownCount = 0;
    list.leftCount = 0;

    int extended = 0;
    int first = 0;
    for (; first + 16 <= particleCount; first += 16) {
        std::int32_t* const records = reinterpret_cast<std::int32_t*>(particles + first);
        const __m512 birth = _mm512_load_ps(launches.birth + first);
        const __m512 speed = _mm512_load_ps(launches.speed + first);
        const __m512i launchColumn = _mm512_add_epi32(_mm512_load_si512(launches.offsetX + first), launchColumnBase);
        const __m512i offsetY = _mm512_load_si512(launches.offsetY + first);

        const __m512 age = _mm512_sub_ps(now, birth);
        const __m512 reach = _mm512_mul_ps(age, speed);

        const HalfResult lower = moveHalf(lowerDoubles(age), lowerDoubles(reach), launches.cosine + first,
                                          launches.sine + first, lowerInts(launchColumn), lowerInts(offsetY));
        const HalfResult upper = moveHalf(upperDoubles(age), upperDoubles(reach), launches.cosine + first + 8,
                                          launches.sine + first + 8, upperInts(launchColumn), upperInts(offsetY));
        const __m512i xs = _mm512_inserti64x4(_mm512_castsi256_si512(lower.x), upper.x, 1);
        const __m512i ys = _mm512_inserti64x4(_mm512_castsi256_si512(lower.y), upper.y, 1);
        for (int m = 0; m < 8; ++m) {
            const __m512i place = _mm512_add_epi32(placeXY, _mm512_set1_epi32(2 * m));
            _mm512_mask_storeu_epi32(records + 16 * m, xyFields, _mm512_permutex2var_epi32(xs, place, ys));
        }

        unsigned untrusted = static_cast<unsigned>(static_cast<__mmask16>(~(lower.trusted | (upper.trusted << 8))));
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
            _mm512_storeu_si512(list.offsets + list.shownCount, _mm512_maskz_compress_epi32(shown, offsets));
            _mm512_storeu_si512(list.colors + list.shownCount, _mm512_maskz_compress_epi32(shown, colors));
            list.shownCount += _mm_popcnt_u32(shown);
            for (unsigned gone = left; gone != 0; gone &= gone - 1) {
                list.leftSlots[list.leftCount++] = first + __builtin_ctz(gone);
            }
        } else {
            for (unsigned slow = untrusted; slow != 0; slow &= slow - 1) {
                moveExtended(first + __builtin_ctz(slow), t);
                ++extended;
            }
            for (int j = 0; j < 16; ++j) {
                noteForDrawing(first + j);
            }
        }
    }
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
    launches.cosine[i] = static_cast<double>(cosl(angle));
    launches.sine[i] = static_cast<double>(sinl(angle));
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
