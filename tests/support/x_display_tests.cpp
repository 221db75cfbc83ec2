// The private X server takes the screen it is asked for, and the client
// reads a window's pixels at its depth: the e2e cases at other depths and
// sizes stand on them.
#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool, Status) would clash with it.
#include "x_display.h"

namespace {

using namespace support;

TEST(TestSupport, XServerHasTheScreenItIsAskedFor) {
    if (!onPath("Xvfb")) {
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    }
    for (const XScreen& screen :
         {XScreen{}, XScreen{800, 600, 16}, XScreen{3840, 2160, 30}, XScreen{640, 480, 24, true, false}}) {
        SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x" +
                     std::to_string(screen.depth));
        XServer server(screen);
        XClient client(server.name());
        EXPECT_EQ(client.screenWidth(), screen.width);
        EXPECT_EQ(client.screenHeight(), screen.height);
        EXPECT_EQ(client.screenDepth(), screen.depth);
        EXPECT_EQ(server.screen().depth, screen.depth);
        EXPECT_EQ(client.hasExtension("RENDER"), screen.render);
    }
}

// A window filled with one pixel value reads back as that value at every
// depth, with the masks of the screen's channels.
TEST(TestSupport, PictureHoldsThePixelsAndChannelsOfEveryDepth) {
    if (!onPath("Xvfb")) {
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    }
    struct Depth {
        int depth;
        std::uint32_t red, green, blue, pixel;
    };
    for (const Depth& d : {Depth{16, 0xF800, 0x07E0, 0x001F, 0xA5C3}, Depth{24, 0xFF0000, 0x00FF00, 0x0000FF, 0x12AB34},
                           Depth{30, 0x3FF00000, 0x000FFC00, 0x000003FF, 0x2345678F}}) {
        SCOPED_TRACE("depth " + std::to_string(d.depth));
        XServer server(XScreen{320, 240, d.depth});
        XClient client(server.name());
        // A window of its own, from a connection of the test's.
        Display* const x = XOpenDisplay(server.name().c_str());
        ASSERT_NE(x, nullptr);
        const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 16, 8, 0, 0, d.pixel);
        XMapWindow(x, window);
        XSync(x, False);
        std::optional<Picture> picture;
        pollUntil(
            [&] {
                picture = client.pictureOf(window, 16, 8);
                return picture && !picture->pixels.empty() && picture->pixels[0] == d.pixel;
            },
            5s);
        ASSERT_TRUE(picture.has_value()) << "the window could not be read";
        EXPECT_EQ(picture->width, 16);
        EXPECT_EQ(picture->pixels, std::vector<std::uint32_t>(16 * 8, d.pixel));
        EXPECT_EQ(picture->redMask, d.red);
        EXPECT_EQ(picture->greenMask, d.green);
        EXPECT_EQ(picture->blueMask, d.blue);
        XCloseDisplay(x);
    }
}

}  // namespace
