// The display lock, with a side for the program's thread and a side for the
// display's threads. The program's thread takes it twice per particle in
// the plotted fountain; the display's threads (the refresh, 60 times a
// second, and the queueing of keys) take it rarely. So it is biased towards
// the program: the program's side is a plain store and load with no atomic
// read-modify-write (Dekker's handshake, inline), and the display's side
// pays for both with a process-wide barrier (membarrier): every thread of
// the process passes a full barrier before it returns, so either the
// program's flag is visible to the display or the display's flag is visible
// to the program's next look. While a display thread waits, the program
// steps aside at its next entry, so the display is never starved. Display
// threads line up among themselves in a ticket lock; where the system offers
// no such barrier every taker uses that ticket lock.
#pragma once

#include "lock_annotations.h"
#include "ticket_lock.h"

#include <atomic>
#include <cstdint>

namespace display {

struct DisplayLock {
    std::atomic<std::uint32_t> programIn{0};  // the program is inside or entering
    std::atomic<std::uint32_t> displayIn{0};  // a display thread is inside or waiting for the program
    TicketLock ticket;                        // the display threads' line; every taker's without the barrier
    bool biased = false;                      // the handshake is in use; changed only while no thread takes the lock
};

// The program's slow path: steps aside until the display threads are done,
// then enters.
void waitForDisplay(DisplayLock& lock);

// Takes the lock on the program's thread.
inline void programLock(DisplayLock& lock) {
    annotate::lockBegins(&lock);
    if (lock.biased) {
        lock.programIn.store(1, std::memory_order_relaxed);
        // The compiler keeps the store before the load; the display's
        // barrier does so for the processor.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (lock.displayIn.load(std::memory_order_acquire) != 0) [[unlikely]] {
            waitForDisplay(lock);
        }
    } else {
        acquire(lock.ticket);
    }
    annotate::lockTaken(&lock);
}

// Releases the lock taken by programLock.
inline void programUnlock(DisplayLock& lock) {
    annotate::unlockBegins(&lock);
    if (lock.biased) {
        lock.programIn.store(0, std::memory_order_release);
    } else {
        release(lock.ticket);
    }
    annotate::unlockDone(&lock);
}

// Takes the lock on a display thread: any thread but the program's.
void displayLock(DisplayLock& lock);
// Releases the lock taken by displayLock.
void displayUnlock(DisplayLock& lock);

// Whether the system offers the barrier that the biased form needs,
// registering the process for it (a registration that fork keeps).
bool barrierAvailable();

}  // namespace display
