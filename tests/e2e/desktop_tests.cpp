// What each program shows the desktop around its window, in a private Xvfb
// per case, bare or under a window manager: the window's icon (_NET_WM_ICON), which must be the program's
// own icon, the very picture its desktop entry names; and the screensaver,
// which must start as usual while the program runs in a window, stay off
// while it is full screen, and start again once it is back in a window.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

// After gtest: Xlib's macros (None, Bool, Status) would clash with it.
#include "child.h"
#include "e2e_programs.h"
#include "png_reader.h"
#include "x_display.h"

namespace e2e {
namespace {

using namespace support;

const std::string iconFolder = ICON_FOLDER;  // the build's icons, NxN/PROGRAM.png

constexpr auto windowTimeout = 20s;  // start to a mapped window
constexpr auto changeTimeout = 5s;   // a double-click to full screen and back
constexpr auto exitTimeout = 5s;
// The platform counts two presses as a double-click within half a second;
// a double-click waits this long after the one before.
constexpr auto pastDoubleClick = 700ms;
// The screen saver's timeout set for a case, and how long a saver that is
// due must take at most to come on (the server checks on a timer).
constexpr int saverSeconds = 1;
constexpr auto saverDue = 20s;
// Full screen, the saver stays off while the server counts this long
// without input: three of its timeouts.
constexpr unsigned long heldOffMs = 3000;

// A program on a bare X server, or under a window manager, which full screen
// asks for its full-screen state instead of covering the screen by hand.
enum class Desk { bare, windowManager };

VariantText textOf(Desk desk) {
    return desk == Desk::bare ? VariantText{"", ""} : VariantText{" under a window manager", "_WindowManager"};
}

using DesktopCase = ProgramCase<Desk>;

class Desktop : public testing::TestWithParam<DesktopCase> {
protected:
    void SetUp() override {
        if (!onPath("Xvfb")) {
            GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
        }
        if (GetParam().variant == Desk::windowManager && !onPath("evilwm")) {
            GTEST_SKIP() << "no window manager to test with (Debian package evilwm)";
        }
        server.emplace();
        client.emplace(server->name());
        EnvChanges env = cleanEnvironment();
        env["DISPLAY"] = server->name();
        if (GetParam().variant == Desk::windowManager) {
            // Its default font may be missing on a bare server; "fixed" is
            // built into every one.
            windowManager.emplace("evilwm", std::vector<std::string>{"evilwm", "-fn", "fixed"}, env);
            ASSERT_TRUE(pollUntil([&] { return client->rootHasProperty("_NET_SUPPORTING_WM_CHECK"); }, windowTimeout))
                << "the window manager did not come up; " << windowManager->stderrText();
        }
    }

    // Starts the program, its environment changed by `changes`, and waits for
    // its window.
    void launch(const EnvChanges& changes = {}) {
        EnvChanges env = cleanEnvironment();
        env["DISPLAY"] = server->name();
        // No session bus: the platform then holds the saver off through the
        // X server, where the case can see it, instead of through a
        // session's org.freedesktop.ScreenSaver.
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/fountain-test-bus";
        for (const auto& [name, value] : changes) {
            env[name] = value;
        }
        const std::string path = GetParam().program.path;
        program.emplace(path, std::vector<std::string>{path}, env);
        // The program's own window, inside its frame under a window manager.
        pollUntil(
            [&] {
                for (const Window topLevel : client->viewableTopLevels()) {
                    if ((window = client->clientWindow(topLevel)) != 0) {
                        return true;
                    }
                }
                return !program->running();
            },
            windowTimeout);
        ASSERT_NE(window, 0u) << "no window within " << windowTimeout.count() << " s; " << describeState(*program);
    }

    void TearDown() override {
        if (program && program->running() && window != 0) {
            client->focus(window);
            client->typeChord({XK_q});
            const auto ending = program->waitFor(exitTimeout);
            ASSERT_TRUE(ending.has_value()) << "still running after a key; " << describeState(*program);
            EXPECT_TRUE(ending->exited && ending->status == 0) << describe(*ending) << "; " << describeState(*program);
        }
    }

    bool fullScreen() {
        const WindowFacts facts = client->facts(window);
        return facts.width == client->screenWidth() && facts.height == client->screenHeight();
    }

    // A double-click in the middle of the window, which switches between the
    // window and full screen; waits for the switch.
    void switchFullScreen(bool to) {
        std::this_thread::sleep_for(pastDoubleClick);
        const WindowFacts facts = client->facts(window);
        client->clickAt(facts.x + facts.width / 2, facts.y + facts.height / 2, 2);
        ASSERT_TRUE(pollUntil([&] { return fullScreen() == to; }, changeTimeout))
            << "a double-click did not switch to " << (to ? "full screen" : "the window") << "; "
            << describeState(*program);
    }

    // Waits for the screen saver to come on, as it is due saverSeconds
    // after the last input.
    void expectSaverComesOn(const char* when) {
        EXPECT_TRUE(pollUntil([&] { return client->screenSaver().active; }, saverDue))
            << "the screen saver did not come on " << when << " within " << saverDue.count() << " s (idle "
            << client->screenSaver().idleMs << " ms, timeout " << saverSeconds << " s)";
    }

