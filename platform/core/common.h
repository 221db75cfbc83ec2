// Pieces of the platform that do not depend on the display: the generator's
// state and the numeric mode. Internal to platform/ (the in-memory platform
// offers tests and tools the generator's state through memory_platform.h).
#pragma once

#include <cstdint>

namespace platform {

// The generator's state: state = state * 214013 + 2531011 (mod 2^32), from 1.
std::uint32_t& randomState();

// The next raw value of the generator, 0..32767.
int nextRandom();

}  // namespace platform
