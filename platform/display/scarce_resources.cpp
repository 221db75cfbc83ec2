// The checks of the process's own resources around the window's set-up.
#include "scarce_resources.h"

#include <strings.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace display {

namespace {

// Whether a mapping of `bytes` with `protection` can be made now; it is
// given back at once, never touched, so no page is made.
bool mappable(std::size_t bytes, int protection) {
    void* const room = mmap(nullptr, bytes, protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) {
        return false;
    }
    munmap(room, bytes);
    return true;
}

}  // namespace

// A writable mapping counts against the address space limit (ulimit -v) and
// the data limit (ulimit -d).
bool memoryLeft(std::size_t bytes) { return mappable(bytes, PROT_READ | PROT_WRITE); }

// One without access is counted neither as memory committed nor as data,
// only as address space.
bool addressSpaceLeft(std::size_t bytes) { return mappable(bytes, PROT_NONE); }

std::string exhaustedResource() {
    // The window's connection to the display is a socket like these; the
    // set-up that failed has closed whatever it had opened.
    int probes[windowSetUpDescriptors];
    int opened = 0;
    int failure = 0;
    for (; opened < windowSetUpDescriptors; ++opened) {
        probes[opened] = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (probes[opened] < 0) {
            failure = errno;
            break;
        }
    }
    for (int i = 0; i < opened; ++i) {
        close(probes[i]);
    }
    if (failure == EMFILE) {
        return "too many open files (the process's limit, ulimit -n, is reached)";
    }
    if (failure == ENFILE) {
        return "too many open files on this system";
    }
    // Less room left than the whole set-up takes means that it ran short.
    if (!memoryLeft(windowSetUpBytes)) {
        return "not enough memory";
    }
    return std::string();
}

}  // namespace display
