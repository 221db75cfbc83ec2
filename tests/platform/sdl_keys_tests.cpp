// The keyboard of the SDL platform: SDL events queued into the real display
// thread, whose window is on a private Xvfb server, and what each leaves in
// the queue of pending keys.
#include "platform.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// After gtest: Xlib's macros (None, Bool, Status) would clash with it.
#include "x_display.h"

namespace {

SDL_Event keyDown(SDL_Keycode key, Uint16 modifiers = KMOD_NONE, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    e.key.keysym.mod = modifiers;
    return e;
}

SDL_Event keyUp(SDL_Keycode key) {
    SDL_Event e = keyDown(key);
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    return e;
}

SDL_Event text(const char* typed) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, typed, sizeof e.text.text - 1);
    return e;
}

SDL_Event windowEvent(Uint8 which) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = which;
    return e;
}

SDL_Event quit() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    return e;
}

struct Case {
    const char* what;
    std::vector<SDL_Event> events;
    std::vector<std::string> queued;
};

const char* const endMark = "<end of case>";

class SdlKeys : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!support::onPath("Xvfb")) {
            return;
        }
        server().emplace();
        setenv("DISPLAY", server()->name().c_str(), 1);
        for (const char* other : {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
            unsetenv(other);
        }
        openScreen(640, 480, 32, 2, 0, 0);
    }

    // The display thread is left to find its server gone.
    static void TearDownTestSuite() { server().reset(); }

    void SetUp() override {
        if (!server()) {
            GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
        }
    }

    static std::optional<support::XServer>& server() {
        static std::optional<support::XServer> theServer;
        return theServer;
    }

    // Pushes the events, then a mark, and returns what was queued before the
    // mark once the display thread has handled them all.
    static std::vector<std::string> queuedBy(const std::vector<SDL_Event>& events) {
        std::vector<SDL_Event> all = events;
        all.push_back(keyDown(SDLK_LSHIFT));  // a fresh press that queues nothing
        all.push_back(text(endMark));
        // All at once, as a driver queues a key-down and its text in one pump.
        EXPECT_EQ(SDL_PeepEvents(all.data(), static_cast<int>(all.size()), SDL_ADDEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT),
                  static_cast<int>(all.size()))
            << SDL_GetError();
        std::vector<std::string> queued;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string key = pollKey();
            if (key == endMark) {
                return queued;
            }
            if (key.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else {
                queued.push_back(key);
            }
        }
        ADD_FAILURE() << "the display thread did not handle the events";
        return queued;
    }
};

