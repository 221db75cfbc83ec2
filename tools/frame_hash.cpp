// FNV-1a of a page. The bytes are taken from the pixel values themselves, so
// the result does not depend on the machine's byte order.
//
// A frame's page is mostly black, and a zero byte leaves the XOR step alone,
// so a run of n zero pixels only multiplies the hash by prime^(4n) (modulo
// 2^64): one multiplication from a table instead of 4n. The result is the
// byte-by-byte FNV-1a exactly.
#include "frame_hash.h"

#include <cstdio>

namespace capture {

namespace {

constexpr std::size_t longestRun = 1024;  // longer runs of zero pixels take several steps

struct ZeroRunFactors {
    std::uint64_t factor[longestRun + 1];  // prime^(4n) for a run of n zero pixels
};

constexpr ZeroRunFactors makeZeroRunFactors() {
    ZeroRunFactors f{};
    const std::uint64_t perPixel = fnvPrime * fnvPrime * fnvPrime * fnvPrime;
    f.factor[0] = 1;
    for (std::size_t n = 1; n <= longestRun; ++n) {
        f.factor[n] = f.factor[n - 1] * perPixel;
    }
    return f;
}

constexpr ZeroRunFactors zeroRuns = makeZeroRunFactors();

}  // namespace

std::uint64_t hashPixels(const PackedColor* pixels, std::size_t count) {
    std::uint64_t hash = fnvOffsetBasis;
    std::size_t i = 0;
    while (i < count) {
        if (pixels[i] == 0) {
            std::size_t run = 1;
            while (run < longestRun && i + run < count && pixels[i + run] == 0) {
                ++run;
            }
            hash *= zeroRuns.factor[run];
            i += run;
            continue;
        }
        const std::uint32_t word = pixels[i++];
        for (int shift = 0; shift < 32; shift += 8) {
            hash ^= (word >> shift) & 0xFFu;
            hash *= fnvPrime;
        }
    }
    return hash;
}

std::uint64_t hashPage(const PackedColor* page) {
    return hashPixels(page, static_cast<std::size_t>(screenWidth) * screenHeight);
}

std::string hashText(std::uint64_t hash) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

}  // namespace capture
