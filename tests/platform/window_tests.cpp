// The real platform's window on a private X server, seen and driven through a
// connection of the test's own: what only the probe shows (black before the
// first picture, a change of pages and one plotted pixel reaching the window,
// the text each real key press and chord queues, the close request queued
// once). The
// window's facts and the ways it ends are the end-to-end suite's.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// After gtest: Xlib's macros (None, Bool, Status) would clash with it.
#include "child.h"
#include "x_display.h"

namespace {

using namespace support;

const std::string probe = PLATFORM_PROBE;

class RealWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onPath("Xvfb")) {
            GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
        }
        server.emplace();
        client.emplace(server->name());
        ASSERT_TRUE(client->hasXTest()) << "the X server offers no XTEST keyboard";
    }

    // Starts the probe polling keys until `exitKey` and finds its window.
    void startProbe(const std::string& exitKey) {
        EnvChanges env = cleanEnvironment();
        env["DISPLAY"] = server->name();
        child.emplace(probe, std::vector<std::string>{probe, "keys", exitKey}, env);
        ASSERT_EQ(child->readLine(20s), "open") << child->stderrText();
        window = client->waitForWindow(20s);
        ASSERT_NE(window, 0u) << "no window";
        client->focus(window);
    }

    // Pixel (u, v) of the window as the server shows it, 0x00RRGGBB; all
    // ones when the window cannot be read.
    std::uint32_t pixel(int u, int v) {
        const std::optional<Picture> picture = client->picture(window);
        return picture ? picture->pixels[v * 640 + u] & 0xFFFFFFu : ~0u;
    }

    // Waits until the window shows `expected` at (u, v).
    bool shows(int u, int v, std::uint32_t expected) {
        return pollUntil([&] { return pixel(u, v) == expected; }, 10s);
    }

    // Waits until every pixel of the window is black.
    bool showsBlack() {
        return pollUntil(
            [&] {
                const std::optional<Picture> picture = client->picture(window);
                return picture && picture->litCount() == 0;
            },
            10s);
    }

    std::optional<XServer> server;
    std::optional<XClient> client;
    std::optional<Child> child;
    Window window = 0;
};

TEST_F(RealWindow, ShowsThePagesAndTakesKeysAndTheCloseRequest) {
    startProbe("q");
    if (HasFatalFailure()) {
        return;
    }
    EXPECT_TRUE(showsBlack()) << "black before the first picture";

    client->typeChord({XK_a});
    EXPECT_EQ(child->readLine(20s), "a");

    // Page 1 becomes visible: the whole page reaches the window.
    client->typeChord({XK_p});
    EXPECT_EQ(child->readLine(20s), "p");
    EXPECT_TRUE(shows(0, 0, 0xFF0000));
    EXPECT_TRUE(shows(639, 0, 0x0000FF));
    EXPECT_TRUE(shows(5, 200, (200 << 8) | 0xFF0000));
    EXPECT_TRUE(shows(639, 479, (479 << 8) | 0x0000FF));

    // One plotted pixel on the visible page reaches the window through its
    // row mark.
    client->typeChord({XK_d});
    EXPECT_EQ(child->readLine(20s), "d");
    EXPECT_TRUE(shows(10, 20, 0xFFFFFF));
    EXPECT_EQ(pixel(11, 20), (20u << 8) | 0xFF0000);

    client->typeChord({XK_Escape});
    EXPECT_EQ(child->readLine(20s), "\x1b");
    client->requestClose(window);
    EXPECT_EQ(child->readLine(20s), "Close");
    client->typeChord({XK_q});
    EXPECT_EQ(child->readLine(20s), "q") << "the close request is queued once";
    EXPECT_EQ(child->waitFor(20s), exitedWith(0)) << child->stderrText();
    EXPECT_EQ(child->stderrText(), "");
}

