// The pace of the program's frames on the real platform. In a window of its
// own a program computes frames as fast as it can, or at most a rate asked
// for (--max-fps); in a window another program made (a screensaver's) it
// computes one frame for each picture the display shows, and none while the
// window cannot be seen. The report of the rate (--fps) comes every five
// seconds on standard output. The program's thread waits at the top of a
// frame, inside pollKey; the display thread, a key, the loss of the window
// and a signal wake it. Internal to platform/.
#pragma once

#include <string_view>

namespace display {

// How the frames are paced, from the command line.
struct FramePace {
    bool byDisplay = false;  // one frame for each picture shown
    int maxFps = 0;          // at most this many frames a second; 0 for no limit
    bool report = false;     // the rate on standard output every five seconds
};

// Sets the pace before the window opens, from the program's thread; false
// when the descriptor the waits need cannot be made (errno says why).
bool setFramePace(const FramePace& pace);

// What the wait at the top of a frame ended with.
enum class FrameTurn {
    begin,         // the frame may begin; it is counted for the report
    lookForKey,    // a key, the loss of the window or a signal woke the program
    reportFailed,  // the report could not be written; errno says why
};

// At the top of a frame, with no key pending: waits until the frame may
// begin or something else woke the program, writing any report that falls
// due meanwhile. Begins at once when nothing paces the frames. The
// program's thread alone.
FrameTurn awaitFrameTurn();

// The display thread brought a picture to a window that can be seen: a frame
// paced by the display may begin.
void notePictureShown();

// Queues a key (or the close request) from the display thread and wakes the
// program if it waits for its frame.
void deliverKey(std::string_view text);

// Wakes the program if it waits for its frame, so that it looks for a key or
// a request to end. Safe in a signal handler.
void wakeProgram();

}  // namespace display
