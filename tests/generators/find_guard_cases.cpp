// Finds launches on which a plain double-precision motion floors a
// coordinate otherwise than the extended one: the guard cases of the fast
// motion tests. Scans COUNT consecutive single angles upwards from FIRST;
// for each it tries the 121 single speeds around the one that puts the
// column (cosine) or the row (sine) of a launch at age 1 at TARGET pixels,
// and prints every launch whose floors differ, with whether the double
// result is an integer ("on") or lies beside one ("beside").
//   find_guard_cases column|row FIRST COUNT TARGET
// Written from the motion's formulas alone, not from the engine's code; only
// the gravity is the paged fountain's own constant.
#include "paged.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 5 || (std::strcmp(argv[1], "column") != 0 && std::strcmp(argv[1], "row") != 0)) {
        std::fprintf(stderr, "usage: find_guard_cases column|row FIRST COUNT TARGET\n");
        return 2;
    }
    const bool row = std::strcmp(argv[1], "row") == 0;
    float angle = std::strtof(argv[2], nullptr);
    const long count = std::atol(argv[3]);
    const long double target = std::strtold(argv[4], nullptr);
    const long double fall = halfGravity;  // at age 1
    for (long k = 0; k < count; ++k) {
        angle = std::nextafter(angle, 100.0f);
        const long double c = cosl(angle);
        const long double s = sinl(angle);
        // The double copies, as a pass would keep them.
        const double cD = static_cast<double>(c);
        const double sD = static_cast<double>(s);
        float speed = static_cast<float>(row ? (target + fall) / s : target / c);
        for (int step = 0; step < 60; ++step) {
            speed = std::nextafter(speed, -INFINITY);
        }
        for (int step = 0; step <= 120; ++step, speed = std::nextafter(speed, INFINITY)) {
            const long double reach = speed;
            const long double extended = row ? s * reach - fall : c * reach;
            const double plain = row ? sD * static_cast<double>(speed) - halfGravity : cD * static_cast<double>(speed);
            if (floorl(extended) != static_cast<long double>(std::floor(plain))) {
                std::printf("%s angle %a speed %a: double %.17g %s, extended %.21Lg\n", argv[1], angle, speed, plain,
                            plain == std::rint(plain) ? "on" : "beside", extended);
            }
        }
    }
    return 0;
}
