// The part of the display that both platform implementations share: the
// pages, the work/visible choice, the marks of changed rows, the key queue and
// the display lock that guards them all. Internal to platform/: only the
// platform's own libraries see it (the in-memory platform offers tests and
// tools what they need of it through memory_platform.h).
#pragma once

#include "display_lock.h"
#include "platform.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace display {

inline constexpr int pixelsPerPage = screenWidth * screenHeight;
inline constexpr int keyQueueCapacity = 32;
inline constexpr int keyTextCapacity = 32;  // bytes, with the terminating zero

// One pending key: its text, at most keyTextCapacity - 1 bytes.
struct KeyEntry {
    char text[keyTextCapacity];
    std::size_t length;
};

// Everything guarded by `lock`, plus the program thread's own note that it
// holds the lock (only ever read and written by the program's thread). Only
// the program's thread changes open, pageCount, workPage and the pages, so it
// may read them without the lock (screenPixels does); the display thread
// reads them under it.
struct DisplayState {
    DisplayLock lock;
    bool programHoldsLock = false;
    bool open = false;
    int pageCount = 0;
    int workPage = 0;
    int visiblePage = 0;
    PackedColor* pages[2] = {nullptr, nullptr};
    // Rows of the visible page changed since the last refresh; wholePage
    // marks every row (a change of the visible page).
    bool rowChanged[screenHeight] = {};
    bool wholePage = false;
    KeyEntry keys[keyQueueCapacity] = {};
    int keyHead = 0;
    int keyCount = 0;
};

static_assert(std::is_trivially_destructible_v<DisplayState>);

// The one display of the process, as every step and the display thread reach
// it: initialised as a constant, before any code runs (so reaching it costs no
// guard), and with nothing to destroy, so that no start-up order can reach it
// unmade and nothing is torn down under a thread that still runs when the
// process exits.
inline DisplayState& state() {
    static constinit DisplayState theDisplay;
    return theDisplay;
}

// Makes the display lock the biased form if asked for and the system offers
// its barrier, else the ticket lock alone; returns whether it is biased.
// Only while no thread holds or waits for the lock: before main, while the
// process has one thread, it asks for the biased form.
bool chooseLock(bool biased);

// Allocates the zeroed pages and makes page 0 work and visible page.
void openPages(int pages);
// Frees the pages; the screen counts as closed afterwards.
void closePages();

// Takes the lock for one step of the program unless the program holds it;
// returns whether it did, to be handed to unlockAfterStep. Inline, for
// plotPixel, which takes it twice per particle and frame.
inline bool lockForStep() {
    DisplayState& s = state();
    const bool take = !s.programHoldsLock;
    if (take) {
        programLock(s.lock);
    }
    return take;
}

// Releases the lock if lockForStep took it.
inline void unlockAfterStep(bool tookLock) {
    if (tookLock) {
        programUnlock(state().lock);
    }
}

// The shared part of setPages and pollKey, which each platform wraps (the
// core defines the other screen operations of platform.h outright), under the
// lock as that header says.
void setPagesStep(int work, int visible);
std::string pollKeyStep();

// Appends a key to the queue (the caller holds the lock); a full queue drops
// it, and empty text is no key. The text may hold zero bytes (Ctrl+Space is
// "\x00"); text longer than the entry is cut at a character boundary.
void queueKeyLocked(std::string_view text);

// The display thread's transfer of the visible page: under the lock, hands
// each row changed since the last transfer (every row when `all`) to
// take(context, row, pixels), clears the marks, and returns whether a screen
// is open. The lock is held throughout, so `take` does no more than a copy.
bool takeChangedRows(bool all, void (*take)(void* context, int row, const PackedColor* pixels), void* context);

// Appends a key from the display thread, taking the lock for it.
void queueKey(std::string_view text);

// Releases the lock if the program's thread holds it: the end of the program
// may come from inside a locked pass.
void releaseProgramLock();

// Rounds a plotted coordinate half away from zero, as plotPixel does;
// saturates outside the int range so that clipping still rejects it.
int roundHalfAway(float v);

}  // namespace display
