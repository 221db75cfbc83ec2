// The key table over XKB's symbols, which both backends share: presses of
// keys under a keymap compiled from the layouts' names and a state of the
// modifiers and locks, and the pending key each stands for.
#include "xkb_keys.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <string>
#include <vector>

namespace {

// XKB's key codes on X11 and Wayland: the kernel's plus 8.
enum Key : xkb_keycode_t {
    escape = 9,
    one = 10,
    two = 11,
    three = 12,
    six = 15,
    eight = 17,
    backspace = 22,
    tab = 23,
    e = 26,
    bracketLeft = 34,
    enter = 36,
    control = 37,
    a = 38,
    aUmlautDe = 48,
    shift = 50,
    z = 52,
    c = 54,
    slash = 61,
    alt = 64,
    space = 65,
    f1 = 67,
    f9 = 75,
    f10 = 76,
    keypad8 = 80,
    keypad5 = 84,
    keypadDecimal = 91,
    f12 = 96,
    keypadEnter = 104,
    home = 110,
    up = 111,
    pageUp = 112,
    left = 113,
    right = 114,
    end = 115,
    down = 116,
    pageDown = 117,
    insert = 118,
    deleteKey = 119,
};

struct Case {
    const char* what;
    const char* layout;
    std::vector<const char*> held;    // modifiers held down
    std::vector<const char*> locked;  // modifiers locked
    xkb_keycode_t key;
    std::string expected;  // "" for a press that queues nothing
};

class XkbKeys : public testing::Test {
protected:
    void SetUp() override {
        context_ = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
        ASSERT_NE(context_, nullptr);
    }
    void TearDown() override { xkb_context_unref(context_); }

    // The pending key of `c`'s press, under its layout and modifiers.
    std::string pendingKeyOfCase(const Case& c) {
        const xkb_rule_names names{"evdev", "pc105", c.layout, "", ""};
        xkb_keymap* const keymap = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        EXPECT_NE(keymap, nullptr) << "no keymap for the layout " << c.layout << " (Debian package xkb-data)";
        if (keymap == nullptr) {
            return "(no keymap)";
        }
        xkb_state* const state = xkb_state_new(keymap);
        xkb_mod_mask_t held = 0, locked = 0;
        for (const char* name : c.held)
            held |= xkb_mod_mask_t{1} << xkb_keymap_mod_get_index(keymap, name);
        for (const char* name : c.locked)
            locked |= xkb_mod_mask_t{1} << xkb_keymap_mod_get_index(keymap, name);
        xkb_state_update_mask(state, held, 0, locked, 0, 0, 0);
        const std::string key = display::pendingKeyOf(state, c.key);
        xkb_state_unref(state);
        xkb_keymap_unref(keymap);
        return key;
    }

