// The key table over XKB's key symbols: which pending key a press stands for
// under the keyboard's present state (its layout and modifiers, as the
// display's own keymap gives them); and the keyboard as libxkbcommon holds
// it for a window. Internal to platform/.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <string>

namespace display {

// The pending key of a press of `key` under `state`, before the press
// changes it: the names of the editing, arrow and function keys, Escape,
// Enter, Tab and Backspace; with Ctrl, the control character of the key's
// own character (controlOf); otherwise the text the press types; with Alt or
// Super, where the press types nothing, the key's own character. "" for a
// press that queues nothing (a modifier, keypad 5 with Num Lock off).
std::string pendingKeyOf(xkb_state* state, xkb_keycode_t key);

// A window's keyboard: the context, the display's keymap and the state of
// its keys, owned together.
struct WindowKeyboard {
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
};

// Takes `keymap` and its `state` in place of the keyboard's own; when either
// is null (the display's keymap could not be read), releases both, keeps the
// keyboard as it was and returns false.
bool takeKeymap(WindowKeyboard& keyboard, xkb_keymap* keymap, xkb_state* state);

// Releases the state, the keymap and the context.
void releaseKeyboard(WindowKeyboard& keyboard);

}  // namespace display