TEST_F(SdlKeys, EachPressIsQueuedOnceOrNotAtAll) {
    const Uint16 numLock = KMOD_NUM;
    const std::vector<Case> cases = {
        {"typed character", {keyDown(SDLK_a), text("a"), keyUp(SDLK_a)}, {"a"}},
        {"text input alone", {text("z")}, {"z"}},
        {"typed non-ASCII character", {keyDown(SDLK_e), text("\xc3\xa9")}, {"\xc3\xa9"}},
        {"shifted character", {keyDown(SDLK_LSHIFT), keyDown(SDLK_a, KMOD_LSHIFT), text("A")}, {"A"}},
        {"key repeat",
         {keyDown(SDLK_a), text("a"), keyDown(SDLK_a, KMOD_NONE, true), text("a"),
          keyDown(SDLK_ESCAPE, KMOD_NONE, true)},
         {"a"}},
        {"Escape", {keyDown(SDLK_ESCAPE), keyUp(SDLK_ESCAPE)}, {"\x1b"}},
        {"Enter and keypad Enter", {keyDown(SDLK_RETURN), keyDown(SDLK_KP_ENTER)}, {"\r", "\r"}},
        {"Tab and Backspace", {keyDown(SDLK_TAB), keyDown(SDLK_BACKSPACE)}, {"\t", "\b"}},
        {"Ctrl+letter",
         {keyDown(SDLK_a, KMOD_LCTRL), keyDown(SDLK_c, KMOD_RCTRL), keyDown(SDLK_z, KMOD_LCTRL | KMOD_LSHIFT)},
         {"\x01", "\x03", "\x1a"}},
        {"arrows",
         {keyDown(SDLK_UP), keyDown(SDLK_DOWN), keyDown(SDLK_LEFT), keyDown(SDLK_RIGHT)},
         {"Up", "Down", "Left", "Right"}},
        {"editing keys",
         {keyDown(SDLK_INSERT), keyDown(SDLK_DELETE), keyDown(SDLK_HOME), keyDown(SDLK_END), keyDown(SDLK_PAGEUP),
          keyDown(SDLK_PAGEDOWN)},
         {"Insert", "Delete", "Home", "End", "PageUp", "PageDown"}},
        {"function keys",
         {keyDown(SDLK_F1), keyDown(SDLK_F9), keyDown(SDLK_F10), keyDown(SDLK_F12)},
         {"F1", "F9", "F10", "F12"}},
        {"keypad without Num Lock",
         {keyDown(SDLK_KP_8), keyDown(SDLK_KP_2), keyDown(SDLK_KP_4), keyDown(SDLK_KP_6), keyDown(SDLK_KP_0),
          keyDown(SDLK_KP_PERIOD), keyDown(SDLK_KP_7), keyDown(SDLK_KP_1), keyDown(SDLK_KP_9), keyDown(SDLK_KP_3),
          keyDown(SDLK_KP_5)},
         {"Up", "Down", "Left", "Right", "Insert", "Delete", "Home", "End", "PageUp", "PageDown"}},
        {"keypad with Num Lock types digits",
         {keyDown(SDLK_KP_8, numLock), text("8"), keyDown(SDLK_KP_5, numLock), text("5"),
          keyDown(SDLK_KP_PERIOD, numLock), text(".")},
         {"8", "5", "."}},
        {"the keypad goes by what it types, not by SDL's Num Lock state",
         {keyDown(SDLK_KP_8, KMOD_NONE), text("8"), keyDown(SDLK_KP_2, numLock), keyUp(SDLK_KP_2)},
         {"8", "Down"}},
        {"text after a press queued by name", {keyDown(SDLK_c, KMOD_LCTRL), text("c")}, {"\x03"}},
        {"modifiers and locks alone",
         {keyDown(SDLK_LSHIFT), keyDown(SDLK_RSHIFT), keyDown(SDLK_LCTRL), keyDown(SDLK_RCTRL), keyDown(SDLK_LALT),
          keyDown(SDLK_RALT), keyDown(SDLK_LGUI), keyDown(SDLK_RGUI), keyDown(SDLK_CAPSLOCK),
          keyDown(SDLK_NUMLOCKCLEAR), keyUp(SDLK_LSHIFT)},
         {}},
        {"keys that neither type nor have a name here",
         {keyDown(SDLK_PRINTSCREEN), keyDown(SDLK_F13), keyDown(SDLK_MENU)},
         {}},
        {"close button", {windowEvent(SDL_WINDOWEVENT_CLOSE)}, {closeRequestKey}},
        {"quit request (Ctrl+C in the terminal)", {quit()}, {closeRequestKey}},
        {"other window events", {windowEvent(SDL_WINDOWEVENT_EXPOSED), windowEvent(SDL_WINDOWEVENT_FOCUS_LOST)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(queuedBy(c.events), c.queued);
    }
}

// A chord of a typing key ends the program whichever modifier is held, and
// whether or not the driver makes text input for it: Xlib gives text for
// Ctrl+0 but none for Ctrl+2, SDL's Wayland driver none for any Ctrl chord.
TEST_F(SdlKeys, EveryChordOfATypingKeyIsQueued) {
    const std::string nul(1, '\0');
    const Uint16 ctrl = KMOD_LCTRL;
    const Uint16 shift = KMOD_LSHIFT;
    struct Chord {
        const char* what;
        SDL_Keycode key;
        Uint16 modifiers;
        const char* typed;  // the text input that follows the key-down, if any
        std::string queued;
    };
    const std::vector<Chord> chords = {
        {"Ctrl+2", SDLK_2, ctrl, nullptr, nul},
        {"Ctrl+Space", SDLK_SPACE, ctrl, nullptr, nul},
        {"Ctrl+Shift+2 (Ctrl+@)", SDLK_2, ctrl | shift, nullptr, nul},
        {"Ctrl+3", SDLK_3, ctrl, nullptr, "\x1b"},
        {"Ctrl+4", SDLK_4, ctrl, nullptr, "\x1c"},
        {"Ctrl+5", SDLK_5, ctrl, nullptr, "\x1d"},
        {"Ctrl+6", SDLK_6, ctrl, nullptr, "\x1e"},
        {"Ctrl+Shift+6 (Ctrl+^)", SDLK_6, ctrl | shift, nullptr, "\x1e"},
        {"Ctrl+7", SDLK_7, KMOD_RCTRL, nullptr, "\x1f"},
        {"Ctrl+8", SDLK_8, ctrl, nullptr, "\x7f"},
        {"Ctrl+[", SDLK_LEFTBRACKET, ctrl, nullptr, "\x1b"},
        {"Ctrl+\\", SDLK_BACKSLASH, ctrl, nullptr, "\x1c"},
        {"Ctrl+]", SDLK_RIGHTBRACKET, ctrl, nullptr, "\x1d"},
        {"Ctrl+/", SDLK_SLASH, ctrl, nullptr, "\x1f"},
        {"Ctrl+`", SDLK_BACKQUOTE, ctrl, nullptr, nul},
        {"Ctrl+0 with its text input (X11)", SDLK_0, ctrl, "0", "0"},
        {"Ctrl+1 without text input (Wayland)", SDLK_1, ctrl, nullptr, "1"},
        {"Ctrl+9", SDLK_9, ctrl, "9", "9"},
        {"Ctrl+-", SDLK_MINUS, ctrl, "-", "-"},
        {"Ctrl+=", SDLK_EQUALS, ctrl, nullptr, "="},
        {"Ctrl+'", SDLK_QUOTE, ctrl, "'", "'"},
        {"Ctrl+,", SDLK_COMMA, ctrl, nullptr, ","},
        {"Ctrl+.", SDLK_PERIOD, ctrl, nullptr, "."},
        {"Ctrl+;", SDLK_SEMICOLON, ctrl, ";", ";"},
        {"Ctrl+Shift+- gives the key's own character", SDLK_MINUS, ctrl | shift, nullptr, "-"},
        {"Ctrl+non-ASCII key", 0xE9, ctrl, "\xc3\xa9", "\xc3\xa9"},
        {"Ctrl+Alt+letter", SDLK_a, ctrl | KMOD_LALT, nullptr, "\x01"},
        {"Ctrl+AltGr+letter", SDLK_b, ctrl | KMOD_MODE, nullptr, "\x02"},
        {"Alt+digit with its text input", SDLK_1, KMOD_LALT, "1", "1"},
        {"Alt+digit without text input", SDLK_2, KMOD_RALT, nullptr, "2"},
        {"Super+letter without text input", SDLK_s, KMOD_LGUI, nullptr, "s"},
        {"Super+letter with its text input", SDLK_s, KMOD_RGUI, "s", "s"},
        {"AltGr+key types its third-level character", SDLK_e, KMOD_MODE, "\xe2\x82\xac", "\xe2\x82\xac"},
        {"AltGr (Right Alt)+key without text input", SDLK_q, KMOD_RALT, nullptr, "q"},
        {"Alt+Space", SDLK_SPACE, KMOD_LALT, nullptr, " "},
    };
    for (const Chord& c : chords) {
        SCOPED_TRACE(c.what);
        std::vector<SDL_Event> events = {keyDown(c.key, c.modifiers)};
        if (c.typed != nullptr)
            events.push_back(text(c.typed));
        events.push_back(keyUp(c.key));
        EXPECT_EQ(queuedBy(events), std::vector<std::string>{c.queued});
    }
    // Chords one after the other, none with text input, each its own key.
    EXPECT_EQ(queuedBy({keyDown(SDLK_2, ctrl), keyDown(SDLK_3, ctrl), keyDown(SDLK_x, KMOD_LALT),
                        keyDown(SDLK_y, KMOD_LALT), text("y")}),
              (std::vector<std::string>{nul, "\x1b", "x", "y"}));
    // A modifier held with a key that neither types nor has a name queues
    // nothing, and held with a named key gives the name.
    EXPECT_EQ(queuedBy({keyDown(SDLK_F13, ctrl), keyDown(SDLK_LSHIFT, ctrl), keyDown(SDLK_LALT, KMOD_LALT),
                        keyDown(SDLK_UP, ctrl), keyDown(SDLK_ESCAPE, KMOD_LALT)}),
              (std::vector<std::string>{"Up", "\x1b"}));
}

}  // namespace
