// The clock of the real platform: counted from the program's start, never
// decreasing.
#include "platform.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Seconds since this process started, from the kernel's own books; the start
// time is in clock ticks, so the result may be one tick too large.
double processAge() {
    std::ifstream uptimeFile("/proc/uptime");
    double uptime = 0.0;
    uptimeFile >> uptime;
    std::ifstream statFile("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    // Fields after the command name, which is in parentheses and may hold spaces.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i) {
        fields >> field;
    }
    const double startTicks = std::stod(field);  // field 22: starttime
    return uptime - startTicks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST(RealClock, CountsFromTheStartOfTheProgram) {
    const double reading = secondsNow();
    const double age = processAge();
    const double tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    EXPECT_GE(reading, 0.0);
    // Counted from boot, the reading would be the machine's uptime.
    EXPECT_LE(reading, age + 2 * tick) << "process age " << age;
}

TEST(RealClock, NeverDecreasesAndResolvesFinely) {
    const auto wallStart = std::chrono::steady_clock::now();
    const double first = secondsNow();
    double previous = first;
    int steps = 0;
    for (int i = 0; i < 200000; ++i) {
        const double now = secondsNow();
        ASSERT_GE(now, previous);
        steps += now > previous ? 1 : 0;
        previous = now;
    }
    // A high-resolution clock moves between most of these readings.
    EXPECT_GT(steps, 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double last = secondsNow();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    EXPECT_GE(last - first, 0.020);
    EXPECT_LE(last - first, wall);
}

}  // namespace
