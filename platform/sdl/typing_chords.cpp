// The pending key of a chord of a modifier and a typing key. The drivers
// make no text input when Ctrl is held (SDL's Wayland driver makes none for
// any key, and Xlib's control characters are dropped by SDL), so the text
// is made here from the key, as a terminal would.
#include "typing_chords.h"

namespace sdl {

namespace {

// The UTF-8 form of a character SDL names by its code point.
std::string utf8Of(SDL_Keycode code) {
    const auto c = static_cast<char32_t>(code);
    std::string text;
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
    return text;
}

// Whether the key types a character when pressed alone: its key code is
// that character (the keys without one have codes with SDLK_SCANCODE_MASK
// set), and not one of the control characters SDL gives Escape, Enter, Tab,
// Backspace and Delete.
bool typesACharacter(SDL_Keycode key) {
    return key >= ' ' && key != SDLK_DELETE && (key & SDLK_SCANCODE_MASK) == 0 && key <= 0x10FFFF &&
        !(key >= 0xD800 && key <= 0xDFFF);
}

// What Ctrl with the character `c` gives, as a terminal gives it.
std::string controlOf(SDL_Keycode c) {
    if (c >= 'a' && c <= 'z') {
        c -= 'a' - 'A';
    }
    if (c == ' ' || (c >= '@' && c <= '_') || c == '`' || (c >= '{' && c <= '~')) {
        return std::string(1, static_cast<char>(c & 0x1F));
    }
    if (c == '2') {
        return std::string(1, '\0');
    }
    if (c >= '3' && c <= '7') {
        return std::string(1, static_cast<char>(0x1B + (c - '3')));
    }
    if (c == '8') {
        return "\x7f";
    }
    if (c == '/') {
        return "\x1f";
    }
    return utf8Of(c);
}

}  // namespace

Chord chordOf(SDL_Keycode key, Uint16 modifiers) {
    if (!typesACharacter(key)) {
        return {};
    }
    if ((modifiers & KMOD_CTRL) != 0) {
        return {ChordUse::exact, controlOf(key)};
    }
    if ((modifiers & (KMOD_ALT | KMOD_GUI | KMOD_MODE)) != 0) {
        return {ChordUse::unlessTyped, utf8Of(key)};
    }
    return {};
}

}  // namespace sdl
