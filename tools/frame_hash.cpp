// FNV-1a of a page. The bytes are taken from the pixel values themselves, so
// the result does not depend on the machine's byte order.
#include "frame_hash.h"

#include <cstdio>

namespace capture {

std::uint64_t hashPixels(const PackedColor* pixels, std::size_t count) {
    std::uint64_t hash = fnvOffsetBasis;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t word = pixels[i];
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
