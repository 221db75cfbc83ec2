// The pending key of a chord of a modifier and a typing key. SDL makes no
// text input when Ctrl is held (it drops Xlib's control characters), so the
// text is made here from the key, as a terminal would.
#include "typing_chords.h"

#include "key_text.h"

namespace sdl {

namespace {

// Whether the key types a character when pressed alone: its key code is
// that character (the keys without one have codes with SDLK_SCANCODE_MASK
// set).
bool typesACharacter(SDL_Keycode key) {
    return key >= 0 && (key & SDLK_SCANCODE_MASK) == 0 && display::typesACharacter(static_cast<char32_t>(key));
}

}  // namespace

Chord chordOf(SDL_Keycode key, Uint16 modifiers) {
    if (!typesACharacter(key)) {
        return {};
    }
    if ((modifiers & KMOD_CTRL) != 0) {
        return {ChordUse::exact, display::controlOf(static_cast<char32_t>(key))};
    }
    if ((modifiers & (KMOD_ALT | KMOD_GUI | KMOD_MODE)) != 0) {
        return {ChordUse::unlessTyped, display::utf8Of(static_cast<char32_t>(key))};
    }
    return {};
}

}  // namespace sdl
