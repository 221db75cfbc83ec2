// The real platform's ending, one probe process per test with its window on a
// private Xvfb server: the end of the program in the middle of a locked pass, the
// end before any screen, and Ctrl+C before the window opens. What a user
// meets of the same (no display, signals, the close request, the window or
// the display lost) the end-to-end suite tests on the real programs.
#include <gtest/gtest.h>

#include <optional>
#include <string>

// After gtest: Xlib's macros (None, Bool, Status) would clash with it.
#include "child.h"
#include "x_display.h"

namespace {

using namespace support;

const std::string probe = PLATFORM_PROBE;

class RealProcess : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onPath("Xvfb")) {
            GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
        }
        server.emplace();
    }

    // The probe on the test's own server, whatever display the test runs in.
    EnvChanges privateDisplay() const {
        EnvChanges env = cleanEnvironment();
        env["DISPLAY"] = server->name();
        return env;
    }

    std::optional<XServer> server;
};

TEST_F(RealProcess, EndingInsideALockedPassExitsCleanly) {
    Child child(probe, {probe, "locked-end"}, privateDisplay());
    EXPECT_EQ(child.readLine(20s), "open");
    EXPECT_EQ(child.waitFor(20s), exitedWith(0)) << child.stderrText();
    EXPECT_EQ(child.stderrText(), "");
}

TEST_F(RealProcess, EndingWithoutAScreenGivesTheStatus) {
    Child child(probe, {probe, "no-screen"}, privateDisplay());
    EXPECT_EQ(child.waitFor(20s), exitedWith(5)) << child.stderrText();
}

// Seeding runs before the window opens; a Ctrl+C then is not lost, it is the
// first pending key once the window is there.
TEST_F(RealProcess, InterruptBeforeTheWindowOpensIsACloseRequestToo) {
    Child child(probe, {probe, "early-interrupt", "Close"}, privateDisplay());
    ASSERT_EQ(child.readLine(20s), "open");
    EXPECT_EQ(child.readLine(20s), "Close");
    EXPECT_EQ(child.waitFor(20s), exitedWith(0)) << child.stderrText();
}

}  // namespace
