// The bigger picture as a person gets it: the probe program (on the real
// platform) shows a page in which every pixel has a colour of its own, in a
// private Xvfb per case, with and without a window manager; a double-click
// through the server's real pointer (XTEST) makes the window cover the
// screen, and the picture read back from the server must be the page scaled
// by the largest whole factor that fits, centred on black; a second
// double-click brings back the window where it was, also one right after a
// click elsewhere; a single click changes nothing; a key ends the program in either state with status 0. A desktop
// whose X resources state Xft.dpi of 192 or more gets a window that many
// times 640x480 pixels, the page scaled to fill it. The screen may have been
// resized by RANDR since the window opened or while the window covers it (in
// Xephyr, whose screen RANDR can resize), the window manager may be one
// without the desktop's full-screen state (twm), and another client may
// resize the window: it keeps its size.
// A server of two screens shows the window on the one DISPLAY names.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

// After gtest: Xlib's macros (None, Bool, Status) would clash with it.
#include "child.h"
#include "e2e_expect.h"
#include "pages.h"
#include "x_display.h"

#include <X11/Xutil.h>

namespace {

using namespace support;

const std::string probe = PLATFORM_PROBE;

constexpr auto windowTimeout = 20s;  // start to a mapped window
constexpr auto changeTimeout = 5s;   // a click or key to what it does
// The platform counts two presses as a double-click within half a second;
// a case waits this long before a press that must start a new count.
constexpr auto pastDoubleClick = 700ms;
constexpr auto quietTime = 1s;  // how long a click that must do nothing is watched
constexpr auto windowManagerTime = 300ms;  // for a window manager to answer another client

// A desktop a case runs on.
struct Desk {
    const char* name;
    XScreen screen;
    const char* windowManager = nullptr;  // its program, if any
    const char* resources = nullptr;      // the root's RESOURCE_MANAGER, if any
    int windowScale = 1;                  // the page's scale in the window
    int fullScale = 2;                    // and full screen
    XScreen resizedTo = {0, 0, 0};        // the screen's size set by RANDR once the window shows, if any
    bool resizedFullScreen = false;       // and set once the window covers the screen, not before
};

void PrintTo(const Desk& desk, std::ostream* out) { *out << desk.name; }

const Desk desks[] = {
    {"NoWindowManager", {1280, 1024, 24}, nullptr, nullptr, 1, 2},
    {"WindowManager", {1280, 1024, 24}, "evilwm", nullptr, 1, 2},
    // A stacking window manager with title bars and the desktop's full-screen
    // state, which keeps to the size hints it is given.
    {"StackingWindowManager", {1280, 1024, 24}, "openbox", nullptr, 1, 2},
    // A window manager that offers no full-screen state and gives the
    // window a title bar, which full screen must not show.
    {"TitleBarWindowManager", {1280, 1024, 24}, "twm", nullptr, 1, 2},
    // 2000x1500 holds the page three times with a margin on every side.
    {"WideNoWindowManager", {2000, 1500, 24}, nullptr, nullptr, 1, 3},
    {"DenseNoWindowManager", {2000, 1500, 24}, nullptr, "Xft.dpi:\t192\n", 2, 3},
    {"DenseWindowManager", {2000, 1500, 24}, "evilwm", "Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 2, 3},
    // A desktop that states less than twice the usual density changes nothing.
    {"SlightlyDense", {1280, 1024, 24}, nullptr, "Xft.dpi:\t144\n", 1, 2},
    // A density too large for the screen gets the largest window it holds,
    // however large.
    {"DenserThanTheScreen", {1280, 1024, 24}, nullptr, "Xft.dpi:\t384\n", 2, 2},
    {"AbsurdDensity", {1280, 1024, 24}, nullptr, "Xft.dpi:\t1e300\n", 2, 2},
    // What is not a number of dots per inch changes nothing.
    {"DensityNotANumber", {1280, 1024, 24}, nullptr, "Xft.dpi:\tnan\n", 1, 2},
    {"NegativeDensity", {1280, 1024, 24}, nullptr, "Xft.dpi:\t-400\n", 1, 2},
    // Another program's resource is not the desktop's.
    {"OtherProgramsDensity", {1280, 1024, 24}, nullptr, "xterm*dpi:\t192\n", 1, 2},
    // The screen grown or shrunk by RANDR after the window opened, with no
    // window manager to tell: full screen covers it as it is now.
    {"ScreenGrownNoWindowManager", {1280, 1024, 24}, nullptr, nullptr, 1, 2, {1600, 1200, 24}},
    {"ScreenShrunkNoWindowManager", {1280, 1024, 24}, nullptr, nullptr, 1, 1, {1024, 768, 24}},
};

std::string deskName(const testing::TestParamInfo<Desk>& info) { return info.param.name; }

// Where the window's drawable area is and how large.
struct Placement {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Placement&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Placement& p) {
    return out << p.width << "x" << p.height << " at (" << p.x << ", " << p.y << ")";
}

// How many pixels of `picture` (width x height) differ from the grid page
// scaled by `scale` and centred on black, with the first few described.
std::string mismatches(const Picture& picture, int width, int height, int scale) {
    const int left = (width - 640 * scale) / 2;
    const int top = (height - 480 * scale) / 2;
    int wrong = 0;
    std::ostringstream text;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int u = x - left;
            const int v = y - top;
            const bool inside = u >= 0 && v >= 0 && u < 640 * scale && v < 480 * scale;
            const std::uint32_t expected = inside ? gridColor(u / scale, v / scale) : 0;
            const std::uint32_t shown = picture.pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFFu;
            if (shown != expected && ++wrong <= 3) {
                text << " (" << x << ", " << y << ") shows 0x" << std::hex << shown << " for 0x" << expected << std::dec
                     << ";";
            }
        }
    }
    if (wrong == 0) {
        return "";
    }
    return std::to_string(wrong) + " pixels wrong:" + text.str();
}

