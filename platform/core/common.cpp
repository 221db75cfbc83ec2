// The random generator and the numeric mode, shared by both platforms.
#include "common.h"
#include "platform.h"

#include <xmmintrin.h>

namespace platform {

std::uint32_t& randomState() {
    static std::uint32_t state = 1;
    return state;
}

int nextRandom() {
    std::uint32_t& state = randomState();
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFFu);
}

}  // namespace platform

double randomUnit() { return platform::nextRandom() * 0x1p-15; }

void setNumericMode() {
    // Precision control 11 (64-bit significand), rounding 00 (nearest),
    // all six exception masks set.
    const unsigned short controlWord = 0x037F;
    __asm__ volatile("fldcw %0" : : "m"(controlWord));
    // SSE: nearest, every exception masked, flags cleared.
    _mm_setcsr(0x1F80);
}
