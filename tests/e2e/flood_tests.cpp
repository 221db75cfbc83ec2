// The programs under a flood of input: tens of thousands of modifier presses
// and releases, pointer motion, focus changes and exposures sent through the
// X server's real keyboard and pointer (XTEST), then one key or the close
// request, which must still end the program with status 0, with its memory
// bounded, however many events came before.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

// After gtest: Xlib's macros (None, Bool, Status) would clash with it.
#include "child.h"
#include "e2e_programs.h"
#include "x_display.h"

#include <X11/extensions/XTest.h>

namespace e2e {
namespace {

using namespace support;

// Generous: with the flood below a working program ends within a few
// seconds; one that lost the key or the close request never does.
constexpr auto windowTimeout = 20s;
constexpr auto endTimeout = 60s;

// Rounds of the flood: each presses and releases Shift and Alt and moves the
// pointer over the window (five events); every 500th also takes the focus away
// and gives it back and exposes part of the window. 100000 events in all,
// more than SDL's event queue holds.
constexpr int floodRounds = 20000;

// The growth of the program's peak resident memory over the flood that
// counts as bounded: the flood's own events fill about 20 MB while they wait
// to be read and dispatched. A sanitizer build keeps shadow bytes beside every
// byte and freed memory in quarantine, so the same flood grows the program by
// up to four times as much there (E2E_MEMORY_SCALE, set by the build).
constexpr long boundedGrowthKb = 64 * 1024 * E2E_MEMORY_SCALE;

// The program's peak resident memory so far, from /proc; -1 once it is gone.
long peakMemoryKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

enum class Ending { key, closeRequest };

VariantText textOf(Ending ending) {
    return ending == Ending::key ? VariantText{", then a key", "_Key"}
                                 : VariantText{", then the close request", "_CloseRequest"};
}

using FloodCase = ProgramCase<Ending>;

class FloodTest : public testing::TestWithParam<FloodCase> {
protected:
    void SetUp() override {
        if (!onPath("Xvfb"))
            GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
        server_.emplace();
        client_.emplace(server_->name());
        ASSERT_TRUE(client_->hasXTest()) << "the X server offers no XTEST";
        flooder_ = XOpenDisplay(server_->name().c_str());
        ASSERT_NE(flooder_, nullptr);
        EnvChanges env = cleanEnvironment();
        env["DISPLAY"] = server_->name();
        const std::string path = GetParam().program.path;
        program_.emplace(path, std::vector<std::string>{path}, env);
        window_ = client_->waitForWindow(windowTimeout);
        ASSERT_NE(window_, 0u) << "no window; " << state();
    }

    void TearDown() override {
        if (flooder_ != nullptr)
            XCloseDisplay(flooder_);
    }

    // Sends the flood and waits until the server has made every event of it.
    void flood() {
        const KeyCode shift = XKeysymToKeycode(flooder_, XK_Shift_L);
        const KeyCode alt = XKeysymToKeycode(flooder_, XK_Alt_L);
        const int left = (client_->screenWidth() - 640) / 2, top = (client_->screenHeight() - 480) / 2;
        client_->focus(window_);
        for (int round = 0; round < floodRounds; ++round) {
            XTestFakeKeyEvent(flooder_, shift, True, CurrentTime);
            XTestFakeKeyEvent(flooder_, shift, False, CurrentTime);
            XTestFakeKeyEvent(flooder_, alt, True, CurrentTime);
            XTestFakeKeyEvent(flooder_, alt, False, CurrentTime);
            XTestFakeMotionEvent(flooder_, -1, left + 10 + round % 600, top + 10 + round % 450, CurrentTime);
            if (round % 500 == 0) {
                XSetInputFocus(flooder_, PointerRoot, RevertToPointerRoot, CurrentTime);
                XSetInputFocus(flooder_, window_, RevertToPointerRoot, CurrentTime);
                XClearArea(flooder_, window_, 0, 0, 64, 64, True);
            }
        }
        XSync(flooder_, False);
    }

    // Waits for the end, noting the program's peak memory on the way.
    std::optional<support::Ending> waitNotingMemory(long& peakKb) {
        const pid_t pid = program_->pid();
        pollUntil(
            [&] {
                const long now = peakMemoryKb(pid);
                if (now > peakKb)
                    peakKb = now;
                return !program_->running();
            },
            endTimeout);
        return program_->ending();
    }

    std::string state() { return describeState(*program_); }

    std::optional<XServer> server_;
    std::optional<XClient> client_;
    std::optional<Child> program_;
    Display* flooder_ = nullptr;
    Window window_ = 0;
};

TEST_P(FloodTest, EndsWithStatusZeroAndBoundedMemory) {
    const long before = peakMemoryKb(program_->pid());
    ASSERT_GT(before, 0);
    flood();
    const char* const what = GetParam().variant == Ending::key ? "a key" : "the close request";
    if (GetParam().variant == Ending::key)
        client_->typeChord({XK_q});
    else
        client_->requestClose(window_);
    long peak = before;
    const auto ending = waitNotingMemory(peak);
    ASSERT_TRUE(ending.has_value()) << "still running " << endTimeout.count() << " s after " << what
                                    << " that followed a flood of input; " << state();
    EXPECT_TRUE(ending->exited && ending->status == 0) << "after " << what << " it " << state();
    EXPECT_LT(peak - before, boundedGrowthKb)
        << "peak memory grew from " << before << " kB to " << peak << " kB over the flood";
}

std::vector<FloodCase> floodCases() {
    std::vector<FloodCase> cases;
    for (const Program& program : programs) {
        cases.push_back({program, Ending::key});
        cases.push_back({program, Ending::closeRequest});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Programs, FloodTest, testing::ValuesIn(floodCases()), programCaseName<Ending>);

}  // namespace
}  // namespace e2e
