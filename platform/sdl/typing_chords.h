// The pending key of a chord: Ctrl, Alt, Super or AltGr held with a key that
// types a character when pressed alone. Internal to platform/sdl.
#pragma once

#include <SDL.h>

#include <string>

namespace sdl {

// How the display thread takes a chord's text.
enum class ChordUse {
    none,         // no chord of a typing key: the press goes by its name or its text input
    exact,        // queue `text`, and not the text input the press may also make
    unlessTyped,  // queue the press's text input if it makes one, otherwise `text`
};

struct Chord {
    ChordUse use = ChordUse::none;
    std::string text;  // may be one zero byte (Ctrl+Space)
};

// The chord of `key` (SDL's key code: the character the key types without
// Shift in the present layout) held with `modifiers`. With Ctrl, the
// character a terminal gives: Ctrl+letter, Ctrl+@ to Ctrl+_ and
// Ctrl+Space the control characters 0 to 31, Ctrl+2 to Ctrl+8 and Ctrl+/
// those of xterm, any other key its own character; with Alt, Super or AltGr
// alone, the key's own character, unless the press types one of its own.
Chord chordOf(SDL_Keycode key, Uint16 modifiers);

}  // namespace sdl
