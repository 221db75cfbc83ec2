// The kind of lock the display lock is: a fair spin lock, tickets served in
// order. Its taking and release are inline, since the program's thread takes
// the display lock twice per particle in the plotted fountain.
#pragma once

#include <atomic>
#include <cstdint>

namespace display {

// A fair spin lock (tickets served in order): cheap to take when free, and
// the display thread waiting for its refresh is never overtaken for ever.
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

}  // namespace display
