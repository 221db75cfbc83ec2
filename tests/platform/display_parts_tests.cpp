// What every display backend shares, on its own: the picture's placement on
// targets of every size and the drawing of its rows there, and the key
// table over XKB's symbols under real layouts (us, de) and a virtual
// keyboard's keymap of its own.
#include "picture_scale.h"
#include "xkb_keys.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The target column that column x of a target shows of the picture, by the
// placement's column ends; -1 outside the picture.
int pictureColumnOf(const display::Placement& p, int x) {
    int start = p.left;
    for (int column = 0; column < screenWidth; ++column) {
        const int end = p.left + p.columnEnd[column];
        if (x >= start && x < end) {
            return column;
        }
        start = end;
    }
    return -1;
}

TEST(PictureScale, WholeScaleIsTheLargestThatFitsCentred) {
    struct Case {
        int width, height, scale, left, top;
    };
    for (const Case& c : {Case{640, 480, 1, 0, 0}, Case{1280, 960, 2, 0, 0}, Case{1300, 1000, 2, 10, 20},
                          Case{3840, 2160, 4, 640, 120}, Case{1000, 600, 1, 180, 60}, Case{600, 400, 1, -20, -40}}) {
        const display::Placement p = display::wholeScalePlacement(c.width, c.height);
        EXPECT_EQ(p.columnEnd[0], c.scale) << c.width << "x" << c.height;
        EXPECT_EQ(p.columnEnd[screenWidth - 1], screenWidth * c.scale);
        EXPECT_EQ(p.rowEnd[screenHeight - 1], screenHeight * c.scale);
        EXPECT_EQ(p.left, c.left);
        EXPECT_EQ(p.top, c.top);
    }
}

TEST(PictureScale, FillingBlocksAreTheTwoWholeSizesAroundTheShare) {
    for (const auto& [width, height] : {std::pair{960, 720}, std::pair{800, 600}, std::pair{1600, 1200}}) {
        const display::Placement p = display::fillingPlacement(width, height);
        EXPECT_EQ(p.left, 0);
        EXPECT_EQ(p.top, 0);
        EXPECT_EQ(p.columnEnd[screenWidth - 1], width);
        EXPECT_EQ(p.rowEnd[screenHeight - 1], height);
        const int low = width / screenWidth;
        for (int column = 0; column < screenWidth; ++column) {
            const int block = p.columnEnd[column] - (column == 0 ? 0 : p.columnEnd[column - 1]);
            EXPECT_TRUE(block == low || block == low + 1) << width << ": column " << column << " is " << block;
        }
    }
}

// Each row drawn shows every picture pixel as its block, exactly, and leaves
// the target beyond the picture (and beyond the row's blocks) as it was.
TEST(PictureScale, RowsLandAsBlocksAndNothingElseChanges) {
    constexpr PackedColor untouched = 0xDEADBEu;
    std::vector<PackedColor> picture(static_cast<std::size_t>(screenWidth) * screenHeight);
    for (std::size_t i = 0; i < picture.size(); ++i) {
        picture[i] = static_cast<PackedColor>((i * 2654435761u) & 0xFFFFFFu);
    }
    for (const bool filling : {false, true}) {
        for (const auto& [width, height] : {std::pair{960, 720}, std::pair{1300, 1000}, std::pair{600, 400}}) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + (filling ? " filled" : ""));
            const display::Placement p =
                filling ? display::fillingPlacement(width, height) : display::wholeScalePlacement(width, height);
            std::vector<PackedColor> target(static_cast<std::size_t>(width) * height, untouched);
            for (const int row : {0, 1, 239, 479}) {
                display::drawRow(p, row, picture.data() + row * screenWidth, target.data(),
                                 static_cast<std::size_t>(width));
            }
            for (int y = 0; y < height; ++y) {
                int row = -1;
                for (const int drawn : {0, 1, 239, 479}) {
                    if (y >= display::targetRowOf(p, drawn) && y < display::targetRowEndOf(p, drawn)) {
                        row = drawn;
                    }
                }
                for (int x = 0; x < width; ++x) {
                    const int column = pictureColumnOf(p, x);
                    const PackedColor expected =
                        row >= 0 && column >= 0 ? picture[row * screenWidth + column] : untouched;
                    ASSERT_EQ(target[static_cast<std::size_t>(y) * width + x], expected) << "at " << x << "," << y;
                }
            }
        }
    }
}

