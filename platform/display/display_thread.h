// The display thread, whatever backend shows the window: its life and
// phases, the steady refresh between waits for the window's events, and the
// ways a lost window reaches the program. It knows no display protocol: the
// backend that opened the window hands it a record of its operations.
// Internal to platform/.
#pragma once

#include <string>

namespace display {

// The operations of the backend that opened the window, each called on the
// display thread alone.
struct Backend {
    // Brings what changed in the visible page to the window.
    void (*refresh)();
    // Handles the window's events for up to `ms` milliseconds.
    void (*waitForEvents)(int ms);
    // Releases the window and the connection to its display.
    void (*close)();
    // Whether the window can be seen now (mapped, not wholly covered, the
    // screen lit); null for a window that counts as seen whenever it is
    // open. Pictures brought to a window that can be seen pace the frames
    // of a program that draws into another program's window.
    bool (*canBeSeen)() = nullptr;
};

// What opening the window gave: the backend that shows it, or (none) the
// cause of the failure, the backend having released what it made.
struct Opening {
    const Backend* backend = nullptr;
    std::string failure;
};

// Opens the window titled `title` on the display thread, choosing the
// backend once.
using OpenWindow = Opening (*)(const std::string& title);

// How startDisplay ended.
enum class DisplayStart { open, failed, abandoned };

// Starts the display thread, which opens the window through `open`, and waits
// until the window is open, or could not be opened (`failure` gets the
// cause), or `abandon` has answered true for a second while the window was
// still being made: a display server that froze can keep the thread from
// ever coming back, and the thread is then left to itself.
DisplayStart startDisplay(OpenWindow open, const std::string& title, bool (*abandon)(), std::string& failure);

// Asks the display thread to close the window and end, and waits for it,
// unless it parked for ever after the display connection was lost or it
// does not answer within a few seconds. Returns whether the thread ended
// normally, so that the process may run its exit handlers. Does nothing
// (and returns true) when no display thread was started.
bool stopDisplay();

// Whether the program asked the display thread to stop: the rest of a
// backlog of events need not be handled.
bool stopRequested();

// The window is gone, or the connection to its display: the display thread
// stops drawing into it and the program ends as on a close request, once.
// From any thread.
void loseWindow();

// Whether loseWindow was called.
bool windowLost();

// For a library that would end the process if its handler of a lost
// connection returned (Xlib): reports the loss with `failure` as the cause
// the opening of the window gives, and parks the calling thread for the rest
// of the run. The process then ends without joining it or running exit
// handlers that might reach into the dead connection.
[[noreturn]] void parkDisplayThread(const std::string& failure);

}  // namespace display
