// The programs on a Wayland compositor as a person meets them: Debian's
// weston nested in a private Xvfb (its X11 backend, the pixman renderer) and
// a private runtime folder per case. The window's title and fixed size as
// the program asks the compositor for them (WAYLAND_DEBUG=client), its
// picture read back from weston's window on the X server, a key typed into
// the compositor through the X server's keyboard (XTEST), SIGTERM and the
// compositor going away, full screen on an output wider than any texture;
// a compositor without any input seat (weston's headless backend), a display
// name without a runtime folder, too little address space; and an X desktop
// beside a Wayland socket that never answers.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// After gtest: Xlib's macros (None, Bool, Status) would clash with it.
#include "child.h"
#include "compositor.h"
#include "e2e_expect.h"
#include "e2e_programs.h"
#include "scratch_folder.h"
#include "x_display.h"

namespace e2e {
namespace {

using namespace support;

constexpr auto startTimeout = 20s;  // the compositor's socket, the program's window
constexpr auto exitTimeout = 10s;
constexpr const char* socketName = desktopSocket;

// Rows of weston's output that its panel (with a clock) and the cursor
// parked over it may change.
constexpr int panelRows = 40;

// The size of weston's output, its window on the X server.
constexpr int outputWidth = 1024, outputHeight = 768;


enum class Driver { chosen, named };  // the platform's choice, or SDL_VIDEODRIVER=wayland

VariantText textOf(Driver driver) {
    return driver == Driver::named ? VariantText{" with SDL_VIDEODRIVER=wayland", "_DriverNamed"} : VariantText{"", ""};
}

using WaylandCase = ProgramCase<Driver>;

// The last (width, height) of a size request such as set_min_size.
std::optional<std::pair<int, int>> lastSize(const std::string& requests, const std::string& request) {
    // Lines such as "[1234.567]  -> xdg_toplevel@37.set_min_size(640, 504)".
    const std::string call = "." + request + "(";
    std::optional<std::pair<int, int>> size;
    for (auto at = requests.find(call); at != std::string::npos; at = requests.find(call, at + 1)) {
        const auto line = requests.rfind('\n', at);
        const auto start = line == std::string::npos ? 0 : line + 1;
        int width = 0, height = 0;
        if (requests.compare(start, 1, "[") == 0 && requests.find("xdg_toplevel@", start) < at &&
            std::sscanf(requests.c_str() + at + call.size(), "%d, %d)", &width, &height) == 2)
            size = std::make_pair(width, height);
    }
    return size;
}

// Whether the log shows an event wl_keyboard@N.enter: the compositor gave
// the window the keyboard.
bool hasKeyboardFocus(const std::string& log) {
    const std::string keyboard = "wl_keyboard@";
    for (auto at = log.find(keyboard); at != std::string::npos; at = log.find(keyboard, at + 1)) {
        auto end = at + keyboard.size();
        while (end < log.size() && std::isdigit(static_cast<unsigned char>(log[end])))
            ++end;
        if (log.compare(end, 7, ".enter(") == 0)
            return true;
    }
    return false;
}

class WaylandTest : public testing::TestWithParam<WaylandCase> {
protected:
    void SetUp() override { start(outputWidth, outputHeight); }

    // Starts weston with an output of width x height pixels at `scale` and
    // the program on it.
    void start(int width, int height, int scale = 1) {
        if (!onPath("Xvfb") || !onPath("weston"))
            GTEST_SKIP() << "Xvfb or weston is not installed (Debian packages xvfb, weston)";
        try {
            weston_.emplace(Kind::weston, OutputSize{width, height, scale});
        } catch (const std::exception& error) {
            FAIL() << error.what();
        }
        EnvChanges env = weston_->clientEnvironment();
        env["WAYLAND_DEBUG"] = "client";
        if (GetParam().variant == Driver::named)
            env["SDL_VIDEODRIVER"] = "wayland";
        const std::string path = GetParam().program.path;
        program_.emplace(path, std::vector<std::string>{path}, env);
    }

