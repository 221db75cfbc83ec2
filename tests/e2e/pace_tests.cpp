// The pace of the frames, as --fps reports it, each case on a private Xvfb:
// in a window another program made, one frame for each picture shown (about
// 60 a second), none while the window cannot be seen (unmapped, in a parent
// unmapped, wholly covered, the screen blanked by the server's saver), and
// the frames again once it can; in the program's own window as many as it
// can compute, or at most --max-fps. A report that cannot be written ends the program with the
// cause. The counts are counts, not speeds: a paced program can compute no
// more than the pictures shown, and a hidden one none at all.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

// After gtest: Xlib's macros (None, Bool, Status) would clash with it.
#include "child.h"
#include "e2e_programs.h"
#include "x_display.h"

namespace e2e {
namespace {

using namespace support;

// A report comes every 5 s; the first may wait for the window to open.
constexpr auto reportTimeout = 30s;
constexpr auto endTimeout = 10s;

// The frames one report counts, or nullopt (with the line in `why`) when the
// line is no report.
std::optional<long> framesOf(const std::optional<std::string>& line, std::string& why) {
    static const std::regex report(R"(([0-9]+) frames in ([0-9]+\.[0-9]) seconds = ([0-9]+\.[0-9]) FPS)");
    std::smatch match;
    if (!line || !std::regex_match(*line, match, report)) {
        why = line ? "not a report: \"" + *line + "\"" : "no report came";
        return std::nullopt;
    }
    const double seconds = std::stod(match[2]);
    if (seconds < 5.0 || seconds > 6.0) {
        why = "a report over " + match[2].str() + " seconds: \"" + *line + "\"";
        return std::nullopt;
    }
    return std::stol(match[1]);
}

class FramePace : public testing::Test {
protected:
    void SetUp() override {
        if (!onPath("Xvfb"))
            GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
        server.emplace(XScreen{1280, 1024, 24});
        client.emplace(server->name());
    }
    void start(const Program& program, std::vector<std::string> options) {
        EnvChanges env = cleanEnvironment();
        env["DISPLAY"] = server->name();
        options.insert(options.begin(), program.path);
        child.emplace(program.path, options, env);
    }
    // The frames of the next report; fails the test when none comes.
    long nextReport() {
        std::string why;
        const std::optional<long> frames = framesOf(child->readLine(reportTimeout), why);
        if (!frames) {
            ADD_FAILURE() << why << "; program " << describeState(*child) << "; stderr: " << child->stderrText();
            return -1;
        }
        return *frames;
    }
    // The frames of the first report that began after now: the one under
    // way (or the first, which counts the start too) is let go.
    long nextWholeReport() {
        nextReport();
        return nextReport();
    }
    void expectCleanEnd() {
        child->signal(SIGTERM);
        EXPECT_EQ(child->waitFor(endTimeout), exitedWith(0)) << child->stderrText();
        EXPECT_EQ(child->stderrText(), "");
    }

