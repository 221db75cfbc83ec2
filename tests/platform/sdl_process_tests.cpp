// The SDL platform's ending, one probe process per test under SDL's dummy
// video driver: the end of the program in the middle of a locked pass, the
// end before any screen, and Ctrl+C before the window opens. What a user
// meets of the same (no display, signals, the close request, the window or
// the display lost) the end-to-end suite tests on the real programs.
#include "child.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace support;

const std::string probe = SDL_PROBE;

// The probe under the dummy driver, whatever display the test runs in.
EnvChanges dummyVideo() {
    EnvChanges env = cleanEnvironment();
    env["SDL_VIDEODRIVER"] = "dummy";
    return env;
}

TEST(SdlProcess, EndingInsideALockedPassExitsCleanly) {
    Child child(probe, {probe, "locked-end"}, dummyVideo());
    EXPECT_EQ(child.readLine(20s), "open");
    EXPECT_EQ(child.waitFor(20s), exitedWith(0)) << child.stderrText();
    EXPECT_EQ(child.stderrText(), "");
}

TEST(SdlProcess, EndingWithoutAScreenGivesTheStatus) {
    Child child(probe, {probe, "no-screen"}, dummyVideo());
    EXPECT_EQ(child.waitFor(20s), exitedWith(5)) << child.stderrText();
}

// Seeding runs before the window opens; a Ctrl+C then is not lost, it is the
// first pending key once the window is there.
TEST(SdlProcess, InterruptBeforeTheWindowOpensIsACloseRequestToo) {
    Child child(probe, {probe, "early-interrupt", "Close"}, dummyVideo());
    ASSERT_EQ(child.readLine(20s), "open");
    EXPECT_EQ(child.readLine(20s), "Close");
    EXPECT_EQ(child.waitFor(20s), exitedWith(0)) << child.stderrText();
}

}  // namespace
