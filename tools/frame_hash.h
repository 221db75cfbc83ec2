// The fingerprint of a picture: 64-bit FNV-1a over its 640x480 pixels taken
// as 4-byte little-endian words, row by row from the top left.
#pragma once

#include "platform.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace capture {

inline constexpr std::uint64_t fnvOffsetBasis = 14695981039346656037ull;
inline constexpr std::uint64_t fnvPrime = 1099511628211ull;

// FNV-1a of `count` pixels, each fed as its four bytes, lowest first.
std::uint64_t hashPixels(const PackedColor* pixels, std::size_t count);

// FNV-1a of one whole 640x480 page.
std::uint64_t hashPage(const PackedColor* page);

// The hash as 16 lowercase hex digits.
std::string hashText(std::uint64_t hash);

}  // namespace capture
