// The four fountain programs as a person meets them: each started from its
// file in a real X server (a private Xvfb per case, so cases run in
// parallel), its window inspected, its picture read back, driven with real
// key presses through the server's keyboard, asked to close, signalled, and
// faced with a missing display, a dying server and a window destroyed under
// it.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

// After gtest: Xlib's macros (None, Bool, Status) would clash with it.
#include "child.h"
#include "e2e_expect.h"
#include "e2e_programs.h"
#include "scratch_folder.h"
#include "x_display.h"

namespace e2e {
namespace {

using namespace support;

// Deadlines are generous so that a loaded machine does not fail a case; a
// case that meets its condition goes on at once.
constexpr auto windowTimeout = 20s;  // start to a mapped window
constexpr auto pictureTimeout = 2s;  // mapped window to a fountain on screen
constexpr auto exitTimeout = 5s;     // key, close request or fault to the end
constexpr auto stillRunning = 1s;    // how long a key that types nothing is watched

// A picture with fewer lit pixels is not yet a fountain: within a second
// every program has many thousands of particles on distinct pixels.
constexpr int fountainLitPixels = 1000;

// Starts the case's program and leaves the test when that failed or the
// case was skipped.
#define LAUNCH(path)                                                        \
    do {                                                                    \
        launch(path);                                                       \
        if (testing::Test::HasFatalFailure() || testing::Test::IsSkipped()) \
            return;                                                         \
    } while (0)

// A copy of the program's file under another name with an extension, in a
// folder whose name has a dot: the title and the messages must follow the
// file the program was started from.
class ProgramCopy {
public:
    static constexpr const char* name = "garden-fountain";

    explicit ProgramCopy(const std::string& original) : path_(folder_.path() + "/garden.d/" + name + ".bin") {
        namespace fs = std::filesystem;
        fs::create_directory(folder_.path() + "/garden.d");
        fs::copy_file(original, path_);
        fs::permissions(path_, fs::perms::owner_all);
    }
    const std::string& path() const { return path_; }

private:
    ScratchFolder folder_;
    std::string path_;
};

// One program running in its own X server, with a client connection to watch
// and drive it.
class Session {
protected:
    // Starts the program at `path` on a fresh server and waits for its window.
    void launch(const std::string& path) {
        if (!onPath("Xvfb"))
            GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
        try {
            server_.emplace();
            client_.emplace(server_->name());
        } catch (const std::exception& error) {
            FAIL() << "no X server for the case: " << error.what();
        }
        ASSERT_TRUE(client_->hasXTest()) << "the X server offers no XTEST keyboard";
        EnvChanges env = cleanEnvironment();
        env["DISPLAY"] = server_->name();
        program_.emplace(path, std::vector<std::string>{path}, env);
        window_ = client_->waitForWindow(windowTimeout);
        windowShown_ = Clock::now();
        ASSERT_NE(window_, 0u) << path << " showed no window within " << windowTimeout.count() << " s; " << state();
    }

    // What the program has said and how it stands, for failure messages.
    std::string state() { return describeState(*program_); }

    // Waits for the picture to show a fountain: a good number of lit pixels,
    // white among them (the first particles launched are white, though in
    // some programs they only come out from under later ones after a while).
    Picture waitForFountain() {
        Picture latest;
        pollUntil(
            [&] {
                if (auto picture = client_->picture(window_))
                    latest = std::move(*picture);
                return isFountain(latest);
            },
            pictureTimeout - (Clock::now() - windowShown_));
        return latest;
    }

    static bool isFountain(const Picture& picture) {
        return picture.litCount() >= fountainLitPixels &&
            std::count(picture.pixels.begin(), picture.pixels.end(), 0xFFFFFFu) > 0;
    }

    // The program ends within the deadline, by exit() with status 0.
    void expectEndsWithStatusZero(const std::string& after) {
        e2e::expectEndsWithStatusZero(*program_, exitTimeout, after, [this] { return state(); });
    }