    xkb_context* context_ = nullptr;
};

TEST_F(XkbKeys, EachPressStandsForItsPendingKey) {
    const char* const shiftMod = XKB_MOD_NAME_SHIFT;
    const char* const ctrl = XKB_MOD_NAME_CTRL;
    const char* const altMod = XKB_MOD_NAME_ALT;
    const char* const numLock = XKB_MOD_NAME_NUM;
    const std::vector<Case> cases = {
        {"typed character", "us", {}, {}, a, "a"},
        {"shifted character", "us", {shiftMod}, {}, a, "A"},
        {"Caps Lock", "us", {}, {"Lock"}, z, "Z"},
        {"non-ASCII character of the layout", "de", {}, {}, aUmlautDe, "\xc3\xa4"},
        {"AltGr's character", "de", {"Mod5"}, {}, e, "\xe2\x82\xac"},
        {"Escape", "us", {}, {}, escape, "\x1b"},
        {"Enter", "us", {}, {}, enter, "\r"},
        {"keypad Enter", "us", {}, {}, keypadEnter, "\r"},
        {"Tab", "us", {}, {}, tab, "\t"},
        {"Shift+Tab", "us", {shiftMod}, {}, tab, "\t"},
        {"Backspace", "us", {}, {}, backspace, "\b"},
        {"Ctrl+a", "us", {ctrl}, {}, a, "\x01"},
        {"Ctrl+c", "us", {ctrl}, {}, c, "\x03"},
        {"Ctrl+z", "us", {ctrl}, {}, z, "\x1a"},
        {"Ctrl+2", "us", {ctrl}, {}, two, std::string(1, '\0')},
        {"Ctrl+Space", "us", {ctrl}, {}, space, std::string(1, '\0')},
        {"Ctrl+3", "us", {ctrl}, {}, three, "\x1b"},
        {"Ctrl+6", "us", {ctrl}, {}, six, "\x1e"},
        {"Ctrl+8", "us", {ctrl}, {}, eight, "\x7f"},
        {"Ctrl+[", "us", {ctrl}, {}, bracketLeft, "\x1b"},
        {"Ctrl+/", "us", {ctrl}, {}, slash, "\x1f"},
        {"Ctrl+1", "us", {ctrl}, {}, one, "1"},
        {"Ctrl+Shift+a", "us", {ctrl, shiftMod}, {}, a, "\x01"},
        {"Ctrl+ä, by the key's own character", "de", {ctrl}, {}, aUmlautDe, "\xc3\xa4"},
        {"Alt+a", "us", {altMod}, {}, a, "a"},
        {"Up", "us", {}, {}, up, "Up"},
        {"Down", "us", {}, {}, down, "Down"},
        {"Left", "us", {}, {}, left, "Left"},
        {"Right", "us", {}, {}, right, "Right"},
        {"Insert", "us", {}, {}, insert, "Insert"},
        {"Delete", "us", {}, {}, deleteKey, "Delete"},
        {"Home", "us", {}, {}, home, "Home"},
        {"End", "us", {}, {}, end, "End"},
        {"Page Up", "us", {}, {}, pageUp, "PageUp"},
        {"Page Down", "us", {}, {}, pageDown, "PageDown"},
        {"F1", "us", {}, {}, f1, "F1"},
        {"F9", "us", {}, {}, f9, "F9"},
        {"F10", "us", {}, {}, f10, "F10"},
        {"F12", "us", {}, {}, f12, "F12"},
        {"keypad 8 without Num Lock", "us", {}, {}, keypad8, "Up"},
        {"keypad 8 with Num Lock", "us", {}, {numLock}, keypad8, "8"},
        {"keypad 5 without Num Lock", "us", {}, {}, keypad5, ""},
        {"keypad . with Num Lock", "us", {}, {numLock}, keypadDecimal, "."},
        {"Shift alone", "us", {}, {}, shift, ""},
        {"Ctrl alone", "us", {}, {}, control, ""},
        {"Alt alone", "us", {}, {}, alt, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pendingKeyOfCase(c), c.expected) << c.what;
    }
}

// A virtual keyboard (an on-screen keyboard, a remote desktop, wtype) sends
// a keymap of its own, a key for each character it types, and its
// modifiers as a mask alone: Ctrl with such a key gives its character.
TEST_F(XkbKeys, VirtualKeyboardsOwnKeymap) {
    const char* const text = R"keymap(xkb_keymap {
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
    xkb_keymap* const keymap =
        xkb_keymap_new_from_string(context_, text, XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    ASSERT_NE(keymap, nullptr);
    xkb_state* const state = xkb_state_new(keymap);
    EXPECT_EQ(display::pendingKeyOf(state, 9), "\u20ac");
    xkb_state_update_mask(state, xkb_mod_mask_t{1} << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CTRL), 0, 0, 0, 0,
                          0);
    EXPECT_EQ(display::pendingKeyOf(state, 9), "\u20ac") << "Ctrl+\u20ac";
    EXPECT_EQ(display::pendingKeyOf(state, 10), "\u00e4") << "Ctrl+\u00e4";
    xkb_state_unref(state);
    xkb_keymap_unref(keymap);
}

}  // namespace
