// The pages, row marks and key queue shared by both platform
// implementations, the choice of the display lock's form, and the screen
// operations that both share unchanged (each platform defines openScreen,
// setPages, pollKey, the clock and the end of the program around the same
// core).
#include "display_core.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace display {

bool chooseLock(bool biased) {
    DisplayLock& lock = state().lock;
    lock.biased = biased && barrierAvailable();
    return lock.biased;
}

namespace {

[[maybe_unused]] const bool lockChosenAtStart = chooseLock(true);

}  // namespace

void openPages(int pages) {
    DisplayState& s = state();
    const int count = pages < 1 ? 1 : (pages > 2 ? 2 : pages);
    // Allocated before the lock is taken, so that a failure leaves the lock
    // free and nothing half made.
    PackedColor* fresh[2] = {nullptr, nullptr};
    for (int p = 0; p < count; ++p) {
        fresh[p] = static_cast<PackedColor*>(std::calloc(pixelsPerPage, sizeof(PackedColor)));
        if (fresh[p] == nullptr) {
            std::free(fresh[0]);
            throw std::bad_alloc();
        }
    }
    // A screen opened again replaces the pages of the earlier one; the
    // program may hold the lock already.
    const bool tookLock = lockForStep();
    for (int p = 0; p < 2; ++p) {
        std::free(s.pages[p]);
        s.pages[p] = fresh[p];
    }
    s.pageCount = count;
    s.workPage = 0;
    s.visiblePage = 0;
    s.wholePage = true;
    std::memset(s.rowChanged, 0, sizeof s.rowChanged);
    s.open = true;
    unlockAfterStep(tookLock);
}

void closePages() {
    DisplayState& s = state();
    const bool tookLock = lockForStep();
    for (PackedColor*& page : s.pages) {
        std::free(page);
        page = nullptr;
    }
    s.open = false;
    s.pageCount = 0;
    unlockAfterStep(tookLock);
}

void setPagesStep(int work, int visible) {
    DisplayState& s = state();
    const bool tookLock = lockForStep();
    if (s.open && work >= 0 && work < s.pageCount && visible >= 0 && visible < s.pageCount) {
        if (visible != s.visiblePage) {
            s.wholePage = true;
        }
        s.workPage = work;
        s.visiblePage = visible;
    }
    unlockAfterStep(tookLock);
}

int roundHalfAway(float v) {
    // v +/- 0.5 is exact in double for 2^-29 <= |v| < 2^52 (at most 53
    // significant bits from the larger of v's top bit and 2^-1 down to the
    // smaller of v's ulp and 2^-1); below, it can only round to a magnitude
    // between 0.5 and 1, which truncates to 0 all the same, and above, the
    // value saturates anyway. So only the truncation rounds, done by SSE
    // rather than by the x87 unit, whose conversion must switch its rounding
    // mode twice per call. In single precision the sum would round
    // 0.49999997 up to 1.
    const double shifted = v > 0.0f ? static_cast<double>(v) + 0.5 : static_cast<double>(v) - 0.5;
    if (!(shifted > static_cast<double>(INT_MIN) - 1.0)) {
        return INT_MIN;  // also NaN
    }
    if (shifted >= static_cast<double>(INT_MAX) + 1.0) {
        return INT_MAX;
    }
    return static_cast<int>(shifted);
}

void queueKeyLocked(std::string_view text) {
    DisplayState& s = state();
    if (s.keyCount == keyQueueCapacity || text.empty()) {
        return;
    }
    KeyEntry& entry = s.keys[(s.keyHead + s.keyCount) % keyQueueCapacity];
    std::size_t length = text.size();
    if (length >= keyTextCapacity) {
        length = keyTextCapacity - 1;
        // Do not leave half a UTF-8 sequence at the end.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
            --length;
        }
        if (length == 0) {
            return;  // no boundary to cut at; an empty entry would read as "no key"
        }
    }
    std::memcpy(entry.text, text.data(), length);
    entry.text[length] = '\0';
    entry.length = length;
    ++s.keyCount;
}

std::string pollKeyStep() {
    DisplayState& s = state();
    // The text is copied out under the lock. With no key pending the result
    // is empty, and a single character or a key name fits the string's own
    // buffer, so a frame's poll allocates nothing.
    char text[keyTextCapacity] = {};
    std::size_t length = 0;
    const bool tookLock = lockForStep();
    if (s.keyCount > 0) {
        std::memcpy(text, s.keys[s.keyHead].text, keyTextCapacity);
        length = s.keys[s.keyHead].length;
        s.keyHead = (s.keyHead + 1) % keyQueueCapacity;
        --s.keyCount;
    }
    unlockAfterStep(tookLock);
    return std::string(text, length);
}

bool takeChangedRows(bool all, void (*take)(void* context, int row, const PackedColor* pixels), void* context) {
    DisplayState& s = state();
    displayLock(s.lock);
    const bool open = s.open;
    if (open) {
        const PackedColor* const page = s.pages[s.visiblePage];
        const bool every = all || s.wholePage;
        for (int row = 0; row < screenHeight; ++row) {
            if (every || s.rowChanged[row]) {
                take(context, row, page + row * screenWidth);
            }
            s.rowChanged[row] = false;
        }
        s.wholePage = false;
    }
    displayUnlock(s.lock);
    return open;
}

void queueKey(std::string_view text) {
    DisplayState& s = state();
    displayLock(s.lock);
    queueKeyLocked(text);
    displayUnlock(s.lock);
}

void releaseProgramLock() {
    DisplayState& s = state();
    if (s.programHoldsLock) {
        s.programHoldsLock = false;
        programUnlock(s.lock);
    }
}

}  // namespace display

// The screen operations of platform.h that both platforms share unchanged.

void clearScreen() {
    display::DisplayState& s = display::state();
    const bool tookLock = display::lockForStep();
    if (s.open) {
        std::memset(s.pages[s.workPage], 0, display::pixelsPerPage * sizeof(PackedColor));
        if (s.workPage == s.visiblePage) {
            s.wholePage = true;
        }
    }
    display::unlockAfterStep(tookLock);
}

void lockScreen() {
    display::DisplayState& s = display::state();
    if (!s.programHoldsLock) {
        display::programLock(s.lock);
        s.programHoldsLock = true;
    }
}

PackedColor* screenPixels() {
    display::DisplayState& s = display::state();
    return s.open ? s.pages[s.workPage] : nullptr;
}

void unlockScreen(int firstRow, int lastRow) {
    display::DisplayState& s = display::state();
    if (!s.programHoldsLock) {
        return;
    }
    if (s.open && s.workPage == s.visiblePage) {
        const int first = firstRow < 0 ? 0 : firstRow;
        const int last = (lastRow < 0 || lastRow >= screenHeight) ? screenHeight - 1 : lastRow;
        for (int row = first; row <= last; ++row) {
            s.rowChanged[row] = true;
        }
    }
    s.programHoldsLock = false;
    display::programUnlock(s.lock);
}

void plotPixel(PackedColor* target, float x, float y, PackedColor color, int /*coordinateMode*/) {
    const int column = display::roundHalfAway(x);
    const int row = display::roundHalfAway(y);
    display::DisplayState& s = display::state();
    const bool tookLock = display::lockForStep();
    if (s.open && column >= 0 && column < screenWidth && row >= 0 && row < screenHeight) {
        PackedColor* page = target != nullptr ? target : s.pages[s.workPage];
        page[row * screenWidth + column] = color;
        if (page == s.pages[s.visiblePage]) {
            s.rowChanged[row] = true;
        }
    }
    display::unlockAfterStep(tookLock);
}