class FullScreen : public testing::TestWithParam<Desk> {
protected:
    // Starts the desk (server, window manager, resources) and the probe, and
    // waits for its window showing the grid page.
    void SetUp() override {
        const Desk& desk = GetParam();
        if (!onPath("Xvfb")) {
            GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
        }
        if (desk.windowManager != nullptr && !onPath(desk.windowManager)) {
            GTEST_SKIP() << "no window manager to test with (Debian package " << desk.windowManager << ")";
        }
        const bool resized = desk.resizedTo.width > 0;
        if (resized && (!onPath("Xephyr") || !onPath("xrandr"))) {
            GTEST_SKIP() << "no X server that RANDR resizes (Debian packages xserver-xephyr, x11-xserver-utils)";
        }
        std::string display;
        if (resized) {
            resizableServer.emplace(desk.screen);
            display = resizableServer->name();
        } else {
            server.emplace(desk.screen);
            display = server->name();
        }
        displayName = display;
        client.emplace(display);
        ASSERT_TRUE(client->hasXTest()) << "the X server offers no XTEST pointer";
        EnvChanges env = cleanEnvironment();
        env["DISPLAY"] = display;
        if (desk.resources != nullptr) {
            client->setResources(desk.resources);
        }
        if (desk.windowManager != nullptr) {
            // A window manager takes the root's substructure redirection early
            // in its start-up but handles windows only once it is done: openbox
            // (3.6) holds a map request that comes meanwhile until some later
            // event reaches it, and the window waits unmapped without
            // end. Each one takes in the windows it finds as the last step of
            // its start-up: a window there before it, framed, tells that it is
            // done, and the frame gone once that window is destroyed, that it
            // handles what comes; the screen is then as it found it.
            const Window earlier = client->makeManagedWindow();
            // Its default font may be missing on a bare server; "fixed" is
            // built into every one. twm, in the C locale, has no fonts of
            // other character sets to miss.
            const std::string program = desk.windowManager;
            EnvChanges wmEnv = env;
            wmEnv["LC_ALL"] = "C";
            windowManager.emplace(program,
                                  program == "evilwm" ? std::vector<std::string>{"evilwm", "-fn", "fixed"}
                                                      : std::vector<std::string>{program},
                                  wmEnv);
            Window frame = 0;
            ASSERT_TRUE(pollUntil(
                [&] {
                    frame = client->topLevelOf(earlier);
                    return frame != 0 && frame != earlier;
                },
                windowTimeout))
                << "the window manager did not come up; " << windowManager->stderrText();
            client->destroy(earlier);
            ASSERT_TRUE(pollUntil([&] { return !client->exists(frame); }, windowTimeout))
                << "the window manager kept the frame of a window destroyed; " << windowManager->stderrText();
        }
        program.emplace(probe, std::vector<std::string>{probe, "keys", "q"}, env);
        ASSERT_EQ(program->readLine(windowTimeout), "open") << program->stderrText();
        ASSERT_TRUE(pollUntil(
            [&] {
                for (const Window topLevel : client->viewableTopLevels()) {
                    if ((window = client->clientWindow(topLevel)) != 0) {
                        return true;
                    }
                }
                return false;
            },
            windowTimeout))
            << "no window";
        client->focus(window);
        client->typeChord({XK_g});
        ASSERT_EQ(program->readLine(changeTimeout), "g");
        const int w = 640 * desk.windowScale;
        const int h = 480 * desk.windowScale;
        ASSERT_TRUE(pollUntil([&] { return placement().width == w && placement().height == h; }, changeTimeout))
            << "the window is " << placement() << ", not " << w << "x" << h;
        windowed = placement();
        expectShowsTheGrid(desk.windowScale, "in the window");
        if (resized && !desk.resizedFullScreen) {
            resizeScreen();
        }
    }

