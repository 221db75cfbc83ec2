// The motion pass's choice of level at run time: the widest level this
// machine has, or a narrower one when told, and the level's pass behind
// moveParticlesFast. The levels themselves are in fast_motion_sse2.cpp,
// fast_motion_avx2.cpp and fast_motion_avx512.cpp.
#include "fast_motion.h"
#include "fast_motion_pass.h"

#include <vector>

namespace {

struct Level {
    FastMotionLevel level;
    int (*move)(float);
};

Level levelOf(FastMotionLevel wanted) {
    const FastMotionLevel widest = widestFastMotionLevel();
    const FastMotionLevel level = static_cast<int>(wanted) < static_cast<int>(widest) ? wanted : widest;
    switch (level) {
    case FastMotionLevel::avx512:
        return {level, motion::avx512::movePass};
    case FastMotionLevel::avx2:
        return {level, motion::avx2::movePass};
    default:
        return {FastMotionLevel::sse2, motion::sse2::movePass};
    }
}

Level& current() {
    static Level level = levelOf(FastMotionLevel::avx512);
    return level;
}

}  // namespace

int moveParticlesFast(float t) { return current().move(t); }

FastMotionLevel widestFastMotionLevel() {
    __builtin_cpu_init();
    // The features each level's file is built for (paged/CMakeLists.txt),
    // one by one: clang knows no name for the AVX2 level as a whole.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("popcnt")) {
        return FastMotionLevel::avx512;
    }
    if (__builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
        __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("popcnt") &&
        __builtin_cpu_supports("sse3") && __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1") &&
        __builtin_cpu_supports("sse4.2")) {
        return FastMotionLevel::avx2;
    }
    return FastMotionLevel::sse2;
}

std::vector<FastMotionLevel> fastMotionLevelsOfThisMachine() {
    std::vector<FastMotionLevel> levels;
    for (FastMotionLevel level : {FastMotionLevel::sse2, FastMotionLevel::avx2, FastMotionLevel::avx512}) {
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
        return "sse2";
    }
}
