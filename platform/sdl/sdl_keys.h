// The keyboard of the SDL2 platform on the display thread: the key table
// (the pending-key text of a key-down: the names of the editing, arrow and
// function keys, Escape, Return, Tab, Backspace, and the control characters
// of Ctrl+letter), and the pairing of key-downs with the text input that
// follows them, so that each press queues one pending key. Internal to
// platform/sdl.
#pragma once

#include <SDL.h>

namespace sdl {

// What the keyboard keeps between events; touched by the display thread
// alone.
struct KeyState {
    bool dropNextText = false;       // the next text input belongs to a press already handled
    const char* heldName = nullptr;  // a keypad key's name, until the next event shows whether it typed
};

// Appends a pending key from the display thread, under the display lock (a
// full queue drops it).
void queueKey(const char* text);

// A key-down: queues the key's name, or holds a keypad key's name back until
// the next event, or (a typing key, a repeat) queues nothing.
void handleKeyDown(KeyState& keys, const SDL_KeyboardEvent& key);

// A text input: queued unless it belongs to a press already queued by name.
void handleTextInput(KeyState& keys, const char* text);

// Before each event: a held keypad name is dropped when the event is its
// text (`textInput`: Num Lock is on), and queued otherwise.
void settleHeldName(KeyState& keys, bool textInput);

// Queues the keypad name held back by the last key-down, if any: the event
// after it was not its text, so Num Lock was off.
void releaseHeldName(KeyState& keys);

}  // namespace sdl
