// The display lock broken on purpose, for the ThreadSanitizer build: a
// display thread holds the lock and reads the page while the program's
// thread is let in beside it (the display's flag lowered in the biased form,
// the next ticket served in the ticket form) and plots a pixel. The
// sanitizer must report the second entry and the race on the page; with the
// lock left intact ("intact") the same steps must pass in silence.
//   lock_breach_probe biased|ticket broken|intact
// Exit status 77 when the biased form is asked for and the system has none.
#include "memory_platform.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: lock_breach_probe biased|ticket broken|intact\n");
        return 2;
    }
    const bool biased = std::string(argv[1]) == "biased";
    const bool broken = std::string(argv[2]) == "broken";
    memory::reset();
    if (memory::useBiasedLock(biased) != biased) {
        std::fprintf(stderr, "lock_breach_probe: no membarrier on this system\n");
        return 77;
    }
    openScreen(640, 480, 32, 1, 0, 0);
    // Relaxed, so that the probe's own hand-over orders nothing for the
    // sanitizer: whatever order it sees comes from the display lock.
    std::atomic<bool> held{false};
    std::atomic<bool> written{false};
    PackedColor seen = 0;
    std::thread displayThread([&] {
        memory::takeDisplayLock();
        held.store(true, std::memory_order_relaxed);
        while (!written.load(std::memory_order_relaxed)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        seen = memory::page(0)[0];
        memory::releaseDisplayLock();
    });
    while (!held.load(std::memory_order_relaxed)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (broken) {
        memory::breakDisplayLock();
    } else {
        written.store(true, std::memory_order_relaxed);  // the display reads, then lets the program in
    }
    plotPixel(nullptr, 0.0f, 0.0f, 0x00FFFFFFu, 4);
    written.store(true, std::memory_order_relaxed);
    displayThread.join();
    std::printf("the display read %#x\n", seen);
    return 0;
}
