// The SDL platform as a user meets it, one probe process per test: no display,
// the end of the program in the middle of a locked pass, Ctrl+C, and a real
// window under a private X server (title, size, place, picture, keys, the
// close request, and the window or the connection lost from outside).
#include "sdl_child.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;
using sdltest::Child;
using sdltest::XServer;

const std::string probe = sdltest::besideThisTest("sdl_probe");

// Sanitizer options for the probe (suppressions of faults inside the
// libraries themselves), set by the build for the sanitized builds.
std::vector<std::string> probeEnvironment(std::vector<std::string> extra) {
#ifdef SDL_PROBE_ENVIRONMENT
    for (const char* entry : {SDL_PROBE_ENVIRONMENT}) {
        extra.push_back(entry);
    }
#endif
    return extra;
}

// A copy of the probe named like a program file with an extension.
std::string probeCopy(const std::string& fileName) {
    const std::string path = ::testing::TempDir() + fileName;
    std::ifstream in(probe, std::ios::binary);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    out.close();
    chmod(path.c_str(), 0755);
    return path;
}

TEST(SdlProcess, NoDisplayEndsWithStatusOneAndSaysWhy) {
    struct Case {
        std::vector<std::string> set;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {{}, "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"},
        {{"DISPLAY=:59999"}, "cannot connect to the display \":59999\""},
    };
    const std::string path = probeCopy("fountain_probe.bin");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        Child child({path, "keys", "q"}, probeEnvironment(c.set),
                    {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER"});
        EXPECT_EQ(child.wait(20s), 1);
        EXPECT_EQ(child.errorText(), "fountain_probe: cannot open a window: " + c.cause + "\n");
        EXPECT_EQ(child.readLine(0ms), std::nullopt) << "no frame may run";
    }
    unlink(path.c_str());
}

TEST(SdlProcess, EndingInsideALockedPassExitsCleanly) {
    Child child({probe, "locked-end"}, probeEnvironment({"SDL_VIDEODRIVER=dummy"}));
    EXPECT_EQ(child.readLine(20s), "open");
    EXPECT_EQ(child.wait(20s), 0) << child.errorText();
    EXPECT_EQ(child.errorText(), "");
}

TEST(SdlProcess, EndingWithoutAScreenGivesTheStatus) {
    Child child({probe, "no-screen"}, probeEnvironment({"SDL_VIDEODRIVER=dummy"}));
    EXPECT_EQ(child.wait(20s), 5) << child.errorText();
}

TEST(SdlProcess, InterruptFromTheTerminalIsACloseRequest) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        Child child({probe, "keys", "Close"}, probeEnvironment({"SDL_VIDEODRIVER=dummy"}));
        ASSERT_EQ(child.readLine(20s), "open");
        kill(child.pid(), signal);
        EXPECT_EQ(child.readLine(20s), "Close");
        EXPECT_EQ(child.wait(20s), 0) << child.errorText();
    }
}

TEST(SdlProcess, InterruptBeforeTheWindowOpensIsACloseRequestToo) {
    Child child({probe, "early-interrupt", "Close"}, probeEnvironment({"SDL_VIDEODRIVER=dummy"}));
    ASSERT_EQ(child.readLine(20s), "open");
    EXPECT_EQ(child.readLine(20s), "Close");
    EXPECT_EQ(child.wait(20s), 0) << child.errorText();
}

// A probe's window on a private X server, seen through a connection of the
// test's own.
class SdlWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sdltest::onPath("Xvfb") || !sdltest::onPath("xdotool")) {
            GTEST_SKIP() << "Xvfb or xdotool is not installed";
        }
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        connection = XOpenDisplay(server.display().c_str());
        ASSERT_NE(connection, nullptr);
    }

    void TearDown() override {
        if (connection != nullptr) {
            XCloseDisplay(connection);
        }
    }

    // Starts the probe and finds its window by the program's name.
    std::unique_ptr<Child> startProbe(const std::string& exitKey) {
        auto child = std::make_unique<Child>(std::vector<std::string>{probe, "keys", exitKey},
                                             probeEnvironment({"DISPLAY=" + server.display()}),
                                             std::vector<std::string>{"SDL_VIDEODRIVER", "WAYLAND_DISPLAY"});
        EXPECT_EQ(child->readLine(20s), "open") << child->errorText();
        window = findWindow("sdl_probe");
        EXPECT_NE(window, 0u);
        return child;
    }

    ::Window findWindow(const std::string& title) {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        ::Window found = 0;
        if (XQueryTree(connection, DefaultRootWindow(connection), &root, &parent, &children, &count) != 0) {
            for (unsigned i = 0; i < count && found == 0; ++i) {
                char* name = nullptr;
                if (XFetchName(connection, children[i], &name) != 0 && name != nullptr) {
                    found = title == name ? children[i] : 0;
                    XFree(name);
                }
            }
            XFree(children);
        }
        return found;
    }

    // Pixel (u, v) of the window as the server shows it, 0x00RRGGBB.
    unsigned long pixel(int u, int v) {
        XImage* image = XGetImage(connection, window, u, v, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) {
            return ~0ul;
        }
        const unsigned long value = XGetPixel(image, 0, 0) & 0xFFFFFFul;
        XDestroyImage(image);
        return value;
    }

    // Waits until every pixel of the window is black.
    bool showsBlack() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            XImage* image = XGetImage(connection, window, 0, 0, 640, 480, AllPlanes, ZPixmap);
            bool black = image != nullptr;
            for (int v = 0; black && v < 480; ++v) {
                for (int u = 0; black && u < 640; ++u) {
                    black = (XGetPixel(image, u, v) & 0xFFFFFFul) == 0;
                }
            }
            if (image != nullptr) {
                XDestroyImage(image);
            }
            if (black) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // Waits until the window shows `expected` at (u, v).
    bool shows(int u, int v, unsigned long expected) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (pixel(u, v) == expected) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // Sends a key press and release to the window. The probe may end on the
    // press, and then the release finds no window: `ends` says so.
    void typeKey(const std::string& key, bool ends = false) {
        Child xdotool({"xdotool", "key", "--window", std::to_string(window), key}, {"DISPLAY=" + server.display()});
        const int status = xdotool.wait(20s);
        if (!ends) {
            EXPECT_EQ(status, 0) << "key " << key << ": " << xdotool.errorText();
        }
    }

    // What the window manager sends when the close button is pressed.
    void requestClose() {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(connection, window, False, NoEventMask, &event);
        XFlush(connection);
    }

    XServer server;
    Display* connection = nullptr;
    ::Window window = 0;
};

