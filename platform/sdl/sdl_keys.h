// The keyboard of the SDL2 platform on the display thread: the key table
// (the pending-key text of a key-down: the names of the editing, arrow and
// function keys, Escape, Return, Tab, Backspace, and the chords of typing
// keys, typing_chords.h), and the pairing of key-downs with the text input that
// follows them, so that each press queues one pending key. Internal to
// platform/sdl.
#pragma once

#include <SDL.h>

#include <string>
#include <string_view>

namespace sdl {

// What the keyboard keeps between events; touched by the display thread
// alone.
struct KeyState {
    bool dropNextText = false;  // the next text input belongs to a press already handled
    std::string held;           // a press's text, until the next event shows whether it typed
};

// A key-down: queues the key's name or its chord's text, or holds a keypad
// key's name or a chord's fallback back until the next event, or (a typing
// key, a repeat) queues nothing.
void handleKeyDown(KeyState& keys, const SDL_KeyboardEvent& key);

// A text input: queued unless it belongs to a press already queued by name.
void handleTextInput(KeyState& keys, const char* text);

// Before each event: a held text is dropped when the event is the press's
// own text input (`textInput`: Num Lock is on, the chord typed), and queued
// otherwise.
void settleHeldText(KeyState& keys, bool textInput);

// Queues the text held back by the last key-down, if any: the event after it
// was not its text input (a keypad key with Num Lock off, a chord that typed
// nothing).
void releaseHeldText(KeyState& keys);

}  // namespace sdl