    // The requests of the program to the compositor so far.
    std::string requests() const { return program_->stderrText(); }

    // What the program said on stderr beyond the protocol log.
    std::string messages() const { return messagesOf(requests()); }

    std::string state() {
        std::ostringstream text;
        text << (program_->running() ? "still running" : describe(*program_->ending()));
        const std::string said = messages();
        if (!said.empty())
            text << "; it said:\n" << said;
        return text.str();
    }

    // Waits until the program's window is made: its toplevel has asked for
    // its fixed size, after the compositor's first configuration of it.
    bool waitForPicture() {
        return pollUntil(
                   [&] {
                       const auto size = lastSize(requests(), "set_max_size");
                       return (size && size->first != 0) || !program_->running();
                   },
                   startTimeout) &&
            program_->running();
    }

    void expectEndsWithStatusZero(const std::string& after) {
        e2e::expectEndsWithStatusZero(*program_, exitTimeout, after, [this] { return state(); });
    }

    std::optional<Compositor> weston_;
    std::optional<Child> program_;
};

TEST_P(WaylandTest, OpensTitledFixedSizeWindowWithDecorations) {
    ASSERT_TRUE(waitForPicture()) << "no 640x480 picture; " << state();
    const std::string log = requests();
    EXPECT_NE(log.find(".set_title(\"" + std::string(GetParam().program.name) + "\")"), std::string::npos)
        << "no title of the program's name";
    const auto minimum = lastSize(log, "set_min_size"), maximum = lastSize(log, "set_max_size");
    ASSERT_TRUE(minimum && maximum) << "no size limits asked for";
    EXPECT_EQ(*minimum, *maximum) << "resizable: its least and largest sizes differ";
    // The title bar, which the window draws itself, is part of that size.
    EXPECT_EQ(minimum->first, 640);
    EXPECT_GE(minimum->second, 480);
    EXPECT_EQ(messages(), "") << "it complained (decorations missing?)";
}

// Two screenshots of the compositor's output a moment apart: the fountain
// moves, and every pixel that changed shows black or one of the program's
// colours, exactly as the page holds them.
TEST_P(WaylandTest, AnimatesInTheProgramsColours) {
    ASSERT_TRUE(waitForPicture()) << state();
    std::this_thread::sleep_for(1s);
    XClient& x = weston_->xClient();
    const auto first = x.pictureOf(weston_->output(), outputWidth, outputHeight);
    std::this_thread::sleep_for(300ms);
    const auto second = x.pictureOf(weston_->output(), outputWidth, outputHeight);
    ASSERT_TRUE(first && second && first->pixels.size() == second->pixels.size()) << "no screenshots of weston";
    const Palette& palette = paletteOf(GetParam().program.engine);
    int changed = 0, foreign = 0;
    std::uint32_t someForeign = 0;
    for (std::size_t i = static_cast<std::size_t>(panelRows * outputWidth); i < first->pixels.size(); ++i) {
        const std::uint32_t colour = second->pixels[i] & 0xFFFFFFu;
        if ((first->pixels[i] & 0xFFFFFFu) == colour)
            continue;
        ++changed;
        if (colour != 0 && !palette.holds(colour)) {
            ++foreign;
            someForeign = colour;
        }
    }
    EXPECT_GE(changed, 1000) << "the picture barely moved in 0.3 s; " << state();
    EXPECT_EQ(foreign, 0) << foreign << " of " << changed
                          << " changed pixels show colours the program cannot draw, e.g. 0x" << std::hex << someForeign;
    EXPECT_TRUE(program_->running()) << state();
}

TEST_P(WaylandTest, KeyEndsWithStatusZero) {
    ASSERT_TRUE(waitForPicture()) << state();
    weston_->xClient().focus(weston_->output());
    // The compositor gives the window the keyboard once it shows it.
    ASSERT_TRUE(pollUntil([&] { return hasKeyboardFocus(requests()); }, startTimeout))
        << "the window never got the keyboard; " << state();
    weston_->xClient().typeChord({XK_q});
    expectEndsWithStatusZero("the key q");
}

// A typing key with Ctrl held makes no text (Ctrl+2 is the zero byte,
// Ctrl+[ Escape): the chord still ends the program.
TEST_P(WaylandTest, ChordOfATypingKeyEndsWithStatusZero) {
    ASSERT_TRUE(waitForPicture()) << state();
    weston_->xClient().focus(weston_->output());
    ASSERT_TRUE(pollUntil([&] { return hasKeyboardFocus(requests()); }, startTimeout))
        << "the window never got the keyboard; " << state();
    weston_->xClient().typeChord({XK_Control_L, XK_2});
    expectEndsWithStatusZero("the chord Ctrl+2");
}

TEST_P(WaylandTest, TerminateSignalEndsWithStatusZero) {
    ASSERT_TRUE(waitForPicture()) << state();
    program_->signal(SIGTERM);
    expectEndsWithStatusZero("SIGTERM");
}

TEST_P(WaylandTest, CompositorGoingAwayEndsWithStatusZero) {
    ASSERT_TRUE(waitForPicture()) << state();
    weston_->kill();
    expectEndsWithStatusZero("the compositor was killed");
}

std::vector<WaylandCase> waylandCases() {
    std::vector<WaylandCase> cases;
    for (const Program& program : programs)
        for (Driver driver : {Driver::chosen, Driver::named})
            cases.push_back({program, driver});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Programs, WaylandTest, testing::ValuesIn(waylandCases()), programCaseName<Driver>);

// An output wider than the largest texture a GL renderer takes (16384
// pixels with Mesa's software GL): a double-click in the window makes
// it cover the output, and the fountain goes on moving at its centre, in the
// program's colours.
class WaylandWideOutputTest : public WaylandTest {
protected:
    static constexpr int width = 16500, height = 600;
    void SetUp() override { start(width, height); }

