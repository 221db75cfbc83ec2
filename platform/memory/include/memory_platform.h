// Controls of the in-memory platform, for tests and tools: no window and no
// thread; the caller scripts the clock, the pending keys and the generator,
// and observes what a window would show, and what a display thread would do
// with the display lock. Linked with platform_memory only; tests, benchmarks
// and tools reach the platform's internals through this header alone (and
// the display lock itself through display_lock.h, linked with platform_lock).
#pragma once

#include "platform.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string_view>

namespace memory {

// Thrown by endProgram, so that a whole program run can return to its caller.
struct ProgramEnded {
    int status;
};

// Back to the state of a fresh process: no screen, no keys, generator state
// 1, clock reading 0, no observers, no recorded end, the display lock in the
// form chosen at start-up.
void reset();

// The form of the display lock: biased towards the program's thread (no
// atomic read-modify-write on its side, a membarrier on the display's), the
// start-up choice where the system offers membarrier, or the ticket lock
// that every taker shares. Returns whether the biased form is in use. Only
// while no other thread may take the lock.
bool useBiasedLock(bool biased);

// Every later secondsNow returns what `reading` returns.
void setClock(std::function<double()> reading);

// Appends a pending key as the display would (a full queue drops it).
void queueKey(std::string_view text);

// Called at every pollKey, before the queue is read, with the number of
// earlier polls and the work page as it stands (null before openScreen). It
// may queue a key to end the run at that poll.
void setPollObserver(std::function<void(long long pollIndex, const PackedColor* workPage)> observer);

// Called after every setPages with the page that is now visible.
void setPagesObserver(std::function<void(const PackedColor* visiblePage)> observer);

// The generator's state (1 at start), and setting it.
std::uint32_t randomState();
void setRandomState(std::uint32_t state);

// The screen as it stands: null page while closed or beyond the page count.
const PackedColor* page(int index);
int pageCount();
int workPage();
int visiblePage();

// Whether a row of the visible page is marked for the next refresh, and the
// whole-page mark; takeRowMarks clears both, as a refresh does.
bool rowMarked(int row);
bool wholePageMarked();
void takeRowMarks();

// Whether the program's thread holds the display lock, and whether the lock
// is free for another thread (tried without waiting).
bool programHoldsLock();
bool lockIsFree();
// The display lock's takers that hold it or wait for it: 0 while it is free,
// 1 while held, and one more for every thread waiting in line. In the biased
// form a display thread counts once it has raised its flag, from when the
// program can no longer enter ahead of it.
std::uint32_t lockTicketsOut();

// Takes the display lock from another thread, on the display's side as the
// real display thread does, and releases it again.
void takeDisplayLock();
void releaseDisplayLock();

// Breaks the display lock on purpose while a display thread holds it: the
// program's thread is let in beside it at its next entry (the display's flag
// lowered in the biased form, the next ticket served in the ticket form).
// For the test that ThreadSanitizer catches a lock that does not exclude.
void breakDisplayLock();

// What a refresh of the window does with the pages, from another thread:
// under the display lock, copies the whole visible page into `window`
// (640x480 words). Returns false, copying nothing, while no screen is open.
bool copyVisiblePage(PackedColor* window);

// Arguments of the latest openScreen, and the number of calls.
struct OpenCall {
    int width, height, depth, pages, modeFlags, refreshRate;
    bool operator==(const OpenCall&) const = default;
};
// Shows the arguments by name in a test's failure message.
void PrintTo(const OpenCall& call, std::ostream* out);
OpenCall lastOpen();
int openCount();

}  // namespace memory
