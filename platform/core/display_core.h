// The part of the display that both platform implementations share: the
// pages, the work/visible choice, the marks of changed rows, the key queue and
// the display lock that guards them all. Internal to platform/.
#pragma once

#include "platform.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace display {

// A fair spin lock (tickets served in order): the program's thread takes it
// twice per particle in the plotted fountain, so it must be cheap, and the
// display thread waiting for its refresh must not be overtaken for ever.
struct TicketLock {
    std::atomic<std::uint32_t> next{0};
    std::atomic<std::uint32_t> serving{0};
};

// Waits until ticket is served, spinning and yielding after a while: the
// slow path of acquire, kept out of line so that the taking of a free lock
// stays a few instructions.
void waitForTurn(TicketLock& lock, std::uint32_t ticket);

// Takes the lock, waiting in line until it is ours.
inline void acquire(TicketLock& lock) {
    const std::uint32_t ticket = lock.next.fetch_add(1, std::memory_order_relaxed);
    if (lock.serving.load(std::memory_order_acquire) != ticket) {
        waitForTurn(lock, ticket);
    }
}

// Releases a lock taken by acquire.
inline void release(TicketLock& lock) {
    lock.serving.store(lock.serving.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

inline constexpr int pixelsPerPage = screenWidth * screenHeight;
inline constexpr int keyQueueCapacity = 32;
inline constexpr int keyTextCapacity = 32;  // bytes, with the terminating zero

// One pending key: its text, at most keyTextCapacity - 1 bytes.
struct KeyEntry {
    char text[keyTextCapacity];
};

// Everything guarded by `lock`, plus the program thread's own note that it
// holds the lock (only ever read and written by the program's thread). Only
// the program's thread changes open, pageCount, workPage and the pages, so it
// may read them without the lock (screenPixels does); the display thread
// reads them under it.
struct DisplayState {
    TicketLock lock;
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

// The one display of the process: initialised as a constant, before any code
// runs, and with nothing to destroy, so that no start-up order can reach it
// unmade and nothing is torn down under a thread that still runs when the
// process exits.
extern DisplayState theDisplay;
static_assert(std::is_trivially_destructible_v<DisplayState>);

// The display, as every step and the display thread reach it.
inline DisplayState& state() { return theDisplay; }

// Allocates the zeroed pages and makes page 0 work and visible page.
void openPages(int pages);
// Frees the pages; the screen counts as closed afterwards.
void closePages();

// Takes the lock for one step of the program unless the program holds it;
// returns whether it did, to be handed to endStep. Inline, for plotPixel,
// which takes it twice per particle and frame.
inline bool beginStep() {
    const bool take = !theDisplay.programHoldsLock;
    if (take) {
        acquire(theDisplay.lock);
    }
    return take;
}

// Releases the lock if beginStep took it.
inline void endStep(bool tookLock) {
    if (tookLock) {
        release(theDisplay.lock);
    }
}

// The shared effects of the operations in platform.h, each under the lock as
// that header says.
void setPagesStep(int work, int visible);
void clearScreenStep();
void lockScreenStep();
PackedColor* screenPixelsStep();
void unlockScreenStep(int firstRow, int lastRow);
void plotPixelStep(PackedColor* target, float x, float y, PackedColor color);
std::string pollKeyStep();

// Appends a key to the queue (the caller holds the lock); a full queue drops
// it. Text longer than the entry is cut at a character boundary.
void queueKeyLocked(const char* text);

// Releases the lock if the program's thread holds it: the end of the program
// may come from inside a locked pass.
void releaseProgramLock();

// Rounds a plotted coordinate half away from zero, as plotPixel does;
// saturates outside the int range so that clipping still rejects it.
int roundHalfAway(float v);

}  // namespace display
