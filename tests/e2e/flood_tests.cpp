// The programs under a flood of input: tens of thousands of modifier presses
// and releases, pointer motion, mouse clicks, focus changes and exposures sent
// through the X server's real keyboard and pointer (XTEST), then one key or
// the close request, which must still end the program with status 0, at once
// and with its memory bounded, however many events came before.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

// After gtest: Xlib's macros (None, Bool, Status) would clash with it.
#include "child.h"
#include "e2e_programs.h"
#include "x_display.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace e2e {
namespace {

using namespace support;

// Generous: with the flood below a working program ends within a few
// seconds; one that lost the key or the close request never does.
constexpr auto windowTimeout = 20s;
constexpr auto endTimeout = 60s;

// Rounds of the mixed flood: each presses and releases Shift and Alt and
// moves the pointer over the window (five events); every 500th also takes the
// focus away and gives it back and exposes part of the window. 100000 events
// in all, far more than a queue of events could hold unread.
constexpr int floodRounds = 20000;

// Clicks of a click flood (a press and a release each) and focus changes
// (away and back) of a focus flood: a program that makes a round trip to the
// server for each takes many seconds to read its way to the key behind them.
constexpr int floodClicks = 100000;
constexpr int floodFocusPairs = 50000;

// How long the program may take from the key or the close request to its
// end, however long the flood before it: reading through the rest of the
// flood at the cost of a few calls an event takes a fraction of a second,
// even on a loaded machine under a sanitizer; a round trip to the server for
// each event of the flood takes ten seconds and more.
constexpr auto promptEnd = 5s;

// The growth of the program's peak resident memory over the flood that
// counts as bounded: the flood's own events fill about 20 MB while they wait
// to be read and dispatched. AddressSanitizer keeps shadow bytes beside every
// byte and freed memory in quarantine, so the same flood grows the program by
// several times as much there (E2E_MEMORY_SCALE, set by the build: four under
// AddressSanitizer). ThreadSanitizer's own records grow with every event read,
// so its builds (scale 0) leave memory to the others.
constexpr long boundedGrowthKb = 64 * 1024 * E2E_MEMORY_SCALE;
constexpr bool memoryChecked = boundedGrowthKb > 0;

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

// What the flood sends: the mix of modifiers, motion, focus and exposures;
// clicks of one pointer button, or of two in turn; focus changes alone.
enum class Flood { mixed, clicks, focusChanges };

struct FloodVariant {
    Flood flood;
    Ending ending;
    std::vector<unsigned> buttons;  // the buttons of a click flood, clicked in turn
    VariantText text;
};

VariantText textOf(const FloodVariant& variant) { return variant.text; }

using FloodCase = ProgramCase<FloodVariant>;

// A program on a private Xvfb with its window open, and a connection of
// another client's to flood it from.
template <class Case>
class FloodFixture : public testing::TestWithParam<Case> {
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
        const std::string path = this->GetParam().program.path;
        program_.emplace(path, std::vector<std::string>{path}, env);
        window_ = client_->waitForWindow(windowTimeout);
        ASSERT_NE(window_, 0u) << "no window; " << state();
    }

