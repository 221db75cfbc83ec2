// What every end-to-end suite knows of the programs under test: their files
// in this build, which engine each runs, the colours each can draw, and how
// a screen's pixel holds a colour's channels.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace e2e {

enum class Engine { paged, plotted };

struct Program {
    const char* name;  // file name, which is also the window's title
    const char* path;
    Engine engine;
};

inline void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

// The programs of this build, written out by CMake.
inline const Program programs[] = {
#include "e2e_programs.inc"
};

inline std::string programNameOf(const testing::TestParamInfo<Program>& info) { return info.param.name; }

// How a variant of a suite's cases shows: the words after the program's name
// in a failure message, and the suffix of the test's name.
struct VariantText {
    const char* wording;
    const char* suffix;
};

// The case of a suite that runs each program in a few variants (an ending,
// a driver, ...). The suite defines textOf(Variant) beside its variant type.
template <class Variant>
struct ProgramCase {
    Program program;
    Variant variant;
};

template <class Variant>
void PrintTo(const ProgramCase<Variant>& c, std::ostream* out) {
    *out << c.program.name << textOf(c.variant).wording;
}

template <class Variant>
std::string programCaseName(const testing::TestParamInfo<ProgramCase<Variant>>& info) {
    return std::string(info.param.program.name) + textOf(info.param.variant).suffix;
}

// The colours a program can draw. A particle's colour is a function of the
// seeding phase s alone: each channel is 255 * (cos(k s) * 0.5 + 0.5) rounded,
// with k = 1, 1.25, 1.5 in the paged fountain and k = 1, 1.5, 3 in the
// plotted one. Both curves are closed (periods 8 pi and 4 pi), so sampling one
// period finely enough that no channel moves by a fifth of a level between
// samples, and allowing one level either way per channel, holds every colour
// either program can ever draw and few others.
class Palette {
public:
    explicit Palette(Engine engine) : colours_(std::make_unique<std::bitset<1u << 24>>()) {
        const double green = engine == Engine::paged ? 1.25 : 1.5;
        const double blue = engine == Engine::paged ? 1.5 : 3.0;
        const double period = (engine == Engine::paged ? 8.0 : 4.0) * M_PI;
        auto level = [](double c) { return static_cast<int>(std::nearbyint(255.0 * (c * 0.5 + 0.5))); };
        for (double s = 0.0; s <= period + 0.01; s += 0.001) {
            const int r = level(std::cos(s)), g = level(std::cos(green * s)), b = level(std::cos(blue * s));
            for (int dr = -1; dr <= 1; ++dr)
                for (int dg = -1; dg <= 1; ++dg)
                    for (int db = -1; db <= 1; ++db) {
                        const int rr = r + dr, gg = g + dg, bb = b + db;
                        if (rr < 0 || rr > 255 || gg < 0 || gg > 255 || bb < 0 || bb > 255)
                            continue;
                        colours_->set(static_cast<size_t>(rr << 16 | gg << 8 | bb));
                    }
        }
    }
    bool holds(std::uint32_t colour) const { return colour <= 0xFFFFFFu && colours_->test(colour); }

private:
    std::unique_ptr<std::bitset<1u << 24>> colours_;
};

inline const Palette& paletteOf(Engine engine) {
    static const Palette paged(Engine::paged), plotted(Engine::plotted);
    return engine == Engine::paged ? paged : plotted;
}

// Where one channel lies in a pixel of the screen, and how many bits it has.
struct Channel {
    unsigned long mask;
    int shift() const { return std::countr_zero(mask); }
    int bits() const { return std::popcount(mask); }
    // The channel of `pixel` and an 8-bit channel of the page, compared at
    // the coarser of the two precisions.
    bool matches(unsigned long pixel, int eightBit) const {
        const unsigned long value = (pixel & mask) >> shift();
        return bits() >= 8 ? (value >> (bits() - 8)) == static_cast<unsigned long>(eightBit)
                           : value == static_cast<unsigned long>(eightBit >> (8 - bits()));
    }
};

}  // namespace e2e
