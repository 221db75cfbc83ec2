// What one seeding rule is expected to produce, from an independent
// computation at extended precision (tests/generators/compute_seeding_cases.cpp,
// whose rows the test SeedingCasesReproduce compares with the tables); each
// rule's table lives in its own source, and seeding_tests.cpp checks the
// linked rule against it.
#pragma once

#include <cstdint>
#include <span>

// Launch values of one seeding; offsetY notWritten means the rule leaves
// the field as it was.
struct SeedValues {
    std::int32_t offsetX;
    std::int32_t offsetY;
    std::uint32_t speedBits;
    std::uint32_t angleBits;
    std::uint32_t color;
};

inline constexpr std::int32_t notWritten = -100000;

// The n-th seeding of a run (counting from 1).
struct SequenceCase {
    int seeding;
    SeedValues values;
};

// One seeding from a given phase with the generator at its start state (so
// the draw is 41/32768), and the phase that follows.
struct PhaseCase {
    std::uint32_t phaseBits;
    SeedValues values;
    std::uint32_t nextPhaseBits;
};

struct RuleCases {
    std::span<const SequenceCase> sequence;
    std::span<const PhaseCase> phases;
    std::int32_t firstOffsetX;  // offsetX of the first seeding; no later one reaches it
    bool writesOffsetY;
};

extern const RuleCases ruleCases;