    std::optional<XServer> server_;
    std::optional<XClient> client_;
    std::optional<Child> program_;
    Window window_ = 0;
    Clock::time_point windowShown_;
};

// ---------------------------------------------------------------- window

class WindowTest : public testing::TestWithParam<Program>, protected Session {};

TEST_P(WindowTest, IsOneCentredFixedSizeWindowTitledWithTheProgramName) {
    LAUNCH(GetParam().path);
    EXPECT_EQ(client_->viewableTopLevels().size(), 1u) << "more than one top-level window";
    const WindowFacts facts = client_->facts(window_);
    EXPECT_EQ(facts.wmName, GetParam().name);
    EXPECT_EQ(facts.netWmName, GetParam().name);
    EXPECT_EQ(facts.width, 640);
    EXPECT_EQ(facts.height, 480);
    EXPECT_EQ(facts.x, (client_->screenWidth() - 640) / 2) << "not centred across";
    EXPECT_EQ(facts.y, (client_->screenHeight() - 480) / 2) << "not centred down";
    EXPECT_TRUE(facts.hasMinSize && facts.hasMaxSize) << "resizable: no size limits";
    EXPECT_EQ(facts.minWidth, 640);
    EXPECT_EQ(facts.minHeight, 480);
    EXPECT_EQ(facts.maxWidth, 640);
    EXPECT_EQ(facts.maxHeight, 480);
    EXPECT_TRUE(facts.offersDelete) << "the window offers no close request (WM_DELETE_WINDOW)";
}

// The title comes from the file the program was started from, whatever it is
// called and wherever it lies.
TEST_P(WindowTest, TitleFollowsTheFileNameOfACopy) {
    const ProgramCopy copy(GetParam().path);
    LAUNCH(copy.path());
    const WindowFacts facts = client_->facts(window_);
    EXPECT_EQ(facts.wmName, ProgramCopy::name);
    EXPECT_EQ(facts.netWmName, ProgramCopy::name);
}

INSTANTIATE_TEST_SUITE_P(Programs, WindowTest, testing::ValuesIn(programs), programNameOf);

// ---------------------------------------------------------------- picture

class PictureTest : public testing::TestWithParam<Program>, protected Session {};

// Every lit pixel of the window is 0x00RRGGBB in one of the program's
// colours: nothing lost or swapped on the way from the page to the screen.
void expectProgramsColours(const Picture& picture, Engine engine, const char* which) {
    int topByteSet = 0, foreign = 0;
    std::uint32_t someForeign = 0;
    const Palette& palette = paletteOf(engine);
    for (std::uint32_t pixel : picture.pixels) {
        if (pixel >> 24 != 0)
            ++topByteSet;
        const std::uint32_t colour = pixel & 0xFFFFFFu;
        if (colour != 0 && !palette.holds(colour)) {
            ++foreign;
            someForeign = colour;
        }
    }
    EXPECT_EQ(topByteSet, 0) << "pixels of the " << which << " picture not of the form 0x00RRGGBB";
    EXPECT_EQ(foreign, 0) << "of " << picture.litCount() << " lit pixels of the " << which << " picture, " << foreign
                          << " have colours the program cannot draw, e.g. 0x" << std::hex << someForeign;
}

TEST_P(PictureTest, ShowsAMovingFountainInTheProgramsColours) {
    LAUNCH(GetParam().path);
    const Picture first = waitForFountain();
    ASSERT_TRUE(isFountain(first)) << "no fountain within " << pictureTimeout.count()
                                   << " s of the window: " << first.litCount()
                                   << " lit pixels, white among them or not; " << state();
    expectProgramsColours(first, GetParam().engine, "first");

    struct timespec pause {
        0, 250'000'000
    };
    nanosleep(&pause, nullptr);
    const auto second = client_->picture(window_);
    ASSERT_TRUE(second.has_value()) << "window gone; " << state();
    expectProgramsColours(*second, GetParam().engine, "second");
    EXPECT_GE(second->differingCount(first), first.litCount() / 4)
        << "the fountain barely moved in a quarter of a second";
    EXPECT_TRUE(program_->running()) << state();
}

INSTANTIATE_TEST_SUITE_P(Programs, PictureTest, testing::ValuesIn(programs), programNameOf);

// ---------------------------------------------------------------- keys

struct KeyCase {
    const char* name;
    std::vector<KeySym> chord;  // pressed in order, released in reverse
    bool numLock = false;       // Num Lock switched on first
};

const KeyCase endingKeys[] = {
    {"letter", {XK_q}},
    {"capital", {XK_Shift_L, XK_g}},
    {"digit", {XK_7}},
    {"space", {XK_space}},
    {"punctuation", {XK_comma}},
    {"Escape", {XK_Escape}},
    {"Enter", {XK_Return}},
    {"Tab", {XK_Tab}},
    {"Backspace", {XK_BackSpace}},
    {"CtrlC", {XK_Control_L, XK_c}},
    // Chords of keys that type: Xlib gives no text for some of them.
    {"CtrlTwo", {XK_Control_L, XK_2}},
    {"CtrlSpace", {XK_Control_L, XK_space}},
    {"CtrlBracket", {XK_Control_L, XK_bracketleft}},
    {"CtrlShiftSix", {XK_Control_L, XK_Shift_L, XK_6}},
    {"AltDigit", {XK_Alt_L, XK_5}},
    {"SuperLetter", {XK_Super_L, XK_w}},
    {"Left", {XK_Left}},
    {"Right", {XK_Right}},
    {"Up", {XK_Up}},
    {"Down", {XK_Down}},
    {"Insert", {XK_Insert}},
    {"Delete", {XK_Delete}},
    {"Home", {XK_Home}},
    {"End", {XK_End}},
    {"PageUp", {XK_Prior}},
    {"PageDown", {XK_Next}},
    {"F1", {XK_F1}},
    {"F5", {XK_F5}},
    {"F9", {XK_F9}},
    // Keypad 8 is one key: with Num Lock off it is an arrow, with it on it
    // types the digit; the server's lock state decides, as on a desk.
    {"KeypadUpNumLockOff", {XK_KP_Up}},
    {"KeypadDeleteNumLockOff", {XK_KP_Delete}},
    {"KeypadDigitNumLockOn", {XK_KP_8}, true},
    {"KeypadEnter", {XK_KP_Enter}},
};

const KeyCase quietKeys[] = {
    {"Shift", {XK_Shift_L}},      {"Ctrl", {XK_Control_L}},   {"Alt", {XK_Alt_L}},
    {"CapsLock", {XK_Caps_Lock}}, {"NumLock", {XK_Num_Lock}}, {"RightShift", {XK_Shift_R}},
};

void PrintTo(const KeyCase& key, std::ostream* out) { *out << key.name; }

using ProgramAndKey = std::tuple<Program, KeyCase>;

std::string programAndKeyName(const testing::TestParamInfo<ProgramAndKey>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

class KeyTest : public testing::TestWithParam<ProgramAndKey>, protected Session {
protected:
    void press(const KeyCase& key) {
        client_->focus(window_);
        if (key.numLock)
            client_->typeChord({XK_Num_Lock});
        client_->typeChord(key.chord);
    }
};

TEST_P(KeyTest, EndsTheProgramWithStatusZero) {
    const auto& [program, key] = GetParam();
    LAUNCH(program.path);
    press(key);
    expectEndsWithStatusZero(std::string("the key ") + key.name);
}

INSTANTIATE_TEST_SUITE_P(Programs, KeyTest,
                         testing::Combine(testing::ValuesIn(programs), testing::ValuesIn(endingKeys)),
                         programAndKeyName);

class QuietKeyTest : public KeyTest {};

TEST_P(QuietKeyTest, LeavesTheProgramRunningUntilALetter) {
    const auto& [program, key] = GetParam();
    LAUNCH(program.path);
    press(key);
    EXPECT_FALSE(program_->waitFor(stillRunning).has_value())
        << "the key " << key.name << " alone ended the program; " << state();
    client_->typeChord({XK_x});
    expectEndsWithStatusZero(std::string("the key ") + key.name + " and then a letter");
}

INSTANTIATE_TEST_SUITE_P(Programs, QuietKeyTest,
                         testing::Combine(testing::ValuesIn(programs), testing::ValuesIn(quietKeys)),
                         programAndKeyName);

// ---------------------------------------------------------------- close request and signals

class CloseTest : public testing::TestWithParam<Program>, protected Session {};

TEST_P(CloseTest, CloseRequestEndsWithStatusZero) {
    LAUNCH(GetParam().path);
    client_->requestClose(window_);
    expectEndsWithStatusZero("the close request");
}

TEST_P(CloseTest, InterruptSignalEndsWithStatusZero) {
    LAUNCH(GetParam().path);
    program_->signal(SIGINT);
    expectEndsWithStatusZero("SIGINT");
}

TEST_P(CloseTest, TerminateSignalEndsWithStatusZero) {
    LAUNCH(GetParam().path);
    program_->signal(SIGTERM);
    expectEndsWithStatusZero("SIGTERM");
}

INSTANTIATE_TEST_SUITE_P(Programs, CloseTest, testing::ValuesIn(programs), programNameOf);

// ---------------------------------------------------------------- faults

class FaultTest : public testing::TestWithParam<Program>, protected Session {
protected:
    // Runs a copy of the program where no window can be had: it must say why
    // in one line that names the program's file, and end with status 1,
    // never run on without a window.
    void expectRefusal(const EnvChanges& env, const std::string& cause) {
        const ProgramCopy copy(GetParam().path);
        e2e::expectRefusal({copy.path()}, env, ProgramCopy::name, cause, windowTimeout);
    }
};

TEST_P(FaultTest, NoDisplayEndsWithStatusOneAndAMessage) {
    expectRefusal(cleanEnvironment(), "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
}

TEST_P(FaultTest, UnreachableDisplayEndsWithStatusOneAndAMessage) {
    EnvChanges env = cleanEnvironment();
    env["DISPLAY"] = ":9999";  // never served: the servers of this suite take the lowest free numbers
    expectRefusal(env, "cannot connect to the display \":9999\"");
}

TEST_P(FaultTest, KilledServerEndsTheProgramCleanly) {
    LAUNCH(GetParam().path);
    ASSERT_TRUE(isFountain(waitForFountain())) << "no fountain; " << state();
    client_->close();
    server_->kill();
    expectEndsWithStatusZero("the X server was killed");
}

TEST_P(FaultTest, ConnectionClosedByTheServerEndsTheProgramCleanly) {
    LAUNCH(GetParam().path);
    ASSERT_TRUE(isFountain(waitForFountain())) << "no fountain; " << state();
    client_->killClient(window_);
    expectEndsWithStatusZero("the server closed its connection, as xkill does");
}

TEST_P(FaultTest, WindowDestroyedFromOutsideEndsTheProgramCleanly) {
    LAUNCH(GetParam().path);
    ASSERT_TRUE(isFountain(waitForFountain())) << "no fountain; " << state();
    client_->destroy(window_);
    expectEndsWithStatusZero("its window was destroyed");
    EXPECT_EQ(program_->stderrText(), "") << "a destroyed window is an ordinary end, not a fault";
}

// A server that accepts the connection and then never answers (frozen, or
// swapped out for good) holds the window back for ever: Ctrl+C and SIGTERM
// must still end the program, as they do once the window is open.
TEST_P(FaultTest, SignalsEndTheProgramWhileAFrozenServerHoldsTheWindowBack) {
    if (!onPath("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        XServer server;
        server.signal(SIGSTOP);
        EnvChanges env = cleanEnvironment();
        env["DISPLAY"] = server.name();
        Child program(GetParam().path, {GetParam().path}, env);
        EXPECT_FALSE(program.waitFor(stillRunning).has_value()) << "ended with no window; " << describeState(program);
        program.signal(sig);
        const auto ending = program.waitFor(exitTimeout);
        server.signal(SIGCONT);
        ASSERT_TRUE(ending.has_value()) << "still running " << exitTimeout.count() << " s after the signal; "
                                        << describeState(program);
        EXPECT_TRUE(ending->exited && ending->status == 0)
            << "it " << describe(*ending) << "; " << describeState(program);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, FaultTest, testing::ValuesIn(programs), programNameOf);

// A program killed by a signal must not litter the working directory with
// core files; the test still sees the signal in the wait status.
const bool noCoreFiles = [] {
    struct rlimit none {
        0, 0
    };
    setrlimit(RLIMIT_CORE, &none);
    return true;
}();

}  // namespace
}  // namespace e2e