// Chords typed on the server's real keyboard, each followed by a plain
// letter, so that a chord that queues nothing shows at once.
TEST_F(RealWindow, EveryChordOfATypingKeyQueuesItsKey) {
    startProbe("q");
    if (HasFatalFailure()) {
        return;
    }
    const std::string nul(1, '\0');
    struct Chord {
        const char* what;
        std::vector<KeySym> keys;
        std::string queued;
    };
    const std::vector<Chord> chords = {
        {"Ctrl+2", {XK_Control_L, XK_2}, nul},
        {"Ctrl+Space", {XK_Control_L, XK_space}, nul},
        {"Ctrl+Shift+2", {XK_Control_L, XK_Shift_L, XK_2}, nul},
        {"Ctrl+3", {XK_Control_L, XK_3}, "\x1b"},
        {"Ctrl+6", {XK_Control_R, XK_6}, "\x1e"},
        {"Ctrl+Shift+6", {XK_Control_L, XK_Shift_L, XK_6}, "\x1e"},
        {"Ctrl+7", {XK_Control_L, XK_7}, "\x1f"},
        {"Ctrl+8", {XK_Control_L, XK_8}, "\x7f"},
        {"Ctrl+[", {XK_Control_L, XK_bracketleft}, "\x1b"},
        {"Ctrl+\\", {XK_Control_L, XK_backslash}, "\x1c"},
        {"Ctrl+]", {XK_Control_L, XK_bracketright}, "\x1d"},
        {"Ctrl+/", {XK_Control_L, XK_slash}, "\x1f"},
        {"Ctrl+0", {XK_Control_L, XK_0}, "0"},
        {"Ctrl+-", {XK_Control_L, XK_minus}, "-"},
        {"Ctrl+;", {XK_Control_L, XK_semicolon}, ";"},
        {"Ctrl+letter", {XK_Control_L, XK_a}, "\x01"},
        {"Ctrl+Alt+letter", {XK_Control_L, XK_Alt_L, XK_b}, "\x02"},
        {"Alt+digit", {XK_Alt_L, XK_1}, "1"},
        {"Super+letter", {XK_Super_L, XK_s}, "s"},
        {"AltGr+letter", {XK_ISO_Level3_Shift, XK_e}, "e"},
    };
    for (const Chord& chord : chords) {
        SCOPED_TRACE(chord.what);
        client->typeChord(chord.keys);
        client->typeChord({XK_x});
        const std::optional<std::string> first = child->readLine(20s);
        EXPECT_EQ(first, chord.queued);
        if (first != "x") {
            EXPECT_EQ(child->readLine(20s), "x");
        }
    }
    // Modifiers alone queue nothing.
    client->typeChord({XK_Control_L, XK_Shift_L, XK_Alt_L, XK_Super_L});
    client->typeChord({XK_q});
    EXPECT_EQ(child->readLine(20s), "q");
    EXPECT_EQ(child->waitFor(20s), exitedWith(0)) << child->stderrText();
}

// The modifiers the window believes held decide what a typing key queues (Ctrl+a
// is "\x01"): a modifier let go while the window did not have the keyboard
// no longer counts once it has it back.
TEST_F(RealWindow, AModifierLetGoDuringAnotherClientsGrabNoLongerCounts) {
    startProbe("q");
    if (HasFatalFailure()) {
        return;
    }
    // Let go while another client held the keyboard, as a window manager does
    // for a hot key: the release went to that client, and the window learns
    // the keyboard's state when it gets the keyboard back.
    const KeyCode ctrl = client->keyCode(XK_Control_L);
    client->sendKeys({{ctrl, true}});
    client->typeChord({XK_x});
    EXPECT_EQ(child->readLine(20s), "\x18") << "Ctrl held";
    ASSERT_TRUE(client->grabKeyboard());
    client->sendKeys({{ctrl, false}});
    client->ungrabKeyboard();
    client->typeChord({XK_a});
    EXPECT_EQ(child->readLine(20s), "a") << "Ctrl let go during another client's grab";

    client->typeChord({XK_q});
    EXPECT_EQ(child->readLine(20s), "q");
    EXPECT_EQ(child->waitFor(20s), exitedWith(0)) << child->stderrText();
}

// A key that stood for a modifier when the window opened and types a
// character since (a user's xmodmap) queues that character like any other.
TEST_F(RealWindow, AKeyNoLongerAModifierTypes) {
    startProbe("q");
    if (HasFatalFailure()) {
        return;
    }
    const KeyCode capsLock = client->keyCode(XK_Caps_Lock);
    client->remapKey(capsLock, XK_z);
    client->sendKeys({{capsLock, true}, {capsLock, false}});
    EXPECT_EQ(child->readLine(20s), "z");
    client->typeChord({XK_q});
    EXPECT_EQ(child->readLine(20s), "q");
    EXPECT_EQ(child->waitFor(20s), exitedWith(0)) << child->stderrText();
}

}  // namespace