    // The pixels of the output, below its panel, that change within 0.3 s to
    // one of the program's colours.
    std::vector<std::pair<int, int>> changes() {
        std::vector<std::pair<int, int>> changed;
        XClient& x = weston_->xClient();
        const auto first = x.pictureOf(weston_->output(), width, height);
        std::this_thread::sleep_for(300ms);
        const auto second = x.pictureOf(weston_->output(), width, height);
        if (!first || !second)
            return changed;
        const Palette& palette = paletteOf(GetParam().program.engine);
        for (int row = panelRows; row < height; ++row)
            for (int column = 0; column < width; ++column) {
                const std::size_t i = static_cast<std::size_t>(row) * width + column;
                const std::uint32_t colour = second->pixels[i] & 0xFFFFFFu;
                if ((first->pixels[i] & 0xFFFFFFu) != colour && colour != 0 && palette.holds(colour))
                    changed.emplace_back(column, row);
            }
        return changed;
    }
};

TEST_P(WaylandWideOutputTest, FullScreenShowsTheFountainCentred) {
    ASSERT_TRUE(waitForPicture()) << state();
    std::vector<std::pair<int, int>> moving;
    ASSERT_TRUE(pollUntil([&] { return (moving = changes()).size() >= 1000; }, startTimeout))
        << "no fountain in the window; " << state();
    // The middle of the moving pixels lies inside the window.
    long long sumX = 0, sumY = 0;
    for (const auto& [column, row] : moving) {
        sumX += column;
        sumY += row;
    }
    XClient& x = weston_->xClient();
    const WindowFacts output = x.facts(weston_->output());
    const auto count = static_cast<long long>(moving.size());
    // Weston's X11 backend moves its pointer by the X pointer's motion, from
    // where it last saw it: a first move puts the two in step.
    x.clickAt(output.x + 1, output.y + 1, 0);
    std::this_thread::sleep_for(200ms);
    x.clickAt(output.x + static_cast<int>(sumX / count), output.y + static_cast<int>(sumY / count), 2);
    ASSERT_TRUE(pollUntil([&] { return requests().find(".set_fullscreen(") != std::string::npos; }, startTimeout))
        << "the double-click did not ask for full screen; " << state();
    // The page at scale 1 (the output is 600 pixels high), centred.
    const int left = (width - 640) / 2, top = (height - 480) / 2;
    std::size_t inside = 0, outside = 0;
    std::pair<int, int> someOutside;
    pollUntil(
        [&] {
            inside = outside = 0;
            for (const auto& [column, row] : changes()) {
                const bool centred = column >= left && column < left + 640 && row >= top && row < top + 480;
                ++(centred ? inside : outside);
                if (!centred)
                    someOutside = {column, row};
            }
            return inside >= 1000 && outside == 0;
        },
        startTimeout);
    EXPECT_GE(inside, 1000u) << "the fountain does not move at the centre of the output full screen; " << state();
    EXPECT_EQ(outside, 0u) << "pixels changed beside the centred page, e.g. at (" << someOutside.first << ", "
                           << someOutside.second << ")";
    EXPECT_TRUE(program_->running()) << state();
}

std::vector<WaylandCase> wideOutputCases() {
    std::vector<WaylandCase> cases;
    for (const Program& program : programs)
        cases.push_back({program, Driver::chosen});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Programs, WaylandWideOutputTest, testing::ValuesIn(wideOutputCases()),
                         programCaseName<Driver>);

// An output of scale 2 (weston --scale=2), whose 800x600 units hold the
// window at 1280x960 pixels and more.
class WaylandScaledOutputTest : public WaylandTest {
protected:
    static constexpr int width = 1600, height = 1300;
    void SetUp() override { start(width, height, 2); }
};

// Weston draws no title bars: the window's own (libdecor's) is whole when
// the window first shows, one colour across the window's full width of
// 1280 pixels in its top rows, and the picture under it is sharp, each
// picture pixel a uniform 2x2 block.
TEST_P(WaylandScaledOutputTest, TitleBarWholeAndPictureSharpOnFirstShow) {
    ASSERT_TRUE(waitForPicture()) << state();
    // Past weston's fade-in of the desktop.
    std::this_thread::sleep_for(1s);
    const auto shot = weston_->xClient().pictureOf(weston_->output(), width, height);
    ASSERT_TRUE(shot.has_value()) << "no screenshot of weston";
    const auto at = [&](int x, int y) { return shot->pixels[static_cast<std::size_t>(y) * width + x] & 0xFFFFFFu; };
    // The title bar's top rows: the first row below weston's panel with a
    // run of one colour other than black (the picture's) as wide as most
    // of the window.
    int barRow = -1, barLeft = 0, barRun = 0;
    for (int y = 2 * panelRows; y < height && barRow < 0; ++y)
        for (int x = 0, run = 1; x + 1 < width; ++x) {
            run = at(x + 1, y) == at(x, y) ? run + 1 : 1;
            if (run > barRun && at(x, y) != 0) {
                barRun = run;
                barLeft = x + 2 - run;
            }
            if (barRun >= 600)
                barRow = y;
        }
    ASSERT_GE(barRow, 0) << "no title bar on the output; " << state();
    // Its full run along that row.
    int end = barLeft;
    while (end < width && at(end, barRow) == at(barLeft, barRow))
        ++end;
    EXPECT_GE(end - barLeft, 1270) << "the title bar's top row is drawn over " << end - barLeft << " of 1280 pixels";
    // The picture: from 48 rows (the bar, 24 units high) below the bar's top.
    int blocks = 0, uniform = 0;
    for (int y = barRow + 48 + 4; y + 1 < std::min(height, barRow + 48 + 960); y += 2)
        for (int x = barLeft; x + 1 < std::min(width, barLeft + 1280); x += 2) {
            ++blocks;
            uniform += at(x, y) == at(x + 1, y) && at(x, y) == at(x, y + 1) && at(x, y) == at(x + 1, y + 1);
        }
    EXPECT_EQ(uniform, blocks) << blocks - uniform << " of " << blocks << " 2x2 blocks of the picture are not uniform";
}

INSTANTIATE_TEST_SUITE_P(Programs, WaylandScaledOutputTest, testing::ValuesIn(wideOutputCases()),
                         programCaseName<Driver>);

// Where no Wayland window can be had: the program says why and ends with
// status 1, never runs on without a window and never crashes.
class WaylandRefusalTest : public testing::TestWithParam<Program> {
protected:
    void expectRefusal(const EnvChanges& env, const std::string& cause) {
        e2e::expectRefusal({GetParam().path}, env, GetParam().name, cause, startTimeout);
    }
};

// A compositor without any input seat sends no key that could end the
// program; the platform looks before it opens a window there.
TEST_P(WaylandRefusalTest, CompositorWithoutInputSeat) {
    if (!onPath("weston"))
        GTEST_SKIP() << "weston is not installed (Debian package weston)";
    const Compositor headless(Kind::westonHeadless);
    const std::string cause =
        "the Wayland display \"" + std::string(socketName) + "\" has no keyboard or pointer (no input seat)";
    expectRefusal(headless.clientEnvironment(), cause);
    // SDL_VIDEODRIVER's name is taken in any case.
    for (const char* driver : {"wayland", "Wayland"}) {
        SCOPED_TRACE(std::string("SDL_VIDEODRIVER=") + driver);
        EnvChanges named = headless.clientEnvironment();
        named["SDL_VIDEODRIVER"] = driver;
        expectRefusal(named, cause);
    }
}

// The platform goes on to Wayland when the X display cannot be reached, and
// the compositor must be looked at all the same; the cause is the X display.
TEST_P(WaylandRefusalTest, UnreachableXDisplayBesideCompositorWithoutInputSeat) {
    if (!onPath("Xvfb") || !onPath("weston"))
        GTEST_SKIP() << "Xvfb or weston is not installed (Debian packages xvfb, weston)";
    const XServer server;
    const std::string display = server.name() + ".7";  // a screen the server does not have
    const Compositor headless(Kind::westonHeadless);
    EnvChanges env = headless.clientEnvironment();
    env["DISPLAY"] = display;
    expectRefusal(env, "cannot connect to the display \"" + display + "\"");
}

TEST_P(WaylandRefusalTest, DisplayNameWithoutRuntimeFolder) {
    EnvChanges env = cleanEnvironment();
    env["WAYLAND_DISPLAY"] = "wayland-0";
    expectRefusal(
        env,
        "the Wayland display \"wayland-0\" cannot be found: XDG_RUNTIME_DIR (the folder of its socket) is not set");
}

TEST_P(WaylandRefusalTest, DisplayNameWithoutCompositor) {
    const ScratchFolder runtime;
    chmod(runtime.path().c_str(), 0700);
    EnvChanges env = cleanEnvironment();
    env["XDG_RUNTIME_DIR"] = runtime.path();
    env["WAYLAND_DISPLAY"] = "wayland-7";
    expectRefusal(env, "cannot connect to the Wayland display \"wayland-7\"");
}

INSTANTIATE_TEST_SUITE_P(Programs, WaylandRefusalTest, testing::ValuesIn(programs), programNameOf);

// A program with its window on Wayland takes some 195 MB of address space
// (the decorations' cairo, pango, fontconfig and GLib with threads of their
// own among it), and those libraries crash where a mapping fails in their
// set-up. Under every limit the program says that memory ran short, or
// opens its window and ends on request with status 0; above the largest the
// window opens.
class WaylandLimitsTest : public testing::TestWithParam<Program> {};

TEST_P(WaylandLimitsTest, ShortAddressSpaceEndsWithAMessageOrShowsTheWindow) {
#ifdef E2E_SANITIZED
    GTEST_SKIP() << "a sanitizer reserves far more address space than any limit tried";
#endif
    if (!onPath("Xvfb") || !onPath("weston") || !onPath("prlimit"))
        GTEST_SKIP() << "Xvfb, weston or prlimit is not installed (Debian packages xvfb, weston, util-linux)";
    std::optional<Compositor> weston;
    try {
        weston.emplace(Kind::weston, OutputSize{outputWidth, outputHeight});
    } catch (const std::exception& error) {
        FAIL() << error.what();
    }
    EnvChanges env = weston->clientEnvironment();
    env["WAYLAND_DEBUG"] = "client";
    const std::string prefix = std::string(GetParam().name) + ": cannot open a window: ";
    bool shown = false;
    for (const long limitMb : {150, 180, 200, 210, 220, 230, 250, 300, 500, 1100, 1600}) {
        SCOPED_TRACE("ulimit -v " + std::to_string(limitMb * 1024));
        Child child("prlimit", underLimits({limitMb * 1024, std::nullopt}, {GetParam().path}), env);
        pollUntil(
            [&] {
                const auto size = lastSize(child.stderrText(), "set_max_size");
                shown = size && size->first != 0;
                return shown || !child.running();
            },
            startTimeout);
        const std::string said = messagesOf(child.stderrText());
        if (shown) {
            child.signal(SIGTERM);
            const auto ending = child.waitFor(exitTimeout);
            EXPECT_TRUE(ending && ending->exited && ending->status == 0)
                << "after SIGTERM it " << (ending ? describe(*ending) : "still runs") << "; it said:\n" << said;
            continue;
        }
        const auto ending = child.waitFor(exitTimeout);
        ASSERT_TRUE(ending.has_value()) << "neither a window nor an end";
        EXPECT_TRUE(ending->exited && ending->status == 1) << "it " << describe(*ending) << "; it said:\n" << said;
        EXPECT_EQ(said.rfind(prefix, 0), 0u) << said;
        EXPECT_NE(said.find("memory"), std::string::npos) << "the cause is memory; it said:\n" << said;
    }
    EXPECT_TRUE(shown) << "no window under the largest limit tried";
}

INSTANTIATE_TEST_SUITE_P(Programs, WaylandLimitsTest, testing::ValuesIn(programs), programNameOf);

// A listening socket that takes connections and never answers, as a stopped
// or hung compositor's does.
class SilentSocket {
public:
    explicit SilentSocket(const std::string& path) : path_(path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path)
            throw std::runtime_error("socket path too long: " + path);
        path.copy(address.sun_path, path.size());
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd_, 16) != 0)
            throw std::runtime_error("cannot listen on " + path);
    }
    ~SilentSocket() {
        close(fd_);
        unlink(path_.c_str());
    }
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;

