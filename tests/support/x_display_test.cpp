// The private X server takes the screen it is asked for: the e2e cases at
// other depths and sizes stand on it.
#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool, Status) would clash with it.
#include "x_display.h"

namespace {

using namespace support;

TEST(TestSupport, XServerHasTheScreenItIsAskedFor) {
    if (!onPath("Xvfb")) {
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    }
    for (const XScreen& screen : {XScreen{}, XScreen{800, 600, 16}, XScreen{3840, 2160, 30}}) {
        SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x" +
                     std::to_string(screen.depth));
        XServer server(screen);
        XClient client(server.name());
        EXPECT_EQ(client.screenWidth(), screen.width);
        EXPECT_EQ(client.screenHeight(), screen.height);
        EXPECT_EQ(client.screenDepth(), screen.depth);
        EXPECT_EQ(server.screen().depth, screen.depth);
    }
}

}  // namespace
