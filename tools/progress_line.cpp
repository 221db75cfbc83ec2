// The progress line. It waits a few seconds before the first drawing, so that
// runs that end quickly never show it, and redraws at most four times a
// second, so that drawing costs nothing next to the frames.
#include "progress_line.h"

#include <cmath>

namespace capture {

namespace {

constexpr std::chrono::milliseconds firstDrawing{3000};
constexpr std::chrono::milliseconds redrawing{250};

std::string duration(double seconds) {
    const long long whole = std::llround(seconds);
    if (whole < 60) {
        return std::to_string(whole) + " s";
    }
    if (whole < 3600) {
        return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
    }
    return std::to_string(whole / 3600) + " h " + std::to_string(whole % 3600 / 60) + " min";
}

}  // namespace

std::string progressText(long long done, long long total, double elapsed) {
    std::string text = "fountain-capture: picture " + std::to_string(done) + " of " + std::to_string(total);
    if (total > 0) {
        text += " (" + std::to_string(static_cast<int>(100.0L * done / total)) + "%)";
    }
    text += ", " + duration(elapsed);
    if (done > 0 && done < total) {
        text +=
            ", about " + duration(elapsed * static_cast<double>(total - done) / static_cast<double>(done)) + " left";
    }
    return text;
}

ProgressLine::ProgressLine(std::FILE* terminal, long long total)
    : terminal_(terminal), total_(total), start_(Clock::now()), nextDraw_(start_ + firstDrawing) {}

ProgressLine::~ProgressLine() { finish(); }

void ProgressLine::update(long long done) {
    if (terminal_ == nullptr) {
        return;
    }
    const Clock::time_point now = Clock::now();
    if (now < nextDraw_) {
        return;
    }
    nextDraw_ = now + redrawing;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // Carriage return, the text, then erase what a longer line left after it.
    std::fprintf(terminal_, "\r%s\033[K", progressText(done, total_, elapsed).c_str());
    std::fflush(terminal_);
    drawn_ = true;
}

void ProgressLine::finish() {
    if (terminal_ != nullptr && drawn_) {
        std::fputs("\r\033[K", terminal_);
        std::fflush(terminal_);
    }
    terminal_ = nullptr;
}

}  // namespace capture