private:
    std::string path_;
    int fd_ = -1;
};

// An X desktop whose runtime folder holds the socket of a compositor that
// does not answer (stopped, hung, left over): the platform takes the X
// display first, and the program opens its window there without ever
// waiting on the socket.
class WaylandBesideXTest : public testing::TestWithParam<Program> {};

TEST_P(WaylandBesideXTest, OpensTheXWindowWithoutWaitingForAWaylandSocketThatNeverAnswers) {
    if (!onPath("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    XServer server;
    XClient client(server.name());
    const ScratchFolder runtime;
    chmod(runtime.path().c_str(), 0700);
    const SilentSocket silent(runtime.path() + "/wayland-0");
    EnvChanges env = cleanEnvironment();
    env["DISPLAY"] = server.name();
    env["XDG_RUNTIME_DIR"] = runtime.path();
    const std::string path = GetParam().path;
    Child program(path, {path}, env);
    EXPECT_NE(client.waitForWindow(startTimeout), 0u)
        << "no window on the X display (waiting on the Wayland socket?); " << describeState(program);
    program.signal(SIGTERM);
    const auto ending = program.waitFor(exitTimeout);
    ASSERT_TRUE(ending.has_value()) << "still running " << exitTimeout.count() << " s after SIGTERM";
    EXPECT_EQ(*ending, exitedWith(0)) << program.stderrText();
}

INSTANTIATE_TEST_SUITE_P(Programs, WaylandBesideXTest, testing::ValuesIn(programs), programNameOf);

}  // namespace
}  // namespace e2e
