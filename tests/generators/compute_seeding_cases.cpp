// Computes the expected seedings of the tests' tables (tests/paged/
// rule_*_cases.cpp, tests/plotted/seeding_tests.cpp) from the seeding
// formulas alone, in long double with the x87 unit's default extended
// precision and rounding to nearest even, and prints them as the tables'
// rows. Written apart from the engines: it shares no code or header with
// them, and check_seeding_cases.sh compares its rows with the tables.
//   compute_seeding_cases a|b|c|plot
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The generator the programs emulate: x = x * 214013 + 2531011 from 1,
// giving bits 16..30 of x; a draw is that value times 2^-15.
struct Generator {
    std::uint32_t state = 1;
    double draw() {
        state = state * 214013u + 2531011u;
        return static_cast<double>((state >> 16) & 0x7fffu) / 32768.0;
    }
};

std::uint32_t bits(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

float fromBits(std::uint32_t b) {
    float v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

long double wide(double v) { return v; }

// 255 times a single fraction, to the nearest integer with ties to even.
std::uint32_t channel(float fraction) { return static_cast<std::uint32_t>(nearbyintl(255.0L * fraction)); }

// The phase after one step, starting again at 0 where the step is lost.
float advanced(float phase, double step) {
    const float next = static_cast<float>(wide(step) + phase);
    return next == phase ? 0.0f : next;
}

// --- the paged rules ---

const long double roundedPi = wide(3.141592654);  // P: pi rounded to nine decimals
const long double halfRoundedPi = wide(1.570796327);
const long double twiceRoundedPi = wide(6.283185308);
const long double angleBase = wide(0.7846018365000003);
constexpr double pagedStep = 0.00001;

struct Seeding {
    long offsetX;
    long offsetY;  // meaningless where the rule writes none
    float speed;
    float angle;
    std::uint32_t color;
};

Seeding seedPaged(char rule, float phase, Generator& generator) {
    const long double s = phase;
    const float red = static_cast<float>(cosl(s) * 0.5L + 0.5L);
    const float green = static_cast<float>(cosl(1.25L * s) * 0.5L + 0.5L);
    const float blue = static_cast<float>(cosl(1.5L * s) * 0.5L + 0.5L);
    Seeding out{};
    if (rule == 'c') {
        out.offsetX = static_cast<long>(floorl(cosl(s) * 100.0L));
        out.speed = static_cast<float>(sinl(s) * 80.0L);
        const double term = static_cast<double>(cosl(s) * roundedPi);
        out.angle = static_cast<float>(wide(generator.draw()) * twiceRoundedPi + term);
    } else {
        out.offsetX = static_cast<long>(floorl(cosl(roundedPi * s) * 320.0L));
        out.offsetY = static_cast<long>(floorl(sinl(s) * 240.0L));
        if (rule == 'a') {
            out.speed = static_cast<float>(sinl(s) * 80.0L + 41.0L);
            const double term = static_cast<double>(cosl(s * s) * roundedPi);
            out.angle = static_cast<float>(wide(generator.draw()) + term);
        } else {
            out.speed = static_cast<float>(sinl(s) * 40.0L + 40.0L);
            out.angle = static_cast<float>(wide(generator.draw()) * halfRoundedPi + angleBase);
        }
    }
    out.color = (channel(red) << 16) | (channel(green) << 8) | channel(blue);
    return out;
}

std::string pagedValues(char rule, const Seeding& v) {
    char text[120];
    const std::string offsetY = rule == 'c' ? "notWritten" : std::to_string(v.offsetY);
    std::snprintf(text, sizeof text, "{%ld, %s, 0x%08x, 0x%08x, 0x%06x}", v.offsetX, offsetY.c_str(), bits(v.speed),
                  bits(v.angle), v.color);
    return text;
}

void printPaged(char rule) {
    const int sequence[] = {1, 2, 3, 5908, 100000};
    Generator generator;
    float phase = 0.0f;
    int firstOther = 0;
    std::printf("// sequence\n");
    for (int n = 1; n <= 100000; ++n) {
        const Seeding v = seedPaged(rule, phase, generator);
        phase = advanced(phase, pagedStep);
        if (firstOther == 0 && v.color != 0xffffff) {
            firstOther = n;
        }
        for (const int wanted : sequence) {
            if (n == wanted) {
                std::printf("{%d, %s},\n", n, pagedValues(rule, v).c_str());
            }
        }
    }
    std::printf("// first seeding of another colour than white: %d\n", firstOther);
    std::printf("// phases, each with the generator's first draw\n");
    const std::uint32_t phases[] = {0x40492b29, 0x4049a60b, 0x3c45fa68, 0x41200000, 0x41a00000, 0x4096cbe4,
                                    0x437fffff, 0x43800000, 0x437ce5f1, 0x3fc992ed, 0x3fcbe0cf, 0x3fc55973};
    for (const std::uint32_t phaseBits : phases) {
        Generator fresh;
        const Seeding v = seedPaged(rule, fromBits(phaseBits), fresh);
        std::printf("{0x%08x, %s, 0x%08x},\n", phaseBits, pagedValues(rule, v).c_str(),
                    bits(advanced(fromBits(phaseBits), pagedStep)));
    }
}

// --- the plotted fountain ---

void printPlotted() {
    Generator generator;
    float phase = 0.0f;
    int firstOther = 0;
    for (int n = 1; n <= 10000; ++n) {
        const long double s = phase;
        const float red = static_cast<float>(cosl(s) * wide(0.5) + wide(0.5));
        const float green = static_cast<float>(cosl(wide(1.5) * s) * wide(0.5) + wide(0.5));
        const float blue = static_cast<float>(cosl(3.0L * s) * wide(0.5) + wide(0.5));
        const float offsetX = static_cast<float>(sinl(4.0L * s) * 200.0L);
        const float speed = static_cast<float>(wide(generator.draw()) * wide(50.0) + wide(40.0));
        const float angle =
            static_cast<float>(wide(generator.draw()) * wide(0.3490658504444444) + wide(1.395467074777778));
        const std::uint32_t color = (channel(red) << 16) | (channel(green) << 8) | channel(blue);
        phase = advanced(phase, 0.0001);
        if (firstOther == 0 && color != 0xffffff) {
            firstOther = n;
        }
        if (n == 2 || n == 297 || n == 10000) {
            std::printf("{%d, 0x%08x, 0x%08x, 0x%08x, 0x%06x},\n", n, bits(offsetX), bits(speed), bits(angle), color);
        }
    }
    std::printf("// first seeding of another colour than white: %d\n", firstOther);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc == 2 ? argv[1] : "";
    if (what == "a" || what == "b" || what == "c") {
        printPaged(what[0]);
    } else if (what == "plot") {
        printPlotted();
    } else {
        std::fprintf(stderr, "usage: compute_seeding_cases a|b|c|plot\n");
        return 2;
    }
    return 0;
}