TEST_F(SdlWindow, ShowsThePagesAndTakesKeysAndTheCloseRequest) {
    std::unique_ptr<Child> child = startProbe("q");
    ASSERT_NE(window, 0u) << "no window titled sdl_probe";

    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(connection, window, &attributes), 0);
    EXPECT_EQ(attributes.width, 640);
    EXPECT_EQ(attributes.height, 480);
    int x = 0, y = 0;
    ::Window unused = 0;
    XTranslateCoordinates(connection, window, DefaultRootWindow(connection), 0, 0, &x, &y, &unused);
    EXPECT_EQ(x, (1280 - 640) / 2) << "centred";
    EXPECT_EQ(y, (1024 - 480) / 2) << "centred";
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_NE(XGetWMNormalHints(connection, window, &hints, &supplied), 0);
    EXPECT_TRUE((hints.flags & PMinSize) != 0 && (hints.flags & PMaxSize) != 0);
    EXPECT_EQ(hints.min_width, 640);
    EXPECT_EQ(hints.max_width, 640);
    EXPECT_EQ(hints.min_height, 480);
    EXPECT_EQ(hints.max_height, 480);

    EXPECT_TRUE(showsBlack()) << "black before the first picture";

    typeKey("a");
    EXPECT_EQ(child->readLine(20s), "a");

    // Page 1 becomes visible: the whole page reaches the window.
    typeKey("p");
    EXPECT_EQ(child->readLine(20s), "p");
    EXPECT_TRUE(shows(0, 0, 0xFF0000));
    EXPECT_TRUE(shows(639, 0, 0x0000FF));
    EXPECT_TRUE(shows(5, 200, (200 << 8) | 0xFF0000));
    EXPECT_TRUE(shows(639, 479, (479 << 8) | 0x0000FF));

    // One plotted pixel on the visible page reaches the window through its
    // row mark.
    typeKey("d");
    EXPECT_EQ(child->readLine(20s), "d");
    EXPECT_TRUE(shows(10, 20, 0xFFFFFF));
    EXPECT_EQ(pixel(11, 20), (20ul << 8) | 0xFF0000);

    typeKey("Escape");
    EXPECT_EQ(child->readLine(20s), "\x1b");
    requestClose();
    EXPECT_EQ(child->readLine(20s), "Close");
    typeKey("q", true);
    EXPECT_EQ(child->readLine(20s), "q") << "the close request is queued once";
    EXPECT_EQ(child->wait(20s), 0) << child->errorText();
    EXPECT_EQ(child->errorText(), "");
}

TEST_F(SdlWindow, WindowDestroyedFromOutsideEndsTheProgram) {
    std::unique_ptr<Child> child = startProbe("Close");
    ASSERT_NE(window, 0u);
    XDestroyWindow(connection, window);
    XFlush(connection);
    EXPECT_EQ(child->readLine(20s), "Close");
    EXPECT_EQ(child->wait(20s), 0) << child->errorText();
    EXPECT_EQ(child->errorText(), "");
}

TEST_F(SdlWindow, LostConnectionEndsTheProgram) {
    std::unique_ptr<Child> child = startProbe("Close");
    ASSERT_NE(window, 0u);
    // The server drops the probe's connection, as when it goes away.
    XKillClient(connection, window);
    XFlush(connection);
    EXPECT_EQ(child->readLine(20s), "Close");
    EXPECT_EQ(child->wait(20s), 0) << child->errorText();
}

}  // namespace
