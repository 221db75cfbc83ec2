// The programs where the process's own resources run short: address space
// (ulimit -v) from too little to load the program to enough for the window,
// file descriptors (ulimit -n), and video drivers that cannot show a window
// or find no display, and a small stack (ulimit -s). Each ends with status 1 and a message naming the
// cause, or runs; none is killed by a signal.
#include <gtest/gtest.h>

#include <optional>
#include <string>

// After gtest: Xlib's macros (None, Bool, Status) would clash with it.
#include "child.h"
#include "e2e_expect.h"
#include "e2e_programs.h"
#include "scratch_folder.h"
#include "x_display.h"

namespace e2e {
namespace {

using namespace support;

constexpr auto windowTimeout = 20s;
constexpr auto endTimeout = 20s;

// The address space limits tried, in kB: from below what loading the
// program's libraries takes to above what the window needs, in steps finer
// than the set-up's stages.
constexpr long fewestKb = 24 * 1024;
constexpr long mostKb = 72 * 1024;
constexpr long stepKb = 1024;

class LimitsTest : public testing::TestWithParam<Program> {
protected:
    void SetUp() override {
        if (!onPath("Xvfb"))
            GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
        if (!onPath("prlimit"))
            GTEST_SKIP() << "prlimit is not installed (Debian package util-linux)";
        server_.emplace();
        client_.emplace(server_->name());
    }

    EnvChanges onTheServer() const {
        EnvChanges env = cleanEnvironment();
        env["DISPLAY"] = server_->name();
        return env;
    }

    // The program's message for `cause`.
    std::string refusal(const std::string& cause) const { return refusalPrefix() + cause + "\n"; }
    std::string refusalPrefix() const { return std::string(GetParam().name) + ": cannot open a window: "; }

    // Runs the program where no window can be had: it must end at once with
    // status 1 and the message for `cause`.
    void expectRefusal(const EnvChanges& env, const ResourceLimits& limits, const std::string& cause) {
        e2e::expectRefusal(underLimits(limits, {GetParam().path}), env, GetParam().name, cause, endTimeout);
    }

    // What a run under `limits` came to: the window shown (and the program
    // then ended on request, which must give status 0), or its end.
    struct Run {
        bool shown = false;
        Ending ending;
        std::string said;  // stderr
    };
    Run runUnder(const ResourceLimits& limits) {
        Child child("prlimit", underLimits(limits, {GetParam().path}), onTheServer());
        Run run;
        pollUntil(
            [&] {
                run.shown = !client_->viewableTopLevels().empty();
                return run.shown || !child.running();
            },
            windowTimeout);
        if (run.shown) {
            child.signal(SIGTERM);
            EXPECT_EQ(child.waitFor(endTimeout), exitedWith(0)) << describeState(child);
            EXPECT_TRUE(pollUntil([&] { return client_->viewableTopLevels().empty(); }, endTimeout));
        }
        EXPECT_TRUE(child.ending().has_value()) << "neither a window nor an end";
        run.ending = child.ending().value_or(Ending{});
        run.said = child.stderrText();
        return run;
    }

    std::optional<XServer> server_;
    std::optional<XClient> client_;
};

// Under every limit the program either cannot be loaded at all (the dynamic
// loader's status 127, before any of its code runs), or says that memory ran
// short, or opens its window and ends on request with status 0.
TEST_P(LimitsTest, ShortAddressSpaceEndsWithAMessageOrShowsTheWindow) {
#ifdef E2E_SANITIZED
    GTEST_SKIP() << "a sanitizer reserves far more address space than any limit tried";
#endif
    bool shown = false;
    for (long limit = fewestKb; limit <= mostKb; limit += stepKb) {
        SCOPED_TRACE("ulimit -v " + std::to_string(limit));
        const Run run = runUnder({limit, std::nullopt});
        shown = shown || run.shown;
        if (run.shown || run.ending == exitedWith(127))
            continue;  // the window, or the loader could not map a library
        EXPECT_EQ(run.ending, exitedWith(1)) << run.said;
        EXPECT_EQ(run.said.rfind(refusalPrefix(), 0), 0u) << run.said;
        EXPECT_NE(run.said.find("memory"), std::string::npos) << "the cause is memory; it said: " << run.said;
    }
    EXPECT_TRUE(shown) << "no window even under the largest limit tried";
}

// From too few descriptors to load the program's libraries to enough for
// the window: the loader's failure, the message naming the limit, or the
// window, which takes one descriptor, its connection, as loading a library
// does: once the program loads, its window shows.
TEST_P(LimitsTest, TooFewFileDescriptorsAreNamed) {
#ifdef E2E_SANITIZED
    GTEST_SKIP() << "a sanitizer's own checks need descriptors of their own (UndefinedBehaviorSanitizer's "
                    "check of a virtual call reads the memory through a pipe)";
#endif
    const std::string cause = "cannot connect to the display \"" + server_->name() +
        "\": too many open files (the process's limit, ulimit -n, is reached)";
    bool shown = false;
    for (int limit = 3; limit <= 8; ++limit) {
        SCOPED_TRACE("ulimit -n " + std::to_string(limit));
        const Run run = runUnder({std::nullopt, limit});
        shown = shown || run.shown;
        if (run.shown || run.ending == exitedWith(127))
            continue;  // the window, or the loader could not open a library
        EXPECT_EQ(run.ending, exitedWith(1)) << run.said;
        EXPECT_EQ(run.said, refusal(cause));
    }
    EXPECT_TRUE(shown) << "no window under any limit tried";
}

// A limit of the stack far below the usual 8 MB (the smallest the dynamic
// loader itself runs under, and a little more): the threads the platform
// starts have stacks of their own size, so the window opens, or the program
// says why not; it is never killed by the overflow of a stack.
TEST_P(LimitsTest, SmallStackShowsTheWindowOrSaysWhy) {
    for (const long stackKb : {20L, 24L}) {
        SCOPED_TRACE("ulimit -s " + std::to_string(stackKb));
        const Run run = runUnder({std::nullopt, std::nullopt, stackKb});
        if (run.shown)
            continue;
        EXPECT_EQ(run.ending, exitedWith(1)) << run.said;
        EXPECT_EQ(run.said.rfind(refusalPrefix(), 0), 0u) << run.said;
    }
}

// The drivers SDL_VIDEODRIVER may name that show nothing on any screen, and
// the displays it names where they are not there.
TEST_P(LimitsTest, DriversThatCannotShowTheWindowAreRefused) {
    for (const char* driver : {"dummy", "offscreen", "evdev", "Dummy"}) {
        SCOPED_TRACE(driver);
        EnvChanges env = onTheServer();
        env["SDL_VIDEODRIVER"] = driver;
        expectRefusal(env, {}, std::string("the video driver \"") + driver + "\" (SDL_VIDEODRIVER) shows no window");
    }
    EnvChanges x11 = cleanEnvironment();
    x11["SDL_VIDEODRIVER"] = "x11";
    expectRefusal(x11, {}, "no X display (DISPLAY is not set)");
    const ScratchFolder runtime;
    EnvChanges wayland = cleanEnvironment();
    wayland["SDL_VIDEODRIVER"] = "wayland";
    wayland["XDG_RUNTIME_DIR"] = runtime.path();
    expectRefusal(wayland, {}, "cannot connect to the Wayland display \"wayland-0\"");
}

INSTANTIATE_TEST_SUITE_P(Programs, LimitsTest, testing::ValuesIn(programs), programNameOf);

}  // namespace
}  // namespace e2e
