// The program's wait for its frame: an eventfd that the display thread, the
// delivery of a key and the signal handlers write to, polled with the
// deadline of the rate and of the next report.
#include "frame_pace.h"

#include "display_core.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace display {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto reportSpan = std::chrono::seconds(5);

// Set before the display thread starts, then read by both threads.
FramePace pace;

// Written by every waker, read by the program's thread; -1 while nothing
// paces the frames.
std::atomic<int> wakeFd{-1};
// Something other than a picture woke the program: it looks for a key.
std::atomic<bool> wakeWanted{false};
std::atomic<std::uint64_t> picturesShown{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

// The program's thread's own account of its frames.
struct FrameCount {
    bool started = false;
    std::uint64_t picturesSeen = 0;
    Clock::time_point nextDue;
    Clock::time_point reportStart;
    long frames = 0;  // begun since reportStart
};

FrameCount count;

void drainWakes(int fd) {
    std::uint64_t wakes = 0;
    while (read(fd, &wakes, sizeof wakes) > 0) {
    }
}

// Waits for a wake, until `deadline` if there is one.
void waitForWake(int fd, std::optional<Clock::time_point> deadline) {
    pollfd wait{fd, POLLIN, 0};
    if (!deadline) {
        ppoll(&wait, 1, nullptr, nullptr);
        return;
    }
    const auto left = std::chrono::ceil<std::chrono::nanoseconds>(*deadline - Clock::now()).count();
    if (left <= 0) {
        return;
    }
    const timespec timeout{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
    ppoll(&wait, 1, &timeout, nullptr);
}

// Writes the report of the frames since reportStart and starts the next.
// A reader that does not keep up (a full pipe, a terminal held by Ctrl+S)
// loses this report rather than hold the frames, and the keys, back. False
// when the write failed (errno says why).
bool writeReport(Clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - count.reportStart).count();
    char line[96];
    const int length = std::snprintf(line, sizeof line, "%ld frames in %.1f seconds = %.1f FPS\n", count.frames,
                                     seconds, static_cast<double>(count.frames) / seconds);
    count.reportStart = now;
    count.frames = 0;
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    if (poll(&out, 1, 0) != 1) {
        return true;
    }
    // A pipe whose reader left says so with POLLERR; the write tells why.
    for (int written = 0; written < length;) {
        const ssize_t step = write(STDOUT_FILENO, line + written, static_cast<std::size_t>(length - written));
        if (step < 0 && errno != EINTR) {
            return false;
        }
        written += step > 0 ? static_cast<int>(step) : 0;
    }
    return true;
}

// Whether anything but the report holds the frames back: only then is
// there a wait, and a descriptor to wake it.
bool framesWait() { return pace.byDisplay || pace.maxFps > 0; }

void wakeBy(int fd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(fd, &one, sizeof one);
}

}  // namespace

bool setFramePace(const FramePace& wanted) {
    pace = wanted;
    if (pace.report) {
        // A standard output whose reader left is reported as such, not the
        // end of the process by SIGPIPE; the display thread blocks it too.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    }
    if (!framesWait()) {
        return true;
    }
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    wakeFd.store(fd);
    return true;
}

FrameTurn awaitFrameTurn() {
    if (!framesWait() && !pace.report) {
        return FrameTurn::begin;
    }
    const int fd = wakeFd.load();
    if (!count.started) {
        count.started = true;
        count.reportStart = Clock::now();
        count.nextDue = count.reportStart;
        // The first frame goes at once, before the display has shown
        // anything.
        count.picturesSeen = picturesShown.load() - 1;
    }
    for (;;) {
        if (fd >= 0) {
            drainWakes(fd);
        }
        const auto now = Clock::now();
        if (pace.report && now - count.reportStart >= reportSpan && !writeReport(now)) {
            return FrameTurn::reportFailed;
        }
        if (wakeWanted.exchange(false)) {
            return FrameTurn::lookForKey;
        }
        const bool due = pace.maxFps == 0 || now >= count.nextDue;
        const std::uint64_t shown = picturesShown.load();
        if (due && (!pace.byDisplay || shown != count.picturesSeen)) {
            count.picturesSeen = shown;
            if (pace.maxFps > 0) {
                const auto period = std::chrono::nanoseconds(1'000'000'000 / pace.maxFps);
                count.nextDue += period;
                if (count.nextDue <= now) {
                    count.nextDue = now + period;  // fell behind: no burst of catch-up frames
                }
            }
            ++count.frames;
            return FrameTurn::begin;
        }
        std::optional<Clock::time_point> deadline;
        if (!due) {
            deadline = count.nextDue;
        }
        if (pace.report && (!deadline || count.reportStart + reportSpan < *deadline)) {
            deadline = count.reportStart + reportSpan;
        }
        waitForWake(fd, deadline);
    }
}

void notePictureShown() {
    if (!pace.byDisplay) {
        return;
    }
    picturesShown.fetch_add(1);
    wakeBy(wakeFd.load());
}

void deliverKey(std::string_view text) {
    queueKey(text);
    wakeProgram();
}

void wakeProgram() {
    const int saved = errno;
    wakeWanted.store(true);
    if (const int fd = wakeFd.load(); fd >= 0) {
        wakeBy(fd);
    }
    errno = saved;
}

}  // namespace display