// XKB numbers the keys from evdev's codes plus 8.
constexpr xkb_keycode_t keyOf(int evdev) { return static_cast<xkb_keycode_t>(evdev + 8); }

class XkbKeys : public testing::Test {
protected:
    void SetUp() override {
        context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        ASSERT_NE(context_, nullptr);
    }
    void TearDown() override {
        xkb_state_unref(state_);
        xkb_keymap_unref(keymap_);
        xkb_context_unref(context_);
    }

    void useLayout(const char* layout) {
        const xkb_rule_names names = {"evdev", "pc105", layout, "", ""};
        useKeymap(xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    }

    void useKeymap(xkb_keymap* keymap) {
        ASSERT_NE(keymap, nullptr) << "no keymap (Debian package xkb-data)";
        xkb_state_unref(state_);
        xkb_keymap_unref(keymap_);
        keymap_ = keymap;
        state_ = xkb_state_new(keymap_);
    }

    // The pending key of `key` pressed with `held` down (each pressed in
    // order, then all released again), `numLock` toggled on first.
    std::string press(int key, std::initializer_list<int> held = {}, bool numLock = false) {
        if (numLock) {
            xkb_state_update_key(state_, keyOf(KEY_NUMLOCK), XKB_KEY_DOWN);
            xkb_state_update_key(state_, keyOf(KEY_NUMLOCK), XKB_KEY_UP);
        }
        for (const int modifier : held) {
            xkb_state_update_key(state_, keyOf(modifier), XKB_KEY_DOWN);
        }
        const std::string text = display::pendingKeyOf(state_, keyOf(key));
        for (const int modifier : held) {
            xkb_state_update_key(state_, keyOf(modifier), XKB_KEY_UP);
        }
        if (numLock) {
            xkb_state_update_key(state_, keyOf(KEY_NUMLOCK), XKB_KEY_DOWN);
            xkb_state_update_key(state_, keyOf(KEY_NUMLOCK), XKB_KEY_UP);
        }
        return text;
    }

    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
};

TEST_F(XkbKeys, UsLayout) {
    useLayout("us");
    struct Case {
        const char* what;
        int key;
        std::initializer_list<int> held;
        bool numLock;
        std::string text;
    };
    const Case cases[] = {
        {"q", KEY_Q, {}, false, "q"},
        {"Shift+q", KEY_Q, {KEY_LEFTSHIFT}, false, "Q"},
        {"space", KEY_SPACE, {}, false, " "},
        {"Escape", KEY_ESC, {}, false, "\x1b"},
        {"Enter", KEY_ENTER, {}, false, "\r"},
        {"keypad Enter", KEY_KPENTER, {}, false, "\r"},
        {"Tab", KEY_TAB, {}, false, "\t"},
        {"Shift+Tab", KEY_TAB, {KEY_LEFTSHIFT}, false, "\t"},
        {"Backspace", KEY_BACKSPACE, {}, false, "\b"},
        {"Delete", KEY_DELETE, {}, false, "Delete"},
        {"Page Down", KEY_PAGEDOWN, {}, false, "PageDown"},
        {"Up", KEY_UP, {}, false, "Up"},
        {"F1", KEY_F1, {}, false, "F1"},
        {"F12", KEY_F12, {}, false, "F12"},
        {"Ctrl+a", KEY_A, {KEY_LEFTCTRL}, false, "\x01"},
        {"Ctrl+Shift+z", KEY_Z, {KEY_LEFTCTRL, KEY_LEFTSHIFT}, false, "\x1a"},
        {"Ctrl+2", KEY_2, {KEY_LEFTCTRL}, false, std::string(1, '\0')},
        {"Ctrl+Space", KEY_SPACE, {KEY_LEFTCTRL}, false, std::string(1, '\0')},
        {"Ctrl+[", KEY_LEFTBRACE, {KEY_LEFTCTRL}, false, "\x1b"},
        {"Ctrl+8", KEY_8, {KEY_LEFTCTRL}, false, "\x7f"},
        {"Ctrl+/", KEY_SLASH, {KEY_LEFTCTRL}, false, "\x1f"},
        {"Ctrl+1", KEY_1, {KEY_LEFTCTRL}, false, "1"},
        {"Ctrl+Up", KEY_UP, {KEY_LEFTCTRL}, false, "Up"},
        {"Alt+e", KEY_E, {KEY_LEFTALT}, false, "e"},
        {"keypad 8, Num Lock on", KEY_KP8, {}, true, "8"},
        {"keypad 8, Num Lock off", KEY_KP8, {}, false, "Up"},
        {"keypad 0, Num Lock off", KEY_KP0, {}, false, "Insert"},
        {"keypad 5, Num Lock off", KEY_KP5, {}, false, ""},
        {"Shift alone", KEY_LEFTSHIFT, {}, false, ""},
        {"Ctrl alone", KEY_LEFTCTRL, {}, false, ""},
        {"Caps Lock", KEY_CAPSLOCK, {}, false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(press(c.key, c.held, c.numLock), c.text) << c.what;
    }
}

TEST_F(XkbKeys, GermanLayoutBeyondAscii) {
    useLayout("de");
    EXPECT_EQ(press(KEY_APOSTROPHE), "\u00e4");
    EXPECT_EQ(press(KEY_APOSTROPHE, {KEY_LEFTCTRL}), "\u00e4") << "Ctrl+\u00e4: the key's own character";
    EXPECT_EQ(press(KEY_E, {KEY_RIGHTALT}), "\u20ac") << "AltGr+e";
    EXPECT_EQ(press(KEY_Z), "y") << "the layout's own letters";
    EXPECT_EQ(press(KEY_Z, {KEY_LEFTCTRL}), "\x19") << "Ctrl+y where the key is y";
}

// A virtual keyboard (an on-screen keyboard, a remote desktop, wtype) sends
// a keymap of its own, a key for each character it types.
TEST_F(XkbKeys, VirtualKeyboardsOwnKeymap) {
    const char* const keymap = R"keymap(xkb_keymap {
        xkb_keycodes "(unnamed)" { minimum = 8; maximum = 11; <K1> = 9; <K2> = 10; <K3> = 11; };
        xkb_types "(unnamed)" { include "complete" };
        xkb_compatibility "(unnamed)" { include "complete" };
        xkb_symbols "(unnamed)" {
            key <K1> {[ EuroSign ]};
            key <K2> {[ adiaeresis ]};
            key <K3> {[ Control_L ]};
            modifier_map Control { <K3> };
        };
    };)keymap";
    useKeymap(xkb_keymap_new_from_string(context_, keymap, XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
    EXPECT_EQ(display::pendingKeyOf(state_, 9), "\u20ac");
    // The modifiers as a virtual keyboard sends them: the mask alone.
    const xkb_mod_mask_t control = 1u << xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_CTRL);
    xkb_state_update_mask(state_, control, 0, 0, 0, 0, 0);
    EXPECT_EQ(display::pendingKeyOf(state_, 9), "\u20ac") << "Ctrl+\u20ac";
    EXPECT_EQ(display::pendingKeyOf(state_, 10), "\u00e4") << "Ctrl+\u00e4";
}

}  // namespace