    // Watches the screen saver stay off however long the server goes
    // without input: until it has counted heldOffMs.
    void expectSaverStaysOff(const char* when) {
        const bool counted = pollUntil(
            [&] {
                const ScreenSaverState saver = client->screenSaver();
                return saver.active || saver.idleMs >= heldOffMs;
            },
            saverDue);
        const ScreenSaverState saver = client->screenSaver();
        EXPECT_TRUE(counted) << "the server counted no " << heldOffMs << " ms without input";
        EXPECT_FALSE(saver.active) << "the screen saver came on " << when << ", " << saver.idleMs
                                   << " ms after the last input";
    }

    std::optional<XServer> server;
    std::optional<XClient> client;
    std::optional<Child> windowManager;
    std::optional<Child> program;
    Window window = 0;
};

// Starts the case's program and leaves the test when that failed.
#define LAUNCH(...)                                                         \
    do {                                                                    \
        launch(__VA_ARGS__);                                                \
        if (testing::Test::HasFatalFailure() || testing::Test::IsSkipped()) \
            return;                                                         \
    } while (0)

TEST_P(Desktop, WindowCarriesTheProgramsIcon) {
    LAUNCH();
    const std::vector<IconPicture> icons = client->icons(window);
    ASSERT_EQ(icons.size(), 1u) << "_NET_WM_ICON holds " << icons.size() << " pictures";
    const IconPicture& icon = icons[0];
    ASSERT_EQ(icon.width, icon.height) << "the icon is not square";
    const std::string file =
        iconFolder + "/" + std::to_string(icon.width) + "x" + std::to_string(icon.height) + "/" + GetParam().program.name +
        ".png";
    const ReadPicture expected = readPng(file);
    ASSERT_TRUE(expected.ok) << "the window's icon is " << icon.width << "x" << icon.height << ", and " << file
                             << " cannot be read";
    ASSERT_EQ(expected.width, icon.width);
    ASSERT_EQ(expected.height, icon.height);
    int wrong = 0;
    std::ostringstream first;
    for (std::size_t i = 0; i < icon.pixels.size(); ++i) {
        const std::uint32_t wanted = 0xFF000000u | expected.pixels[i];
        if (icon.pixels[i] != wanted && wrong++ == 0) {
            first << "pixel " << i << " is 0x" << std::hex << icon.pixels[i] << ", not 0x" << wanted;
        }
    }
    EXPECT_EQ(wrong, 0) << wrong << " pixels of the window's icon differ from " << file << ": " << first.str();
    int lit = 0;
    for (const PackedColor colour : expected.pixels) {
        lit += colour != 0;
    }
    EXPECT_GT(lit, icon.width * icon.height / 20) << file << " is nearly black: no picture to compare";
}

TEST_P(Desktop, ScreenSaverRunsInTheWindowAndIsHeldOffFullScreen) {
    LAUNCH();
    client->setScreenSaverTimeout(saverSeconds);
    expectSaverComesOn("while the program runs in a window");

    switchFullScreen(true);  // the clicks are input: the saver goes off
    if (HasFatalFailure()) {
        return;
    }
    expectSaverStaysOff("full screen");

    switchFullScreen(false);
    if (HasFatalFailure()) {
        return;
    }
    expectSaverComesOn("once the program is back in a window");
}

// The environment's switch (SDL_VIDEO_ALLOW_SCREENSAVER, as earlier
// versions read it) holds the saver off throughout, also once the program
// has been full screen and is back in its window.
TEST_P(Desktop, EnvironmentCanHoldTheScreenSaverOffInTheWindowToo) {
    LAUNCH({{"SDL_VIDEO_ALLOW_SCREENSAVER", "0"}});
    client->setScreenSaverTimeout(saverSeconds);
    expectSaverStaysOff("in the window with SDL_VIDEO_ALLOW_SCREENSAVER=0");
    switchFullScreen(true);
    if (HasFatalFailure()) {
        return;
    }
    switchFullScreen(false);
    if (HasFatalFailure()) {
        return;
    }
    expectSaverStaysOff("back in the window with SDL_VIDEO_ALLOW_SCREENSAVER=0");
}

// Values of that switch that do not ask for the saver to be held off (set
// but empty is as unset; anything but "0..." or "false" allows it): the saver
// runs in the window from the start, as it does after a round trip through
// full screen.
TEST_P(Desktop, ScreenSaverRunsInTheWindowWhateverTheSwitchSaysButNo) {
    for (const char* value : {"", "1", "no"}) {
        SCOPED_TRACE(std::string("SDL_VIDEO_ALLOW_SCREENSAVER=\"") + value + "\"");
        LAUNCH({{"SDL_VIDEO_ALLOW_SCREENSAVER", value}});
        client->setScreenSaverTimeout(saverSeconds);
        expectSaverComesOn("in the window");
        TearDown();  // ends this program, with status 0
        program.reset();
        window = 0;
    }
}

std::vector<DesktopCase> desktopCases() {
    std::vector<DesktopCase> cases;
    for (const Desk desk : {Desk::bare, Desk::windowManager}) {
        for (const Program& program : programs) {
            cases.push_back({program, desk});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Programs, Desktop, testing::ValuesIn(desktopCases()), programCaseName<Desk>);

}  // namespace
}  // namespace e2e
