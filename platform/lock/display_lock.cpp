// The out-of-line parts of the display lock (display_lock.h, ticket_lock.h):
// the waits, the display threads' side with its process-wide barrier, and
// the check that the system offers that barrier.
#include "display_lock.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <immintrin.h>

namespace display {

namespace {

void cpuRelax() { _mm_pause(); }

// Spins a while, then yields: whoever is waited for may be a thread that
// lost its core. The count stops at the limit, so that a long wait cannot
// overflow it. With `maySleep` (the display's wait for the program, which
// may hold the lock for a whole pixel pass: a frame full of relaunches takes
// tens of milliseconds) it sleeps in short steps after a few yields, so that
// the wait does not take a core of its own. Only a display thread waits so;
// the program's thread never sleeps.
void pauseOrYield(int& waits, bool maySleep = false) {
    constexpr int spins = 1024;
    constexpr int yields = 64;
    if (waits < spins) {
        ++waits;
        cpuRelax();
    } else if (maySleep && waits >= spins + yields) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    } else {
        waits = std::min(waits + 1, spins + yields);
        std::this_thread::yield();
    }
}

int membarrier(int command) { return static_cast<int>(syscall(SYS_membarrier, command, 0, 0)); }

}  // namespace

void waitForTurn(TicketLock& lock, std::uint32_t ticket) {
    int waits = 0;
    while (lock.serving.load(std::memory_order_acquire) != ticket) {
        pauseOrYield(waits);
    }
}

void waitForDisplay(DisplayLock& lock) {
    for (;;) {
        lock.programIn.store(0, std::memory_order_release);
        int waits = 0;
        while (lock.displayIn.load(std::memory_order_acquire) != 0) {
            pauseOrYield(waits);
        }
        lock.programIn.store(1, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (lock.displayIn.load(std::memory_order_acquire) == 0) {
            return;
        }
    }
}

void displayLock(DisplayLock& lock) {
    annotate::lockBegins(&lock);
    acquire(lock.ticket);
    if (lock.biased) {
        lock.displayIn.store(1, std::memory_order_seq_cst);
        // From here the program's flag, if raised, is visible, and a
        // program entering from now on sees ours.
        if (membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0) {
            // Registered before the form was chosen, and fork keeps the
            // registration: this cannot fail, and without the barrier the
            // lock would not exclude.
            std::fprintf(stderr, "display lock: membarrier failed: %s\n", std::strerror(errno));
            std::abort();
        }
        int waits = 0;
        while (lock.programIn.load(std::memory_order_acquire) != 0) {
            pauseOrYield(waits, true);
        }
    }
    annotate::lockTaken(&lock);
}

void displayUnlock(DisplayLock& lock) {
    annotate::unlockBegins(&lock);
    if (lock.biased) {
        lock.displayIn.store(0, std::memory_order_release);
    }
    release(lock.ticket);
    annotate::unlockDone(&lock);
}

bool barrierAvailable() {
    const int offered = membarrier(MEMBARRIER_CMD_QUERY);
    return offered > 0 && (offered & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
        membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
}

}  // namespace display
