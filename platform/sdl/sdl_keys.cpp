// The keyboard of the SDL2 platform on the display thread: the key table
// (which pending-key text a key-down event stands for), and the pairing of
// key-downs with the text input that follows them.
#include "sdl_keys.h"

#include "display_core.h"
#include "typing_chords.h"

namespace sdl {

namespace {

// The pending-key name of one key-down event, or null when the press has no
// name here (it types a character, which comes as text input or as a chord,
// or it is a modifier or a key without a name). A keypad key that types a
// digit with Num Lock on gets its name without Num Lock (KP_8 "Up").
const char* keyDownText(SDL_Keycode key) {
    switch (key) {
    case SDLK_ESCAPE:
        return "\x1b";
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER:
        return "\r";
    case SDLK_TAB:
    case SDLK_KP_TAB:
        return "\t";
    case SDLK_BACKSPACE:
    case SDLK_KP_BACKSPACE:
        return "\b";
    case SDLK_UP:
        return "Up";
    case SDLK_DOWN:
        return "Down";
    case SDLK_LEFT:
        return "Left";
    case SDLK_RIGHT:
        return "Right";
    case SDLK_INSERT:
        return "Insert";
    case SDLK_DELETE:
        return "Delete";
    case SDLK_HOME:
        return "Home";
    case SDLK_END:
        return "End";
    case SDLK_PAGEUP:
        return "PageUp";
    case SDLK_PAGEDOWN:
        return "PageDown";
    case SDLK_F1:
        return "F1";
    case SDLK_F2:
        return "F2";
    case SDLK_F3:
        return "F3";
    case SDLK_F4:
        return "F4";
    case SDLK_F5:
        return "F5";
    case SDLK_F6:
        return "F6";
    case SDLK_F7:
        return "F7";
    case SDLK_F8:
        return "F8";
    case SDLK_F9:
        return "F9";
    case SDLK_F10:
        return "F10";
    case SDLK_F11:
        return "F11";
    case SDLK_F12:
        return "F12";
    case SDLK_KP_8:
        return "Up";
    case SDLK_KP_2:
        return "Down";
    case SDLK_KP_4:
        return "Left";
    case SDLK_KP_6:
        return "Right";
    case SDLK_KP_0:
        return "Insert";
    case SDLK_KP_PERIOD:
        return "Delete";
    case SDLK_KP_7:
        return "Home";
    case SDLK_KP_1:
        return "End";
    case SDLK_KP_9:
        return "PageUp";
    case SDLK_KP_3:
        return "PageDown";
    default:
        break;
    }
    return nullptr;  // KP_5, modifiers, unnamed keys, typed characters
}

// The keypad keys that type a digit or the decimal point when Num Lock is on
// and are editing and arrow keys when it is off.
bool typesOnTheKeypad(SDL_Keycode key) { return (key >= SDLK_KP_1 && key <= SDLK_KP_0) || key == SDLK_KP_PERIOD; }

}  // namespace

void releaseHeldText(KeyState& keys) {
    if (!keys.held.empty()) {
        display::queueKey(keys.held);
        keys.held.clear();
    }
}

void handleKeyDown(KeyState& keys, const SDL_KeyboardEvent& key) {
    if (key.repeat != 0) {
        keys.dropNextText = true;  // and so is the text it may type
        return;
    }
    const char* const name = keyDownText(key.keysym.sym);
    const Chord chord = name == nullptr ? chordOf(key.keysym.sym, key.keysym.mod) : Chord{};
    if ((name != nullptr && typesOnTheKeypad(key.keysym.sym)) || chord.use == ChordUse::unlessTyped) {
        // The drivers send a key's text right behind its key-down, so the
        // next event tells whether it types, whatever SDL believes of Num
        // Lock (its modifier state can differ from the display's).
        keys.held = name != nullptr ? std::string(name) : chord.text;
        keys.dropNextText = false;
        return;
    }
    if (name != nullptr) {
        display::queueKey(name);
    } else if (chord.use == ChordUse::exact) {
        display::queueKey(chord.text);
    }
    // A press queued here must not come back through text input.
    keys.dropNextText = name != nullptr || chord.use == ChordUse::exact;
}

void settleHeldText(KeyState& keys, bool textInput) {
    if (!keys.held.empty()) {
        if (textInput) {
            keys.held.clear();  // the press typed: Num Lock is on, or the chord has a character of its own
        } else {
            releaseHeldText(keys);
        }
    }
}

void handleTextInput(KeyState& keys, const char* text) {
    if (!keys.dropNextText) {
        display::queueKey(text);
    }
    keys.dropNextText = false;
}

}  // namespace sdl