    std::optional<XServer> server;
    std::optional<XClient> client;
    std::optional<Child> child;
};

// One frame for each picture shown, in a report of 5 s: the display
// refreshes 60 times a second; slack for a loaded machine's late ticks. No
// more can come. Under a sanitizer a frame (the plotted fountain's 20000
// locked pixels above all) may take longer than a refresh on a loaded
// machine, and how many come is then its speed; the floor there only says
// that the frames keep coming.
#ifdef E2E_SANITIZED
constexpr long pacedLeast = 5 * 20;
#else
constexpr long pacedLeast = 5 * 50;
#endif
constexpr long pacedMost = 5 * 70;
// Unpaced, the plain build computes thousands of frames a second even on a
// loaded machine, far more than any display shows; a sanitized one, some
// tens (as fast as it can, then, is its speed).
#ifdef E2E_SANITIZED
constexpr long unpacedLeast = 1;
#else
constexpr long unpacedLeast = pacedMost + 1;
#endif

// How a test hides the given window, and shows it again.
enum class Hiding { unmapped, parentUnmapped, covered, blanked };

struct HidingCase {
    const char* name;
    Hiding hiding;
};

void PrintTo(const HidingCase& c, std::ostream* out) { *out << c.name; }

const HidingCase hidings[] = {
    {"Unmapped", Hiding::unmapped},
    // A preview pane whose dialog is hidden: the pane itself hears nothing.
    {"ParentUnmapped", Hiding::parentUnmapped},
    {"WhollyCovered", Hiding::covered},
    {"ScreenBlankedByTheServer", Hiding::blanked},
};

class FramePaceHiding : public FramePace, public testing::WithParamInterface<HidingCase> {};

TEST_P(FramePaceHiding, GivenWindowGetsAFrameForEachPictureAndNoneWhileItCannotBeSeen) {
    const Hiding hiding = GetParam().hiding;
    const Window parent = hiding == Hiding::parentUnmapped ? client->makeWindow(640, 480) : 0;
    const Window window = parent != 0 ? client->makeChildWindow(parent, 640, 480) : client->makeWindow(640, 480);
    // As xscreensaver's preview runs it: the hack's own --root, then the
    // window's id.
    start(programs[0], {"--root", "--window-id", std::to_string(window), "--fps"});
    const long shown = nextWholeReport();
    EXPECT_GE(shown, pacedLeast);
    EXPECT_LE(shown, pacedMost);

    // Hides the window the case's way (hidden) or shows it again.
    Window cover = 0;
    const auto setHidden = [&](bool hidden) {
        switch (hiding) {
        case Hiding::unmapped:
            client->setMapped(window, !hidden);
            break;
        case Hiding::parentUnmapped:
            client->setMapped(parent, !hidden);
            break;
        case Hiding::covered:
            if (hidden)
                cover = client->makeWindow(800, 600);
            else
                client->destroy(cover);
            break;
        case Hiding::blanked:
            client->forceScreenSaver(hidden);
            break;
        }
    };
    setHidden(true);
    EXPECT_EQ(nextWholeReport(), 0) << "frames computed while the window could not be seen";
    setHidden(false);
    const long again = nextWholeReport();
    EXPECT_GE(again, pacedLeast) << "the frames did not come back once the window could be seen";
    EXPECT_LE(again, pacedMost);
    expectCleanEnd();
}

INSTANTIATE_TEST_SUITE_P(Ways, FramePaceHiding, testing::ValuesIn(hidings),
                         [](const testing::TestParamInfo<HidingCase>& info) { return info.param.name; });

// The plotted fountain, which draws straight into the page shown, is paced
// the same; so is the root window.
TEST_F(FramePace, PlottedFountainInTheRootWindowGetsAFrameForEachPictureShown) {
    for (const Program& program : programs) {
        if (program.engine != Engine::plotted)
            continue;
        start(program, {"-root", "-fps"});
        const long shown = nextWholeReport();
        EXPECT_GE(shown, pacedLeast) << program.name;
        EXPECT_LE(shown, pacedMost) << program.name;
        expectCleanEnd();
    }
}

// A rate asked for is a ceiling, in a window of the program's own and in a
// given one; without one, the own window has as many frames as the machine
// computes, far more than any display shows.
struct RateCase {
    const char* name;
    std::vector<std::string> options;
    long least;
    long most;
};

void PrintTo(const RateCase& c, std::ostream* out) { *out << c.name; }

const RateCase rates[] = {
    {"OwnWindowAsFastAsItCan", {"--fps"}, unpacedLeast, 1L << 40},
    {"OwnWindowAtMost20", {"--max-fps", "20", "--fps"}, 1, 5 * 20 + 1},
    {"RootAtMost20", {"--root", "--fps", "--max-fps", "20"}, 1, 5 * 20 + 1},
};

class FramePaceRate : public FramePace, public testing::WithParamInterface<RateCase> {};

TEST_P(FramePaceRate, ReportsTheFramesWithinTheRate) {
    start(programs[0], GetParam().options);
    const long frames = nextWholeReport();
    EXPECT_GE(frames, GetParam().least);
    EXPECT_LE(frames, GetParam().most);
    expectCleanEnd();
}

INSTANTIATE_TEST_SUITE_P(Rates, FramePaceRate, testing::ValuesIn(rates),
                         [](const testing::TestParamInfo<RateCase>& info) { return info.param.name; });

// The daemon's SIGTERM ends a paced program also while its frames wait for a
// window that cannot be seen, a wait with no end of its own.
TEST_F(FramePace, SignalEndsAProgramWaitingForAWindowThatCannotBeSeen) {
    const Window window = client->makeWindow(640, 480);
    client->setMapped(window, false);
    start(programs[0], {"--window-id", std::to_string(window)});
    // No report to wait for: a moment for it to start and settle in its wait.
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(child->running()) << child->stderrText();
    child->signal(SIGTERM);
    EXPECT_EQ(child->waitFor(endTimeout), exitedWith(0)) << child->stderrText();
}

// A report with nowhere to go: standard output closed at the start, or a
// pipe whose reader left; the cause on standard error and status 1.
TEST_F(FramePace, ReportThatCannotBeWrittenEndsTheProgramWithTheCause) {
    const std::string path = programs[0].path;
    struct Case {
        const char* shell;
        const char* said;
    } const cases[] = {
        {"exec \"$0\" --fps >&-", ": --fps: cannot write the frame rate to standard output: Bad file descriptor\n"},
        {"\"$0\" --max-fps 30 --fps | true; exit \"${PIPESTATUS[0]}\"",
         ": cannot write the frame rate to standard output: Broken pipe\n"},
    };
    for (const Case& c : cases) {
        EnvChanges env = cleanEnvironment();
        env["DISPLAY"] = server->name();
        Child shell("/bin/bash", {"bash", "-c", c.shell, path}, env);
        EXPECT_EQ(shell.waitFor(reportTimeout), exitedWith(1)) << c.shell << ": " << shell.stderrText();
        EXPECT_EQ(shell.stderrText(), std::string(programs[0].name) + c.said) << c.shell;
    }
}

}  // namespace
}  // namespace e2e