    void TearDown() override {
        if (flooder_ != nullptr)
            XCloseDisplay(flooder_);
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

class FloodTest : public FloodFixture<FloodCase> {
protected:
    // Sends the flood and waits until the server has made every event of it.
    void flood() {
        client_->focus(window_);
        switch (GetParam().variant.flood) {
        case Flood::mixed:
            mixedFlood();
            break;
        case Flood::clicks:
            clickFlood(GetParam().variant.buttons);
            break;
        case Flood::focusChanges:
            for (int pair = 0; pair < floodFocusPairs; ++pair) {
                XSetInputFocus(flooder_, PointerRoot, RevertToPointerRoot, CurrentTime);
                XSetInputFocus(flooder_, window_, RevertToPointerRoot, CurrentTime);
            }
            break;
        }
        XSync(flooder_, False);
    }

    // Clicks inside the window, away from its middle, where a double-click
    // of the first button (presses after the second, close in time, switch
    // nothing more) takes the window to full screen, which it still covers.
    void clickFlood(const std::vector<unsigned>& buttons) {
        const int left = (client_->screenWidth() - 640) / 2, top = (client_->screenHeight() - 480) / 2;
        XTestFakeMotionEvent(flooder_, -1, left + 100, top + 100, CurrentTime);
        for (int click = 0; click < floodClicks; ++click) {
            const unsigned button = buttons[static_cast<size_t>(click) % buttons.size()];
            XTestFakeButtonEvent(flooder_, button, True, CurrentTime);
            XTestFakeButtonEvent(flooder_, button, False, CurrentTime);
        }
    }

    void mixedFlood() {
        const KeyCode shift = XKeysymToKeycode(flooder_, XK_Shift_L);
        const KeyCode alt = XKeysymToKeycode(flooder_, XK_Alt_L);
        const int left = (client_->screenWidth() - 640) / 2, top = (client_->screenHeight() - 480) / 2;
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
    }
};

TEST_P(FloodTest, EndsWithStatusZeroAndBoundedMemory) {
    const long before = peakMemoryKb(program_->pid());
    ASSERT_GT(before, 0);
    flood();
    const Ending end = GetParam().variant.ending;
    const char* const what = end == Ending::key ? "a key" : "the close request";
    if (end == Ending::key)
        client_->typeChord({XK_q});
    else
        client_->requestClose(window_);
    const auto sent = Clock::now();
    long peak = before;
    const auto ending = waitNotingMemory(peak);
    const auto took = std::chrono::duration<double>(Clock::now() - sent).count();
    std::printf("%s%s: ended %.2f s after %s; peak memory %ld kB, %ld kB before the flood\n", GetParam().program.name,
                GetParam().variant.text.suffix, took, what, peak, before);
    ASSERT_TRUE(ending.has_value()) << "still running " << endTimeout.count() << " s after " << what
                                    << " that followed a flood of input; " << state();
    EXPECT_TRUE(ending->exited && ending->status == 0) << "after " << what << " it " << state();
    EXPECT_LT(took, std::chrono::duration<double>(promptEnd).count())
        << "ended " << took << " s after " << what << " that followed the flood";
    if (memoryChecked) {
        EXPECT_LT(peak - before, boundedGrowthKb)
            << "peak memory grew from " << before << " kB to " << peak << " kB over the flood";
    }
}

// The mixed flood for every program and both endings; the floods of one
// kind of event, which the platform meets alike in every program, each for
// one of them in turn.
std::vector<FloodCase> floodCases() {
    std::vector<FloodCase> cases;
    for (const Program& program : programs) {
        cases.push_back({program, {Flood::mixed, Ending::key, {}, {", mixed flood, then a key", "_Mixed_Key"}}});
        cases.push_back({program,
                         {Flood::mixed, Ending::closeRequest, {}, {", mixed flood, then the close request",
                                                                   "_Mixed_CloseRequest"}}});
    }
    const std::vector<FloodVariant> singleKinds = {
        {Flood::clicks, Ending::key, {1}, {", clicks of button 1, then a key", "_Clicks_1_Key"}},
        {Flood::clicks, Ending::key, {3}, {", clicks of button 3, then a key", "_Clicks_3_Key"}},
        {Flood::clicks, Ending::key, {8, 9}, {", clicks of buttons 8 and 9, then a key", "_Clicks_8_9_Key"}},
        {Flood::clicks, Ending::closeRequest, {1}, {", clicks of button 1, then the close request",
                                                    "_Clicks_1_CloseRequest"}},
        {Flood::focusChanges, Ending::key, {}, {", focus changes, then a key", "_FocusChanges_Key"}},
        {Flood::focusChanges, Ending::closeRequest, {}, {", focus changes, then the close request",
                                                         "_FocusChanges_CloseRequest"}},
    };
    const size_t count = std::size(programs);
    for (size_t i = 0; i < singleKinds.size(); ++i)
        cases.push_back({programs[(i + 1) % count], singleKinds[i]});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Programs, FloodTest, testing::ValuesIn(floodCases()), programCaseName<FloodVariant>);

// ------------------------------------------------- floods from other clients

// Other clients flooding the window, as a hostile one may: property changes
// of the window (which the window cannot leave unselected, as it must see
// another client's WM_NORMAL_HINTS), and events of every kind sent to it
// with XSendEvent, which carry send_event and so never stand for the
// server's own word.
enum class Sent { netWmState, clientMessages, exposures, configures, mixed };

struct SentVariant {
    Sent sent;
    int clients;  // the flooding connections, taking turns
    int events;   // from each
    VariantText text;
};

VariantText textOf(const SentVariant& variant) { return variant.text; }

using SentCase = ProgramCase<SentVariant>;

class SentFloodTest : public FloodFixture<SentCase> {};

// One event of the flood, the `k`th of its client, to `window`.
void sendOne(Display* d, Window window, Sent sent, int k) {
    const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    const Sent kind = sent == Sent::mixed ? static_cast<Sent>(k % 5) : sent;
    XEvent event{};
    switch (kind) {
    case Sent::netWmState: {
        const Atom above = XInternAtom(d, k % 2 == 0 ? "_NET_WM_STATE_ABOVE" : "_NET_WM_STATE_BELOW", False);
        XChangeProperty(d, window, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&above),
                        1);
        return;
    }
    case Sent::clientMessages:
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = state;
        event.xclient.format = 32;
        event.xclient.data.l[0] = k;
        break;
    case Sent::exposures:
        event.xexpose.type = Expose;
        event.xexpose.window = window;
        event.xexpose.width = 64;
        event.xexpose.height = 64;
        break;
    case Sent::configures:
        event.xconfigure.type = ConfigureNotify;
        event.xconfigure.event = window;
        event.xconfigure.window = window;
        event.xconfigure.width = 100 + k % 500;
        event.xconfigure.height = 100 + k % 300;
        break;
    case Sent::mixed: {
        // Another client's size hints, which the window puts back.
        XSizeHints hints{};
        hints.flags = PResizeInc | PBaseSize;
        hints.width_inc = hints.height_inc = 5;
        hints.base_width = 1961;
        hints.base_height = 121;
        XSetWMNormalHints(d, window, &hints);
        return;
    }
    }
    XSendEvent(d, window, False, NoEventMask, &event);
}

TEST_P(SentFloodTest, KeyAfterItEndsTheProgramPromptlyWithBoundedMemory) {
    const SentVariant& variant = GetParam().variant;
    std::vector<Display*> flooders;
    for (int c = 0; c < variant.clients; ++c) {
        flooders.push_back(XOpenDisplay(server_->name().c_str()));
        ASSERT_NE(flooders.back(), nullptr);
    }
    const long before = peakMemoryKb(program_->pid());
    ASSERT_GT(before, 0);
    for (int k = 0; k < variant.events; ++k)
        for (Display* d : flooders)
            sendOne(d, window_, variant.sent, k);
    for (Display* d : flooders)
        XSync(d, False);
    client_->focus(window_);
    client_->typeChord({XK_q});
    const auto sent = Clock::now();
    long peak = before;
    const auto ending = waitNotingMemory(peak);
    const auto took = std::chrono::duration<double>(Clock::now() - sent).count();
    for (Display* d : flooders)
        XCloseDisplay(d);
    std::printf("%s%s: ended %.2f s after the key; peak memory %ld kB, %ld kB before the flood\n",
                GetParam().program.name, variant.text.suffix, took, peak, before);
    ASSERT_TRUE(ending.has_value()) << "still running " << endTimeout.count() << " s after the key; " << state();
    EXPECT_TRUE(ending->exited && ending->status == 0) << "after the key it " << state();
    EXPECT_LT(took, std::chrono::duration<double>(promptEnd).count()) << "ended " << took << " s after the key";
    if (memoryChecked) {
        EXPECT_LT(peak - before, boundedGrowthKb)
            << "peak memory grew from " << before << " kB to " << peak << " kB over the flood";
    }
}

// A DestroyNotify that another client sends is no word of the server's: the
// window is still there, and the program runs on until a key ends it.
TEST_P(SentFloodTest, SentDestroyNotifyLeavesTheProgramRunning) {
    XEvent event{};
    event.xdestroywindow.type = DestroyNotify;
    event.xdestroywindow.event = window_;
    event.xdestroywindow.window = window_;
    XSendEvent(flooder_, window_, False, NoEventMask, &event);
    event.xunmap.type = UnmapNotify;
    XSendEvent(flooder_, window_, False, NoEventMask, &event);
    XSync(flooder_, False);
    EXPECT_FALSE(program_->waitFor(1s).has_value()) << "ended on another client's DestroyNotify; " << state();
    client_->focus(window_);
    client_->typeChord({XK_q});
    EXPECT_EQ(program_->waitFor(promptEnd), exitedWith(0)) << state();
}

std::vector<SentCase> sentCases() {
    const std::vector<SentVariant> variants = {
        {Sent::netWmState, 1, 100000, {", 100000 _NET_WM_STATE changes", "_NetWmState"}},
        {Sent::netWmState, 4, 100000, {", 4 x 100000 _NET_WM_STATE changes", "_NetWmState_4"}},
        {Sent::clientMessages, 4, 250000, {", 4 x 250000 sent ClientMessage", "_ClientMessages_4"}},
        {Sent::exposures, 4, 250000, {", 4 x 250000 sent Expose", "_Exposures_4"}},
        {Sent::configures, 4, 250000, {", 4 x 250000 sent ConfigureNotify", "_Configures_4"}},
        {Sent::mixed, 4, 250000, {", 4 x 250000 of every kind", "_Mixed_4"}},
    };
    std::vector<SentCase> cases;
    const size_t count = std::size(programs);
    for (size_t i = 0; i < variants.size(); ++i)
        cases.push_back({programs[i % count], variants[i]});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Programs, SentFloodTest, testing::ValuesIn(sentCases()), programCaseName<SentVariant>);

}  // namespace
}  // namespace e2e