    // Sets the screen's size to the desk's resizedTo through RANDR.
    void resizeScreen() {
        const XScreen& to = GetParam().resizedTo;
        ASSERT_TRUE(resizableServer->resize(to.width, to.height)) << "RANDR did not resize the screen";
        ASSERT_TRUE(pollUntil([&] { return client->rootSize() == std::pair<int, int>(to.width, to.height); },
                              changeTimeout));
    }

    Placement placement() {
        const WindowFacts facts = client->facts(window);
        return {facts.x, facts.y, facts.width, facts.height};
    }

    // The screen as the server has it now.
    Placement wholeScreen() {
        const auto [width, height] = client->rootSize();
        return {0, 0, width, height};
    }

    // The window shows the grid page at `scale`, centred on black, over all
    // of its drawable area (within the deadline: the next refresh brings it).
    void expectShowsTheGrid(int scale, const std::string& where) {
        std::string wrong = "the window could not be read";
        pollUntil(
            [&] {
                const Placement at = placement();
                if (const auto picture = client->pictureOf(window, at.width, at.height)) {
                    wrong = mismatches(*picture, at.width, at.height, scale);
                }
                return wrong.empty();
            },
            changeTimeout);
        EXPECT_EQ(wrong, "") << "not the page at scale " << scale << " " << where;
    }

    // Double-clicks the middle of the window, after any earlier press has
    // had its time.
    void doubleClick() {
        std::this_thread::sleep_for(pastDoubleClick);
        const Placement at = placement();
        client->clickAt(at.x + at.width / 2, at.y + at.height / 2, 2);
    }

    void goFullScreen() {
        doubleClick();
        ASSERT_TRUE(pollUntil([&] { return placement() == wholeScreen(); }, changeTimeout))
            << "after a double-click the window is " << placement() << ", not the whole screen " << wholeScreen();
    }

    // Types q into the window, which ends the program.
    void expectEndsWithStatusZero(const std::string& after) {
        client->focus(window);
        client->typeChord({XK_q});
        e2e::expectEndsWithStatusZero(*program, changeTimeout, after, [this] { return program->stderrText(); });
    }

    // The window's WM_NORMAL_HINTS become its own again (fixed at its size,
    // without another client's fields), and it stays where it was.
    void expectOwnHintsAndPlace(Display* other) {
        XSizeHints now{};
        const bool own = pollUntil(
            [&] {
                long supplied = 0;
                now = XSizeHints{};
                return XGetWMNormalHints(other, window, &now, &supplied) != 0 &&
                    (now.flags & (PResizeInc | PBaseSize)) == 0 && (now.flags & PMinSize) != 0 &&
                    (now.flags & PMaxSize) != 0;
            },
            changeTimeout);
        EXPECT_TRUE(own) << "the hints are another client's: flags 0x" << std::hex << now.flags << std::dec
                         << ", increment " << now.width_inc << "x" << now.height_inc << ", base " << now.base_width
                         << "x" << now.base_height;
        EXPECT_EQ(now.min_width, windowed.width);
        EXPECT_EQ(now.max_width, windowed.width);
        EXPECT_EQ(now.min_height, windowed.height);
        EXPECT_EQ(now.max_height, windowed.height);
        std::this_thread::sleep_for(quietTime);
        EXPECT_EQ(placement(), windowed) << "the window moved or changed its size";
    }

