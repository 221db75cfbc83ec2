// The in-memory platform: the shared display core with no window and no
// thread, a scripted clock, scripted keys and observers of the pages.
#include "memory_platform.h"

#include "common.h"
#include "display_core.h"

#include <cstring>
#include <ostream>
#include <utility>

namespace {

struct MemoryState {
    std::function<double()> clock;
    std::function<void(long long, const PackedColor*)> pollObserver;
    std::function<void(const PackedColor*)> pagesObserver;
    long long polls = 0;
    memory::OpenCall lastOpen{};
    int openCount = 0;
};

MemoryState& memoryState() {
    static MemoryState* const theState = new MemoryState();
    return *theState;
}

}  // namespace

int openScreen(int width, int height, int depth, int pages, int modeFlags, int refreshRate) {
    MemoryState& m = memoryState();
    m.lastOpen = {width, height, depth, pages, modeFlags, refreshRate};
    ++m.openCount;
    display::openPages(pages);
    return 0;
}

void setPages(int work, int visible) {
    display::setPagesStep(work, visible);
    MemoryState& m = memoryState();
    if (m.pagesObserver) {
        m.pagesObserver(memory::page(memory::visiblePage()));
    }
}

std::string pollKey() {
    MemoryState& m = memoryState();
    if (m.pollObserver) {
        m.pollObserver(m.polls, memory::page(memory::workPage()));
    }
    ++m.polls;
    return display::pollKeyStep();
}

double secondsNow() {
    MemoryState& m = memoryState();
    return m.clock ? m.clock() : 0.0;
}

void endProgram(int status) {
    display::releaseProgramLock();
    display::closePages();
    throw memory::ProgramEnded{status};
}

namespace memory {

void reset() {
    display::releaseProgramLock();
    display::closePages();
    display::DisplayState& s = display::state();
    s.keyHead = 0;
    s.keyCount = 0;
    s.workPage = 0;
    s.visiblePage = 0;
    takeRowMarks();
    platform::randomState() = 1;
    display::chooseLock(true);
    MemoryState& m = memoryState();
    m = MemoryState{};
}

void setClock(std::function<double()> reading) { memoryState().clock = std::move(reading); }

void queueKey(std::string_view text) {
    const bool tookLock = display::lockForStep();
    display::queueKeyLocked(text);
    display::unlockAfterStep(tookLock);
}

void setPollObserver(std::function<void(long long, const PackedColor*)> observer) {
    memoryState().pollObserver = std::move(observer);
}

void setPagesObserver(std::function<void(const PackedColor*)> observer) {
    memoryState().pagesObserver = std::move(observer);
}

std::uint32_t randomState() { return platform::randomState(); }
void setRandomState(std::uint32_t state) { platform::randomState() = state; }

const PackedColor* page(int index) {
    const display::DisplayState& s = display::state();
    return (s.open && index >= 0 && index < s.pageCount) ? s.pages[index] : nullptr;
}

int pageCount() { return display::state().pageCount; }
int workPage() { return display::state().workPage; }
int visiblePage() { return display::state().visiblePage; }

bool rowMarked(int row) { return row >= 0 && row < screenHeight && display::state().rowChanged[row]; }
bool wholePageMarked() { return display::state().wholePage; }

void takeRowMarks() {
    display::DisplayState& s = display::state();
    for (bool& mark : s.rowChanged) {
        mark = false;
    }
    s.wholePage = false;
}

bool programHoldsLock() { return display::state().programHoldsLock; }

bool lockIsFree() { return lockTicketsOut() == 0; }

std::uint32_t lockTicketsOut() {
    const display::DisplayLock& lock = display::state().lock;
    const std::uint32_t inLine = lock.ticket.next.load() - lock.ticket.serving.load();
    if (!lock.biased) {
        return inLine;
    }
    // The first display thread in line counts by its flag.
    return lock.programIn.load() + lock.displayIn.load() + (inLine > 1 ? inLine - 1 : 0);
}

void takeDisplayLock() { display::displayLock(display::state().lock); }
void releaseDisplayLock() { display::displayUnlock(display::state().lock); }

void breakDisplayLock() {
    display::DisplayLock& lock = display::state().lock;
    if (lock.biased) {
        lock.displayIn.store(0);
    } else {
        lock.ticket.serving.fetch_add(1);
    }
}

bool useBiasedLock(bool biased) { return display::chooseLock(biased); }

bool copyVisiblePage(PackedColor* window) {
    display::DisplayState& s = display::state();
    display::displayLock(s.lock);
    const bool open = s.open && s.pages[s.visiblePage] != nullptr;
    if (open) {
        std::memcpy(window, s.pages[s.visiblePage], display::pixelsPerPage * sizeof(PackedColor));
    }
    display::displayUnlock(s.lock);
    return open;
}

OpenCall lastOpen() { return memoryState().lastOpen; }

void PrintTo(const OpenCall& call, std::ostream* out) {
    *out << "openScreen(width " << call.width << ", height " << call.height << ", depth " << call.depth << ", pages "
         << call.pages << ", modeFlags " << call.modeFlags << ", refreshRate " << call.refreshRate << ")";
}
int openCount() { return memoryState().openCount; }

}  // namespace memory
