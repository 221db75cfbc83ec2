// The generator behind randomUnit and the numeric mode.
#include "core_fixture.h"

#include <cstdint>

#include <xmmintrin.h>

namespace {

using CoreGenerator = FreshPlatform;

TEST_F(CoreGenerator, FirstValuesOfTheUnseededSequence) {
    for (const int expected : {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464}) {
        const double unit = randomUnit();
        EXPECT_EQ(unit * 32768.0, expected);
    }
}

TEST_F(CoreGenerator, EachDrawAdvancesTheStateByTheLinearCongruence) {
    for (const std::uint32_t start : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(start);
        memory::setRandomState(start);
        std::uint32_t state = start;
        for (int i = 0; i < 4; ++i) {
            state = static_cast<std::uint32_t>(state * 214013ull + 2531011ull);
            const double unit = randomUnit();
            EXPECT_EQ(unit, static_cast<double>((state >> 16) & 0x7FFFu) / 32768.0);
            EXPECT_GE(unit, 0.0);
            EXPECT_LT(unit, 1.0);
            EXPECT_EQ(memory::randomState(), state);
        }
    }
}

unsigned short x87ControlWord() {
    unsigned short word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

// Clears the pending x87 exception flags first, so that unmasking one does
// not raise it.
void setX87ControlWord(unsigned short word) { __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(word)); }

TEST(CoreNumericMode, SetsExtendedPrecisionRoundToNearestAndMasksEverything) {
    const unsigned short savedWord = x87ControlWord();
    const unsigned int savedCsr = _mm_getcsr();
    struct Start {
        unsigned short controlWord;
        unsigned int csr;
    };
    // Double precision rounding toward zero with some exceptions unmasked,
    // single precision rounding upward with all unmasked, and the mode
    // itself; SSE likewise away from nearest (toward zero with flush of
    // subnormals, upward unmasked).
    for (const Start start : {Start{0x0E72u, 0x7F80u | 0x8040u}, Start{0x0840u, 0x4000u}, Start{0x037Fu, 0x1F80u}}) {
        SCOPED_TRACE(start.controlWord);
        setX87ControlWord(start.controlWord);
        _mm_setcsr(start.csr);
        setNumericMode();
        const unsigned short word = x87ControlWord();
        const unsigned int csr = _mm_getcsr();
        setX87ControlWord(savedWord);
        _mm_setcsr(savedCsr);
        EXPECT_EQ(word, 0x037Fu);
        // Round to nearest, every exception masked, no flush of subnormals.
        EXPECT_EQ(csr & ~0x3Fu, 0x1F80u);
    }
}

}  // namespace