    std::string displayName;
    std::optional<XServer> server;
    std::optional<ResizableXServer> resizableServer;  // instead of server, where RANDR resizes the screen
    std::optional<XClient> client;
    std::optional<Child> windowManager;
    std::optional<Child> program;
    Window window = 0;
    Placement windowed;  // where the window was before any click
};

TEST_P(FullScreen, WindowHasTheDesktopsScaleCentredAndFixed) {
    const Desk& desk = GetParam();
    const WindowFacts facts = client->facts(window);
    const int w = 640 * desk.windowScale;
    const int h = 480 * desk.windowScale;
    if (desk.windowManager == nullptr) {
        EXPECT_EQ(windowed, (Placement{(desk.screen.width - w) / 2, (desk.screen.height - h) / 2, w, h}))
            << "not centred";
    }
    EXPECT_TRUE(facts.hasMinSize && facts.hasMaxSize) << "resizable: no size limits";
    EXPECT_EQ(facts.minWidth, w);
    EXPECT_EQ(facts.minHeight, h);
    EXPECT_EQ(facts.maxWidth, w);
    EXPECT_EQ(facts.maxHeight, h);
    EXPECT_EQ(facts.wmName, "platform_probe");
}

TEST_P(FullScreen, DoubleClickCoversTheScreenAndAnotherBringsTheWindowBack) {
    const Desk& desk = GetParam();
    goFullScreen();
    if (HasFatalFailure()) {
        return;
    }
    expectShowsTheGrid(desk.fullScale, "full screen");

    doubleClick();
    EXPECT_TRUE(pollUntil([&] { return placement() == windowed; }, changeTimeout))
        << "after the second double-click the window is " << placement() << ", not " << windowed << " where it was";
    expectShowsTheGrid(desk.windowScale, "back in the window");
    const WindowFacts facts = client->facts(window);
    EXPECT_TRUE(facts.minWidth == windowed.width && facts.maxWidth == windowed.width &&
                facts.minHeight == windowed.height && facts.maxHeight == windowed.height)
        << "back in the window, it is no longer fixed at its size: least " << facts.minWidth << "x" << facts.minHeight
        << ", largest " << facts.maxWidth << "x" << facts.maxHeight;

    // And once more, as a person trying it out would.
    goFullScreen();
    if (HasFatalFailure()) {
        return;
    }
    expectShowsTheGrid(desk.fullScale, "full screen the second time");
    expectEndsWithStatusZero("a key full screen");
}

TEST_P(FullScreen, SingleClickChangesNothing) {
    std::this_thread::sleep_for(pastDoubleClick);
    client->clickAt(windowed.x + 10, windowed.y + 10, 1);
    std::this_thread::sleep_for(quietTime);
    EXPECT_EQ(placement(), windowed) << "a single click moved or resized the window";

    goFullScreen();
    if (HasFatalFailure()) {
        return;
    }
    std::this_thread::sleep_for(pastDoubleClick);
    client->clickAt(10, 10, 1);
    std::this_thread::sleep_for(quietTime);
    EXPECT_EQ(placement(), wholeScreen()) << "a single click full screen left it";
    expectShowsTheGrid(GetParam().fullScale, "full screen after a single click");
    EXPECT_TRUE(program->running()) << program->stderrText();
}

// A click and at once a double-click far from it (the platform counts
// presses as one run only close together in place as well as in time):
// the double-click still covers the screen.
TEST_P(FullScreen, DoubleClickRightAfterAClickElsewhereCoversTheScreen) {
    std::this_thread::sleep_for(pastDoubleClick);
    client->clickAt(windowed.x + 10, windowed.y + 10, 1);
    client->clickAt(windowed.x + windowed.width / 2, windowed.y + windowed.height / 2, 2);
    EXPECT_TRUE(pollUntil([&] { return placement() == wholeScreen(); }, changeTimeout))
        << "after a click and a double-click elsewhere the window is " << placement() << ", not the whole screen "
        << wholeScreen();
}

