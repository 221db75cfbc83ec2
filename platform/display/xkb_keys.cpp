// The key table over XKB's key symbols.
#include "xkb_keys.h"

#include "key_text.h"

#include <xkbcommon/xkbcommon-keysyms.h>

namespace display {

namespace {

// The pending-key name of a key symbol, or null when it has none here (it
// types a character, or it is a modifier or a key without a name). The
// keypad's symbols follow Num Lock: KP_8 types "8", KP_Up is "Up".
const char* nameOf(xkb_keysym_t symbol) {
    switch (symbol) {
    case XKB_KEY_Escape:
        return "\x1b";
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter:
        return "\r";
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab:
    case XKB_KEY_KP_Tab:
        return "\t";
    case XKB_KEY_BackSpace:
        return "\b";
    case XKB_KEY_Up:
    case XKB_KEY_KP_Up:
        return "Up";
    case XKB_KEY_Down:
    case XKB_KEY_KP_Down:
        return "Down";
    case XKB_KEY_Left:
    case XKB_KEY_KP_Left:
        return "Left";
    case XKB_KEY_Right:
    case XKB_KEY_KP_Right:
        return "Right";
    case XKB_KEY_Insert:
    case XKB_KEY_KP_Insert:
        return "Insert";
    case XKB_KEY_Delete:
    case XKB_KEY_KP_Delete:
        return "Delete";
    case XKB_KEY_Home:
    case XKB_KEY_KP_Home:
        return "Home";
    case XKB_KEY_End:
    case XKB_KEY_KP_End:
        return "End";
    case XKB_KEY_Page_Up:
    case XKB_KEY_KP_Page_Up:
        return "PageUp";
    case XKB_KEY_Page_Down:
    case XKB_KEY_KP_Page_Down:
        return "PageDown";
    default:
        break;
    }
    if (symbol >= XKB_KEY_F1 && symbol <= XKB_KEY_F12) {
        static const char* const functionKeys[] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                                   "F7", "F8", "F9", "F10", "F11", "F12"};
        return functionKeys[symbol - XKB_KEY_F1];
    }
    return nullptr;
}

bool active(xkb_state* state, const char* modifier) {
    return xkb_state_mod_name_is_active(state, modifier, XKB_STATE_MODS_EFFECTIVE) > 0;
}

// The character the key types at its first level in the present layout,
// without any modifier: the key's own character, or 0.
char32_t ownCharacterOf(xkb_state* state, xkb_keycode_t key) {
    xkb_keymap* const keymap = xkb_state_get_keymap(state);
    const xkb_layout_index_t layout = xkb_state_key_get_layout(state, key);
    const xkb_keysym_t* symbols = nullptr;
    if (layout == XKB_LAYOUT_INVALID || xkb_keymap_key_get_syms_by_level(keymap, key, layout, 0, &symbols) < 1) {
        return 0;
    }
    return xkb_keysym_to_utf32(symbols[0]);
}

}  // namespace

std::string pendingKeyOf(xkb_state* state, xkb_keycode_t key) {
    if (const char* const name = nameOf(xkb_state_key_get_one_sym(state, key))) {
        return name;
    }
    const char32_t own = ownCharacterOf(state, key);
    if (active(state, XKB_MOD_NAME_CTRL)) {
        // XKB's own text for Ctrl chords knows only the ASCII letters and
        // symbols; a terminal's table gives every typing key one.
        return typesACharacter(own) ? controlOf(own) : std::string();
    }
    char text[64];
    const int length = xkb_state_key_get_utf8(state, key, text, sizeof text);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof text &&
        typesACharacter(static_cast<unsigned char>(text[0]))) {
        return std::string(text, static_cast<std::size_t>(length));
    }
    if ((active(state, XKB_MOD_NAME_ALT) || active(state, XKB_MOD_NAME_LOGO)) && typesACharacter(own)) {
        return utf8Of(own);
    }
    return std::string();
}

bool takeKeymap(WindowKeyboard& keyboard, xkb_keymap* keymap, xkb_state* state) {
    if (keymap == nullptr || state == nullptr) {
        xkb_state_unref(state);
        xkb_keymap_unref(keymap);
        return false;
    }
    xkb_state_unref(keyboard.state);
    xkb_keymap_unref(keyboard.keymap);
    keyboard.keymap = keymap;
    keyboard.state = state;
    return true;
}

void releaseKeyboard(WindowKeyboard& keyboard) {
    xkb_state_unref(keyboard.state);
    xkb_keymap_unref(keyboard.keymap);
    xkb_context_unref(keyboard.context);
    keyboard = WindowKeyboard{};
}

}  // namespace display
