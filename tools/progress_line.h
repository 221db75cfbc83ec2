// A progress line on standard error for long runs: "picture k of N" (the
// pictures of the animation written so far), redrawn in place a few times a
// second once the run has taken a few seconds, and erased at the end, so that
// a short run prints nothing.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace capture {

// The line's text after `done` of `total` frames in `elapsed` seconds.
std::string progressText(long long done, long long total, double elapsed);

class ProgressLine {
public:
    // Draws on `terminal` when it is not null; null makes every call do nothing.
    ProgressLine(std::FILE* terminal, long long total);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Notes that `done` pictures are written; redraws when it is time to.
    void update(long long done);
    // Erases the line if it was drawn; later calls do nothing.
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    std::FILE* terminal_;
    long long total_;
    Clock::time_point start_;
    Clock::time_point nextDraw_;
    bool drawn_ = false;
};

}  // namespace capture