TEST_P(FullScreen, KeyEndsTheProgramInTheWindow) { expectEndsWithStatusZero("a key in the window"); }

TEST_P(FullScreen, KeyEndsTheProgramFullScreen) {
    goFullScreen();
    if (HasFatalFailure()) {
        return;
    }
    expectEndsWithStatusZero("a key full screen");
}

// Another client (xdotool windowsize, say) resizing the window: with no
// window manager, or one that lets it, the window takes back its size.
TEST_P(FullScreen, KeepsItsSizeWhenAnotherClientResizesIt) {
    for (const auto& [width, height] : {std::pair{800, 600}, std::pair{320, 200}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        client->resize(window, width, height);
        EXPECT_TRUE(pollUntil(
            [&] {
                const Placement at = placement();
                return at.width == windowed.width && at.height == windowed.height;
            },
            changeTimeout))
            << "resized from outside, the window is " << placement() << ", not " << windowed.width << "x"
            << windowed.height;
        std::this_thread::sleep_for(quietTime);
        const Placement at = placement();
        EXPECT_TRUE(at.width == windowed.width && at.height == windowed.height) << "then it became " << at;
    }
    // evilwm leaves the window its size but shrinks its own frame around
    // it, which then shows only part of the window: the window manager's
    // doing, which no request of the window's changes.
    if (GetParam().windowManager == nullptr || std::string(GetParam().windowManager) != "evilwm") {
        expectShowsTheGrid(GetParam().windowScale, "after another client resized it");
    }
}

// Another client writes the window's WM_NORMAL_HINTS (a resize increment
// and a base size, as a confused tool or a hostile client may): the program
// alone sets them, so its own come back, fixed and without the foreign
// fields, and the window keeps its size and place.
const XSizeHints foreignHints = [] {
    XSizeHints hints{};
    hints.flags = PResizeInc | PBaseSize;
    hints.width_inc = hints.height_inc = 5;
    hints.base_width = 1961;
    hints.base_height = 121;
    return hints;
}();

TEST_P(FullScreen, KeepsItsOwnSizeHintsWhenAnotherClientWritesThem) {
    Display* const other = XOpenDisplay(displayName.c_str());
    ASSERT_NE(other, nullptr);
    XSizeHints foreign = foreignHints;
    XSetWMNormalHints(other, window, &foreign);
    XSync(other, False);
    expectOwnHintsAndPlace(other);
    XCloseDisplay(other);
}

// The same while the program is too busy to answer at once (stopped here):
// openbox fits the window to the foreign hints, moving it, and to the next
// ones (of the window's own fixed size, which change nothing more) before
// the program looks. openbox tells the window of neither move, since each
// came with a resize, and the hints the program writes back move nothing.
TEST_P(FullScreen, KeepsItsPlaceWhenAnotherClientWritesHintsWhileItIsBusy) {
    Display* const other = XOpenDisplay(displayName.c_str());
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(::kill(program->pid(), SIGSTOP), 0);
    XSizeHints foreign = foreignHints;
    XSetWMNormalHints(other, window, &foreign);
    XSync(other, False);
    std::this_thread::sleep_for(windowManagerTime);
    XSizeHints fixed{};
    fixed.flags = PMinSize | PMaxSize;
    fixed.min_width = fixed.max_width = windowed.width;
    fixed.min_height = fixed.max_height = windowed.height;
    XSetWMNormalHints(other, window, &fixed);
    XSync(other, False);
    std::this_thread::sleep_for(windowManagerTime);
    ASSERT_EQ(::kill(program->pid(), SIGCONT), 0);
    expectOwnHintsAndPlace(other);
    XCloseDisplay(other);
}

INSTANTIATE_TEST_SUITE_P(Desks, FullScreen, testing::ValuesIn(desks), deskName);

// The screen resized by RANDR while the window covers it: the window covers
// the screen as it is now, the picture at the scale that fits it (fullScale)
// and centred; leaving full screen then brings back the window where it was.
// With no window manager the program follows the screen itself; a window
// manager's full-screen state follows it by the window manager's doing.
class ScreenResizedFullScreen : public FullScreen {};

const Desk resizedFullScreenDesks[] = {
    {"ShrunkNoWindowManager", {1280, 1024, 24}, nullptr, nullptr, 1, 1, {1024, 768, 24}, true},
    // Xephyr's screen grows to 1600x1200 at most.
    {"GrownNoWindowManager", {1024, 768, 24}, nullptr, nullptr, 1, 2, {1600, 1200, 24}, true},
    {"ShrunkWindowManager", {1280, 1024, 24}, "evilwm", nullptr, 1, 1, {1024, 768, 24}, true},
    {"GrownWindowManager", {1024, 768, 24}, "openbox", nullptr, 1, 2, {1600, 1200, 24}, true},
    // twm's title bar puts the window back lower, still on a screen of this size.
    {"ShrunkTitleBarWindowManager", {1280, 1024, 24}, "twm", nullptr, 1, 1, {1152, 864, 24}, true},
};

TEST_P(ScreenResizedFullScreen, WindowCoversTheScreenAsItIsNow) {
    const Desk& desk = GetParam();
    goFullScreen();
    if (HasFatalFailure()) {
        return;
    }
    resizeScreen();
    if (HasFatalFailure()) {
        return;
    }
    EXPECT_TRUE(pollUntil([&] { return placement() == wholeScreen(); }, changeTimeout))
        << "after the screen was resized the window is " << placement() << ", not the whole screen "
        << wholeScreen();
    expectShowsTheGrid(desk.fullScale, "full screen after the screen was resized");

    // A window manager moves the windows it manages to a resized screen as
    // it sees fit (evilwm in proportion to the screen): only its size is
    // the window's own.
    doubleClick();
    const auto back = [&] {
        const Placement at = placement();
        return desk.windowManager == nullptr ? at == windowed
                                             : at.width == windowed.width && at.height == windowed.height;
    };
    EXPECT_TRUE(pollUntil(back, changeTimeout))
        << "leaving full screen the window is " << placement() << ", not " << windowed << " where it was";
    expectShowsTheGrid(desk.windowScale, "back in the window");
    expectEndsWithStatusZero("a key back in the window");
}

INSTANTIATE_TEST_SUITE_P(Desks, ScreenResizedFullScreen, testing::ValuesIn(resizedFullScreenDesks), deskName);

// A server of two screens: the window opens on the one DISPLAY names
// (":N.1"), even where the other could not show it (depth 8).
TEST(Screens, TheWindowOpensOnTheScreenDisplayNames) {
    if (!onPath("Xvfb")) {
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    }
    for (const int firstDepth : {24, 8}) {
        SCOPED_TRACE("screen 0 of depth " + std::to_string(firstDepth));
        const XServer server({XScreen{1280, 1024, firstDepth}, XScreen{1024, 768, 24}});
        XClient first(server.name() + ".0");
        XClient second(server.name() + ".1");
        EnvChanges env = cleanEnvironment();
        env["DISPLAY"] = server.name() + ".1";
        Child program(probe, {probe, "keys", "q"}, env);
        ASSERT_EQ(program.readLine(windowTimeout), "open") << program.stderrText();
        const Window window = second.waitForWindow(windowTimeout);
        ASSERT_NE(window, 0u) << "no window on screen 1";
        EXPECT_TRUE(first.viewableTopLevels().empty()) << "a window on screen 0";
        const WindowFacts facts = second.facts(window);
        EXPECT_EQ(facts.x, (1024 - 640) / 2);
        EXPECT_EQ(facts.y, (768 - 480) / 2);
        second.focus(window);
        second.typeChord({XK_g});
        ASSERT_EQ(program.readLine(changeTimeout), "g");
        std::string wrong = "the window could not be read";
        pollUntil(
            [&] {
                if (const auto picture = second.pictureOf(window, 640, 480)) {
                    wrong = mismatches(*picture, 640, 480, 1);
                }
                return wrong.empty();
            },
            changeTimeout);
        EXPECT_EQ(wrong, "") << "not the page on screen 1";
        second.typeChord({XK_q});
        EXPECT_EQ(program.readLine(changeTimeout), "q");
        EXPECT_EQ(program.waitFor(changeTimeout), exitedWith(0)) << program.stderrText();
    }
}

}  // namespace
