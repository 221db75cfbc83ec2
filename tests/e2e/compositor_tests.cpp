// The programs natively on the Wayland compositors a desktop may run them on
// without any X server, each headless in a private runtime folder: sway
// (tiling) and cage (kiosk) on wlroots' headless backend, which refuse to run
// as root, so that a root test runs them and the programs as the
// unprivileged user nobody; mutter headless and kwin_wayland on its virtual
// backend, each in a D-Bus session of its own. What the window asks for is
// read from the program's protocol log (WAYLAND_DEBUG=client); sway's view of
// it from its IPC (swaymsg); its picture from the output (grim, on sway and
// cage); keys from a virtual keyboard (wtype on sway, mutter's RemoteDesktop
// interface); the compositor's close, full screen and maximise through
// swaymsg, mutter's keys and pointer, and kwin's scripting; and the
// compositor going away.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <cstdio>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "compositor.h"
#include "e2e_expect.h"
#include "e2e_programs.h"
#include "scratch_folder.h"

namespace e2e {
namespace {

using namespace support;

constexpr auto startTimeout = 30s;  // the compositor's socket, the program's window, on a loaded machine
constexpr auto exitTimeout = 10s;
constexpr int outputWidth = 1280, outputHeight = 800;


// A picture of the whole output, 0x00RRGGBB a pixel.
struct Screen {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

// The output as grim takes it (a binary PPM on its standard output).
std::optional<Screen> screenshot(const Compositor& compositor) {
    const auto ppm = compositor.run({"grim", "-t", "ppm", "-"});
    if (!ppm)
        return std::nullopt;
    Screen screen;
    int maximum = 0, consumed = 0;
    if (std::sscanf(ppm->c_str(), "P6 %d %d %d%n", &screen.width, &screen.height, &maximum, &consumed) != 3 ||
        maximum != 255)
        return std::nullopt;
    const std::size_t start = static_cast<std::size_t>(consumed) + 1;  // one white space after the header
    const std::size_t count = static_cast<std::size_t>(screen.width) * static_cast<std::size_t>(screen.height);
    if (ppm->size() < start + 3 * count)
        return std::nullopt;
    screen.pixels.resize(count);
    const auto* bytes = reinterpret_cast<const unsigned char*>(ppm->data() + start);
    for (std::size_t i = 0; i < count; ++i)
        screen.pixels[i] = static_cast<std::uint32_t>(bytes[3 * i] << 16 | bytes[3 * i + 1] << 8 | bytes[3 * i + 2]);
    return screen;
}

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

// Where the fountain moves on the output between two screenshots a moment
// apart: the bounding box of the pixels that changed to one of the program's
// colours, how many did, and how many changed to a colour it cannot draw.
struct Motion {
    Box box;
    int changed = 0;
    int foreign = 0;
};

std::optional<Motion> motionOn(const Compositor& compositor, Engine engine) {
    const auto first = screenshot(compositor);
    std::this_thread::sleep_for(300ms);
    const auto second = screenshot(compositor);
    if (!first || !second || first->pixels.size() != second->pixels.size())
        return std::nullopt;
    const Palette& palette = paletteOf(engine);
    Motion motion;
    int left = second->width, top = second->height, right = -1, bottom = -1;
    for (int y = 0; y < second->height; ++y)
        for (int x = 0; x < second->width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * second->width + x;
            const std::uint32_t colour = second->pixels[i];
            if (colour == first->pixels[i])
                continue;
            if (colour != 0 && !palette.holds(colour)) {
                ++motion.foreign;
                continue;
            }
            ++motion.changed;
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x);
            bottom = std::max(bottom, y);
        }
    if (motion.changed > 0)
        motion.box = {left, top, right - left + 1, bottom - top + 1};
    return motion;
}

// A (width, height) pair of a request such as set_min_size.
using Size = std::pair<int, int>;

std::string describeSize(const std::optional<Size>& size) {
    return size ? std::to_string(size->first) + "x" + std::to_string(size->second) : std::string("none");
}

// The window's own surface in the log: the one given the xdg_surface role
// (a title bar drawn by the window has surfaces of its own); "" before that.
std::string windowSurface(const std::string& log) {
    static const std::regex role(R"(-> xdg_wm_base@\d+\.get_xdg_surface\(new id xdg_surface@\d+, (wl_surface@\d+)\))");
    std::smatch match;
    return std::regex_search(log, match, role) ? match[1].str() : std::string();
}

// Where the log shows the window's first buffer, or npos.
std::string::size_type firstBufferAt(const std::string& log) {
    const std::string surface = windowSurface(log);
    return surface.empty() ? std::string::npos : log.find("-> " + surface + ".attach(wl_buffer@");
}

// The last size limits that the log shows asked for before the window's
// first buffer: the size the compositor knows when it first places it.
std::optional<std::pair<Size, Size>> limitsBeforeFirstBuffer(const std::string& log) {
    static const std::regex limit(R"(xdg_toplevel@\d+\.set_(min|max)_size\((\d+), (\d+)\))");
    std::optional<Size> minimum, maximum;
    std::istringstream in(log.substr(0, firstBufferAt(log)));
    std::string line;
    std::smatch match;
    while (std::getline(in, line))
        if (std::regex_search(line, match, limit))
            (match[1] == "min" ? minimum : maximum) = Size{std::stoi(match[2]), std::stoi(match[3])};
    if (!minimum || !maximum)
        return std::nullopt;
    return std::make_pair(*minimum, *maximum);
}

// The size of the last buffer that the log shows given to the window.
std::optional<Size> lastWindowBufferSize(const std::string& log) {
    static const std::regex made(R"(create_buffer\(new id (wl_buffer@\d+), -?\d+, (\d+), (\d+),)");
    const std::string surface = windowSurface(log);
    if (surface.empty())
        return std::nullopt;
    const std::regex attach("-> " + surface + R"(\.attach\((wl_buffer@\d+),)");
    std::map<std::string, Size> sizes;
    std::optional<Size> last;
    std::istringstream in(log);
    std::string line;
    std::smatch match;
    while (std::getline(in, line)) {
        if (std::regex_search(line, match, made))
            sizes[match[1]] = Size{std::stoi(match[2]), std::stoi(match[3])};
        else if (std::regex_search(line, match, attach) && sizes.count(match[1]) != 0)
            last = sizes[match[1]];
    }
    return last;
}

// sway's view of the program's window, from its tree.
struct SwayView {
    std::string type;  // "con" when tiled, "floating_con" when floating
    std::string appId, name;
    Box rect;           // on the output, with the border and title bar
    Box windowRect;     // the window's own area, inside `rect`
    int fullScreen = 0;  // sway's fullscreen_mode
    bool inhibitsIdle = false;  // an idle inhibitor of the window is in force
};

// The box at `"key":{...}` in a tree without white space.
Box boxAfter(const std::string& node, const std::string& key) {
    static const std::regex fields(R"re(^\{"x":(-?\d+),"y":(-?\d+),"width":(\d+),"height":(\d+))re");
    Box box;
    const auto at = node.find("\"" + key + "\":{");
    std::smatch match;
    const std::string rest = at == std::string::npos ? std::string() : node.substr(at + key.size() + 3);
    if (std::regex_search(rest, match, fields))
        box = {std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3]), std::stoi(match[4])};
    return box;
}

std::optional<SwayView> swayViewOf(const Compositor& sway, pid_t pid) {
    const auto pretty = sway.run({"swaymsg", "--raw", "--type", "get_tree"});
    if (!pretty)
        return std::nullopt;
    // No name in this tree holds white space.
    const std::string tree = std::regex_replace(*pretty, std::regex(R"(\s+)"), "");
    // A view's node lists its fields in a fixed order, its (empty) lists of
    // children before its pid: the node is the text from the last "id"
    // before its pid.
    const auto pidAt = tree.find("\"pid\":" + std::to_string(pid) + ",");
    if (pidAt == std::string::npos)
        return std::nullopt;
    const auto start = tree.rfind("{\"id\":", pidAt);
    const std::string node = tree.substr(start, tree.find("\"window_properties\"", pidAt) - start);
    auto text = [&](const std::string& key) {
        std::smatch match;
        return std::regex_search(node, match, std::regex("\"" + key + R"re(":"([^"]*)")re")) ? match[1].str()
                                                                                       : std::string();
    };
    SwayView view;
    view.type = text("type");
    view.appId = text("app_id");
    view.name = text("name");
    view.rect = boxAfter(node, "rect");
    view.windowRect = boxAfter(node, "window_rect");
    std::smatch match;
    if (std::regex_search(node, match, std::regex(R"("fullscreen_mode":(\d+))")))
        view.fullScreen = std::stoi(match[1]);
    view.inhibitsIdle = node.find("\"inhibit_idle\":true") != std::string::npos;
    return view;
}

std::ostream& operator<<(std::ostream& out, const Box& box) {
    return out << box.width << "x" << box.height << "+" << box.x << "+" << box.y;
}

bool inside(const Box& inner, const Box& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
        inner.y + inner.height <= outer.y + outer.height;
}


using CompositorCase = ProgramCase<Kind>;

class CompositorTest : public testing::TestWithParam<CompositorCase> {
protected:
    void SetUp() override {
        const Kind kind = GetParam().variant;
        std::vector<std::pair<std::string, std::string>> needs;  // tool, its Debian package
        switch (kind) {
        case Kind::weston:
            needs = {{"weston", "weston"}, {"Xvfb", "xvfb"}};
            break;
        case Kind::westonHeadless:
            needs = {{"weston", "weston"}};
            break;
        case Kind::sway:
            needs = {{"sway", "sway"}, {"swaymsg", "sway"}, {"grim", "grim"}, {"wtype", "wtype"}};
            break;
        case Kind::cage:
            needs = {{"cage", "cage"}, {"grim", "grim"}};
            break;
        case Kind::mutter:
            needs = {{"mutter", "mutter"}, {"dbus-run-session", "dbus-bin"}};
            break;
        case Kind::kwin:
            needs = {{"kwin_wayland", "kwin-wayland"}, {"dbus-run-session", "dbus-bin"}, {"dbus-send", "dbus-bin"}};
            break;
        }
        if ((kind == Kind::sway || kind == Kind::cage) && geteuid() == 0)
            needs.emplace_back("setpriv", "util-linux");  // sway and cage refuse root
        for (const auto& [tool, package] : needs)
            if (!onPath(tool))
                GTEST_SKIP() << tool << " is not installed (Debian package " << package << ")";
        try {
            compositor_.emplace(kind);
        } catch (const std::exception& error) {
            FAIL() << error.what();
        }
    }

    void startProgram(EnvChanges extra = {}) {
        EnvChanges env = compositor_->clientEnvironment();
        env["WAYLAND_DEBUG"] = "client";
        env["SDL_VIDEO_WAYLAND_PREFER_LIBDECOR"] = std::nullopt;
        for (const auto& [name, value] : extra)
            env[name] = value;
        // As the compositor's own user.
        const std::vector<std::string> args =
            compositor_->asClient({compositor_->clientProgram(GetParam().program.path)});
        program_.emplace(args[0], args, env);
    }

    std::string log() const { return program_->stderrText(); }

    std::string state() {
        std::string text = program_->running() ? "still running" : describe(*program_->ending());
        const std::string said = messagesOf(log());
        return said.empty() ? text : text + "; it said:\n" + said;
    }

    // Waits until the window has shown its first picture and the compositor
    // has answered it (each of these configures the window it has just
    // mapped, so that it knows the window by then).
    bool waitForWindow() {
        static const std::regex configured(R"(\] xdg_toplevel@\d+\.configure\()");
        return pollUntil(
                   [&] {
                       const std::string text = log();
                       const auto first = firstBufferAt(text);
                       return (first != std::string::npos && std::regex_search(text.substr(first), configured)) ||
                           !program_->running();
                   },
                   startTimeout) &&
            program_->running();
    }

    // Waits until the fountain moves on the output, wholly inside `where`
    // when given; returns the last motion seen.
    Motion waitForFountain(std::optional<Box> where = std::nullopt) {
        Motion motion;
        pollUntil(
            [&] {
                const auto seen = motionOn(*compositor_, GetParam().program.engine);
                if (seen)
                    motion = *seen;
                return (seen && seen->changed >= 1000 && (!where || inside(seen->box, *where))) ||
                    !program_->running();
            },
            startTimeout);
        return motion;
    }

    std::optional<SwayView> view() { return swayViewOf(*compositor_, program_->pid()); }

    // Waits until sway shows the window in a way that `holds` accepts.
    std::optional<SwayView> waitForView(const std::function<bool(const SwayView&)>& holds) {
        std::optional<SwayView> seen;
        pollUntil([&] { return ((seen = view()) && holds(*seen)) || !program_->running(); }, startTimeout);
        return seen;
    }

    // Types `key` (a name for wtype, an evdev code for mutter) on a virtual
    // keyboard that comes up first (its first event only brings it up, and
    // the program binds it and takes its keymap), then waits a moment.
    // Returns "" or why it could not; "skip: ..." where the compositor
    // offers no way to type.
    std::string typeKey(const std::string& key, int evdevCode) {
        switch (GetParam().variant) {
        case Kind::sway: {
            Child wtype("wtype", {"wtype", "-s", "1000", key}, compositor_->clientEnvironment());
            const auto ending = wtype.waitFor(exitTimeout);
            return ending && *ending == exitedWith(0) ? std::string() : "wtype failed: " + describeState(wtype);
        }
        case Kind::mutter:
            return remoteDesktop({"key", "42", "wait", "1000", "key", std::to_string(evdevCode)});
        case Kind::cage:
            return "skip: cage offers no virtual keyboard (zwp_virtual_keyboard_manager_v1), its headless backend "
                   "no other keyboard";
        case Kind::kwin:
            return "skip: kwin_wayland 5.27 offers no virtual keyboard to clients (its fake input is for "
                   "authorised clients only), its virtual backend no other keyboard";
        case Kind::weston:
        case Kind::westonHeadless:
            return "skip: weston's keys come through its X server (wayland_tests.cpp)";
        }
        return "skip: no keyboard";
    }

    // Runs mutter's RemoteDesktop client with `steps`; "" or why it failed.
    std::string remoteDesktop(const std::vector<std::string>& steps) {
#ifdef E2E_REMOTE_DESKTOP
        std::vector<std::string> args = {E2E_REMOTE_DESKTOP};
        args.insert(args.end(), steps.begin(), steps.end());
        Child client(args[0], args, compositor_->clientEnvironment());
        const auto ending = client.waitFor(exitTimeout + 10s);
        return ending && *ending == exitedWith(0) ? std::string() : "remote_desktop failed: " + describeState(client);
#else
        (void)steps;
        return "skip: built without the RemoteDesktop client (Debian package libglib2.0-dev)";
#endif
    }

    // Runs `script` in kwin's scripting and waits until the program has
    // drawn a few pictures since: what kwin asked of the window in the
    // meantime has been acted upon.
    std::string kwinScript(const std::string& script) {
        static int scripts = 0;
        const std::string path = compositor_->runtime() + "/script" + std::to_string(++scripts) + ".js";
        FILE* file = std::fopen(path.c_str(), "w");
        if (file == nullptr)
            return "cannot write " + path;
        std::fputs(script.c_str(), file);
        std::fclose(file);
        const std::string kwin = "--dest=org.kde.KWin";
        if (!compositor_->run({"dbus-send", "--session", "--print-reply", kwin, "/Scripting",
                               "org.kde.kwin.Scripting.loadScript", "string:" + path,
                               "string:fountain" + std::to_string(scripts)}) ||
            !compositor_->run(
                {"dbus-send", "--session", "--print-reply", kwin, "/Scripting", "org.kde.kwin.Scripting.start"}))
            return "kwin did not take the script";
        const std::size_t mark = log().size();
        const bool drew = pollUntil(
            [&] { return attachesIn(log().substr(mark)) >= 10 || !program_->running(); }, startTimeout);
        return drew ? std::string() : "the program drew nothing after the script; " + state();
    }

    // The number of buffers that `part` of the log shows given to the window.
    int attachesIn(const std::string& part) {
        const std::string surface = windowSurface(log());
        int count = 0;
        for (auto at = part.find("-> " + surface + ".attach(wl_buffer@"); !surface.empty() && at != std::string::npos;
             at = part.find("-> " + surface + ".attach(wl_buffer@", at + 1))
            ++count;
        return count;
    }

    // A script line that applies `body` to the program's window (`w`).
    std::string onTheWindow(const std::string& body) {
        return "var all = workspace.clientList();\nfor (var i = 0; i < all.length; ++i) {\n    var w = all[i];\n"
               "    if (w.pid == " +
            std::to_string(program_->pid()) + ") {\n        " + body + "\n    }\n}\n";
    }

    // Asks the compositor to close the window, as its close button or key
    // would; "" or why it could not ("skip: ..." where there is no way).
    std::string requestClose() {
        const std::string pid = std::to_string(program_->pid());
        switch (GetParam().variant) {
        case Kind::sway:
            return compositor_->run({"swaymsg", "[pid=" + pid + "] kill"}) ? std::string() : "swaymsg kill failed";
        case Kind::mutter:
            // Alt+F4, mutter's close key.
            return remoteDesktop({"key", "42", "wait", "1000", "press", "56", "key", "62", "release", "56"});
        case Kind::kwin:
            return kwinScript(onTheWindow("w.closeWindow();"));
        case Kind::cage:
            return "skip: cage closes no window but with the application's end";
        case Kind::weston:
        case Kind::westonHeadless:
            return "skip: weston's close is its title bar's button, drawn by the window";
        }
        return "skip";
    }

    void expectEndsWithStatusZero(const std::string& after) {
        e2e::expectEndsWithStatusZero(*program_, exitTimeout, after, [this] { return state(); });
    }

    std::optional<Compositor> compositor_;
    std::optional<Child> program_;
};

// The window is named as the program, and states its fixed size before it
// first shows: sway floats it at 640x480, cage shows it.
TEST_P(CompositorTest, OpensNamedFixedSizeWindow) {
    startProgram();
    ASSERT_TRUE(waitForWindow()) << "no window; " << state();
    const std::string name = GetParam().program.name;
    EXPECT_NE(log().find(".set_app_id(\"" + name + "\")"), std::string::npos) << "no app_id of the program's name";
    EXPECT_NE(log().find(".set_title(\"" + name + "\")"), std::string::npos) << "no title of the program's name";
    const auto limits = limitsBeforeFirstBuffer(log());
    ASSERT_TRUE(limits.has_value()) << "no size limits before the first picture";
    EXPECT_EQ(limits->first, limits->second) << "resizable when it first shows";
    // A title bar drawn by the window (on cage) is part of that size.
    EXPECT_EQ(limits->first.first, 640);
    EXPECT_GE(limits->first.second, 480);
    if (GetParam().variant == Kind::sway) {
        const auto seen = waitForView([](const SwayView& v) { return v.windowRect.width != 0; });
        ASSERT_TRUE(seen.has_value()) << "sway does not list the window; " << state();
        EXPECT_EQ(seen->appId, name);
        EXPECT_EQ(seen->name, name);
        EXPECT_EQ(seen->type, "floating_con") << "tiled";
        EXPECT_EQ(seen->windowRect.width, 640);
        EXPECT_EQ(seen->windowRect.height, 480);
    }
}

// The fountain moves on the output in the program's colours, within the
// window's 640x480 (the buffer is what the window shows).
TEST_P(CompositorTest, ShowsTheFountainInItsWindow) {
    if (GetParam().variant == Kind::mutter || GetParam().variant == Kind::kwin)
        GTEST_SKIP() << nameOf(GetParam().variant)
                     << " lets no client read its output (grim needs wlr-screencopy; mutter's screen cast needs "
                        "PipeWire, kwin's screenshots an authorised client)";
    startProgram();
    ASSERT_TRUE(waitForWindow()) << "no window; " << state();
    std::optional<Box> where;
    if (GetParam().variant == Kind::sway) {
        const auto seen = waitForView([](const SwayView& v) { return v.windowRect.width != 0; });
        ASSERT_TRUE(seen.has_value()) << state();
        where = Box{seen->rect.x + seen->windowRect.x, seen->rect.y + seen->windowRect.y, 640, 480};
    }
    const Motion motion = waitForFountain(where);
    ASSERT_GE(motion.changed, 1000) << "no fountain on the output; " << state();
    EXPECT_EQ(motion.foreign, 0) << "pixels changed to colours the program cannot draw";
    EXPECT_LE(motion.box.width, 640) << "the picture moves over " << motion.box;
    EXPECT_LE(motion.box.height, 480) << "the picture moves over " << motion.box;
    if (where) {
        EXPECT_TRUE(inside(motion.box, *where)) << "moves over " << motion.box << ", the window is " << *where;
    }
    EXPECT_TRUE(program_->running()) << state();
}

TEST_P(CompositorTest, KeyEndsWithStatusZero) {
    startProgram();
    ASSERT_TRUE(waitForWindow()) << "no window; " << state();
    const std::string failure = typeKey("q", 16);
    if (failure.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << failure.substr(6);
    ASSERT_EQ(failure, "");
    expectEndsWithStatusZero("the key q");
}

// The compositor's close (sway's kill, mutter's Alt+F4, kwin's close) ends
// the program as its close button does.
TEST_P(CompositorTest, CloseEndsWithStatusZero) {
    startProgram();
    ASSERT_TRUE(waitForWindow()) << "no window; " << state();
    const std::string failure = requestClose();
    if (failure.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << failure.substr(6);
    ASSERT_EQ(failure, "");
    expectEndsWithStatusZero(std::string(nameOf(GetParam().variant)) + "'s close");
}

TEST_P(CompositorTest, CompositorGoingAwayEndsIt) {
    startProgram();
    ASSERT_TRUE(waitForWindow()) << "no window; " << state();
    compositor_->kill();
    expectEndsWithStatusZero("the compositor was killed");
}

std::vector<CompositorCase> compositorCases(std::initializer_list<Kind> kinds) {
    std::vector<CompositorCase> cases;
    for (Kind kind : kinds)
        for (const Program& program : programs)
            cases.push_back({program, kind});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Programs, CompositorTest,
                         testing::ValuesIn(compositorCases({Kind::sway, Kind::cage, Kind::mutter, Kind::kwin})),
                         programCaseName<Kind>);

// What sway alone can ask of the window (to close, full screen), and the
// cases that need one compositor only.
class SwayTest : public CompositorTest {};

// Full screen covers the output with the fountain at its centre; back from
// it, the window floats at 640x480 again and draws in that much.
TEST_P(SwayTest, FullScreenAndBack) {
    startProgram();
    ASSERT_TRUE(waitForWindow()) << "no window; " << state();
    const std::string criteria = "[pid=" + std::to_string(program_->pid()) + "] ";
    ASSERT_TRUE(compositor_->run({"swaymsg", criteria + "fullscreen enable"}));
    const auto full = waitForView([](const SwayView& v) { return v.fullScreen == 1; });
    ASSERT_TRUE(full && full->fullScreen == 1) << "not full screen; " << state();
    // The 1280x800 output holds the picture at scale 1, centred.
    const Box centre{(outputWidth - 640) / 2, (outputHeight - 480) / 2, 640, 480};
    const Motion motion = waitForFountain(centre);
    EXPECT_TRUE(motion.changed >= 1000 && inside(motion.box, centre))
        << "full screen, the fountain moves over " << motion.box << ", not centred in " << centre;
    ASSERT_TRUE(compositor_->run({"swaymsg", criteria + "fullscreen disable"}));
    const auto back = waitForView([](const SwayView& v) {
        return v.fullScreen == 0 && v.windowRect.width == 640 && v.windowRect.height == 480;
    });
    ASSERT_TRUE(back.has_value()) << state();
    EXPECT_EQ(back->type, "floating_con");
    EXPECT_EQ(back->windowRect.width, 640);
    EXPECT_EQ(back->windowRect.height, 480);
    const Box window{back->rect.x + back->windowRect.x, back->rect.y + back->windowRect.y, 640, 480};
    const Motion after = waitForFountain(window);
    EXPECT_TRUE(after.changed >= 1000 && inside(after.box, window))
        << "back from full screen, the fountain moves over " << after.box << ", the window is " << window;
    EXPECT_TRUE(program_->running()) << state();
}

// A key held on a virtual keyboard (an on-screen keyboard, a remote
// desktop) when the window first gets the keyboard: its keymap has no layout
// name, and the key comes with the keyboard's focus, before any modifiers.
// The program goes on, and the next key ends it.
TEST_P(SwayTest, KeyHeldOnAVirtualKeyboardWhenTheWindowOpens) {
    Child held("wtype", {"wtype", "-P", "q", "-s", "60000", "-p", "q"}, compositor_->clientEnvironment());
    ASSERT_TRUE(pollUntil(
        [&] {
            const auto inputs = compositor_->run({"swaymsg", "--raw", "--type", "get_inputs"});
            return (inputs && inputs->find("\"keyboard\"") != std::string::npos) || !held.running();
        },
        startTimeout))
        << "no virtual keyboard; " << describeState(held);
    startProgram();
    ASSERT_TRUE(waitForWindow()) << "no window; " << state();
    static const std::regex enter(R"(wl_keyboard@\d+\.enter\()");
    const bool focused = pollUntil([&] { return std::regex_search(log(), enter) || !program_->running(); },
                                   startTimeout);
    ASSERT_TRUE(focused) << "the window never got the keyboard; " << state();
    // The focus and the keys held with it come in one dispatch.
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(program_->running()) << "with q held as it got the keyboard; " << state();
    held.stop();
    ASSERT_EQ(typeKey("Escape", 1), "");
    expectEndsWithStatusZero("the key Escape");
}

// Ctrl with a key whose character lies beyond ASCII, typed through a
// virtual keyboard's own keymap (wtype makes one with a key for that
// character): the chord ends the program as any typing key does.
TEST_P(SwayTest, CtrlWithACharacterBeyondAsciiEndsIt) {
    for (const char* character : {"\u00e4", "\u20ac"}) {
        SCOPED_TRACE(std::string("Ctrl+") + character);
        startProgram();
        ASSERT_TRUE(waitForWindow()) << "no window; " << state();
        // wtype reads its argument's characters in the locale's encoding.
        EnvChanges env = compositor_->clientEnvironment();
        env["LC_ALL"] = "C.UTF-8";
        Child wtype("wtype", {"wtype", "-s", "1000", "-M", "ctrl", character, "-m", "ctrl"}, env);
        const auto typed = wtype.waitFor(exitTimeout);
        ASSERT_TRUE(typed && *typed == exitedWith(0)) << "wtype failed: " << describeState(wtype);
        expectEndsWithStatusZero(std::string("Ctrl+") + character);
    }
}

// Full screen holds the compositor's idle behaviour (blanking, locking) off
// through the window's idle inhibitor, and only while it lasts.
TEST_P(SwayTest, IdleInhibitedOnlyInFullScreen) {
    startProgram();
    ASSERT_TRUE(waitForWindow()) << "no window; " << state();
    const auto windowed = waitForView([](const SwayView& v) { return v.windowRect.width != 0; });
    ASSERT_TRUE(windowed.has_value()) << state();
    EXPECT_FALSE(windowed->inhibitsIdle) << "idle inhibited in a window";
    const std::string criteria = "[pid=" + std::to_string(program_->pid()) + "] ";
    ASSERT_TRUE(compositor_->run({"swaymsg", criteria + "fullscreen enable"}));
    const auto full = waitForView([](const SwayView& v) { return v.fullScreen == 1 && v.inhibitsIdle; });
    ASSERT_TRUE(full.has_value()) << state();
    EXPECT_TRUE(full->fullScreen == 1 && full->inhibitsIdle) << "idle not inhibited in full screen";
    ASSERT_TRUE(compositor_->run({"swaymsg", criteria + "fullscreen disable"}));
    const auto back = waitForView([](const SwayView& v) { return v.fullScreen == 0 && !v.inhibitsIdle; });
    ASSERT_TRUE(back.has_value()) << state();
    EXPECT_FALSE(back->inhibitsIdle) << "idle still inhibited back from full screen";
}

// The output's scale changed while the window shows: the compositor sends
// the window no leave and enter for it (neither sway nor kwin does), only
// the output's new scale. The window's pictures follow at once, 1280x960
// stated at scale 2, and the compositor shows them as they are: every
// picture pixel a uniform block of 2x2 output pixels.
TEST_P(SwayTest, ScaleChangedWhileRunningIsFollowedSharply) {
    startProgram();
    ASSERT_TRUE(waitForWindow()) << "no window; " << state();
    const std::size_t mark = log().size();
    // At 1920x1200 and scale 2 the 640x480 window still fits the output.
    ASSERT_TRUE(compositor_->run({"swaymsg", "output HEADLESS-1 mode 1920x1200 scale 2"}));
    std::optional<Size> seen;
    pollUntil([&] { return (seen = lastWindowBufferSize(log())) == Size(1280, 960) || !program_->running(); },
              startTimeout);
    ASSERT_EQ(seen, Size(1280, 960)) << "the window's buffer is " << describeSize(seen) << "; " << state();
    EXPECT_NE(log().find(windowSurface(log()) + ".set_buffer_scale(2)", mark), std::string::npos);
    const auto shown = waitForView([](const SwayView& v) { return v.windowRect.width == 640; });
    ASSERT_TRUE(shown.has_value()) << state();
    // A moment for the compositor to show a picture of the new size.
    std::this_thread::sleep_for(500ms);
    const auto screen = screenshot(*compositor_);
    ASSERT_TRUE(screen && screen->width == 1920 && screen->height == 1200) << "no screenshot at 1920x1200";
    const int left = 2 * (shown->rect.x + shown->windowRect.x), top = 2 * (shown->rect.y + shown->windowRect.y);
    int blocks = 0, uniform = 0;
    for (int y = top; y + 1 < top + 960 && y + 1 < screen->height; y += 2)
        for (int x = left; x + 1 < left + 1280 && x + 1 < screen->width; x += 2) {
            const auto at = [&](int dx, int dy) { return screen->pixels[(y + dy) * screen->width + x + dx]; };
            ++blocks;
            uniform += at(0, 0) == at(1, 0) && at(0, 0) == at(0, 1) && at(0, 0) == at(1, 1);
        }
    ASSERT_GT(blocks, 100000) << "the window is not on the output at " << left << "," << top;
    EXPECT_EQ(uniform, blocks) << blocks - uniform << " of " << blocks << " 2x2 blocks of the window are not uniform";
    EXPECT_TRUE(program_->running()) << state();
}

// With few descriptors left (ulimit -n), the connection to the compositor
// can fail while the window is made (libwayland cannot pass a buffer's
// descriptor on): the program says so and ends with status 1, or it opens
// its window; it never runs on without one, and never says it succeeded.
TEST_P(SwayTest, FewDescriptorsEndWithCauseOrWindow) {
#ifdef E2E_SANITIZED
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own: without them UndefinedBehaviorSanitizer "
                    "reports faults in std::thread that are not there";
#endif
    int failedOnTheConnection = 0;
    // The descriptors this process hands down count too: the range starts
    // where the program may not even load, which is the loader's failure.
    for (int limit = 4; limit <= 16; ++limit) {
        SCOPED_TRACE("ulimit -n " + std::to_string(limit));
        const std::string path = compositor_->clientProgram(GetParam().program.path);
        EnvChanges env = compositor_->clientEnvironment();
        env["WAYLAND_DEBUG"] = "client";
        const auto args =
            compositor_->asClient({"sh", "-c", "ulimit -n " + std::to_string(limit) + " && exec \"$0\"", path});
        program_.emplace(args[0], args, env);
        const bool ended = pollUntil(
            [&] { return firstBufferAt(log()) != std::string::npos || !program_->running(); }, startTimeout);
        ASSERT_TRUE(ended) << "neither a window nor an end; " << state();
        if (!program_->running() && log().find("error while loading shared libraries") != std::string::npos) {
            continue;
        } else if (!program_->running()) {
            EXPECT_EQ(*program_->ending(), exitedWith(1)) << state();
            EXPECT_NE(messagesOf(log()).find(std::string(GetParam().program.name) + ": cannot open a window: "),
                      std::string::npos)
                << state();
            failedOnTheConnection += messagesOf(log()).find("the connection to the Wayland display") != std::string::npos;
        } else {
            program_->signal(SIGTERM);
            expectEndsWithStatusZero("SIGTERM");
        }
    }
    // Some limit in that range leaves the program too few for a buffer,
    // though not too few to start.
    EXPECT_GE(failedOnTheConnection, 1) << "no limit met the connection's failure";
}

INSTANTIATE_TEST_SUITE_P(Programs, SwayTest, testing::ValuesIn(compositorCases({Kind::sway})), programCaseName<Kind>);

// What mutter and kwin can be asked beyond the common cases: full screen
// (mutter: a double-click where the pointer is, at the output's centre;
// kwin: its scripting) and back, and kwin's maximise.
class DesktopTest : public CompositorTest {
protected:
    // Switches full screen on or off as a user would; "" or why not.
    std::string setFullScreen(bool on) {
        if (GetParam().variant == Kind::kwin)
            return kwinScript(onTheWindow(std::string("w.fullScreen = ") + (on ? "true;" : "false;")));
        // The pointer goes to the output's far corner, then back to its
        // centre (over the window, placed centred, or full screen); the
        // window gets the pointer on its first motion over it.
        return remoteDesktop({"move", "4000", "4000", "wait", "200", "move", std::to_string(-outputWidth / 2),
                              std::to_string(-outputHeight / 2), "wait", "300", "click", "wait", "100", "click"});
    }

    // Waits until the window's last buffer is `size`; returns the last seen.
    std::optional<Size> waitForBuffer(Size size) {
        std::optional<Size> seen;
        pollUntil([&] { return (seen = lastWindowBufferSize(log())) == size || !program_->running(); },
                  startTimeout);
        return seen;
    }
};

// Full screen fills the output; back from it, the window is 640x480 and
// fixed at that size again.
TEST_P(DesktopTest, FullScreenAndBack) {
    startProgram();
    ASSERT_TRUE(waitForWindow()) << "no window; " << state();
    ASSERT_EQ(setFullScreen(true), "");
    const auto full = waitForBuffer({outputWidth, outputHeight});
    ASSERT_EQ(full, Size(outputWidth, outputHeight)) << "not full screen: its buffer is " << describeSize(full) << "; "
                                                     << state();
    ASSERT_EQ(setFullScreen(false), "");
    const auto back = waitForBuffer({640, 480});
    EXPECT_EQ(back, Size(640, 480)) << "back from full screen its buffer is " << describeSize(back);
    static const std::regex limit(R"(xdg_toplevel@\d+\.set_max_size\((\d+), (\d+)\))");
    std::optional<Size> largest;
    const std::string text = log();
    for (auto it = std::sregex_iterator(text.begin(), text.end(), limit); it != std::sregex_iterator(); ++it)
        largest = Size{std::stoi((*it)[1]), std::stoi((*it)[2])};
    ASSERT_TRUE(largest.has_value());
    EXPECT_EQ(largest->first, 640) << "not fixed again: largest size " << describeSize(largest);
    EXPECT_TRUE(program_->running()) << state();
}

// kwin offers a maximise (its title bar's button, a double-click on it, a
// key): the fixed window stays 640x480 through it and its restore.
class MutterTest : public DesktopTest {};

// The close button of the title bar that the window draws (libdecor's, on
// a compositor that draws none) ends the program as any close request does.
TEST_P(MutterTest, CloseButtonEndsWithStatusZero) {
    startProgram();
    ASSERT_TRUE(waitForWindow()) << "no window; " << state();
    // The pointer to the output's centre, over the window (placed centred),
    // which then says where in the window the pointer came in.
    ASSERT_EQ(remoteDesktop({"move", "4000", "4000", "wait", "200", "move", std::to_string(-outputWidth / 2),
                             std::to_string(-outputHeight / 2), "wait", "300"}),
              "");
    const std::regex entered("wl_pointer@\\d+\\.enter\\(\\d+, " + windowSurface(log()) + R"(, (-?[\d.]+), (-?[\d.]+)\))");
    std::smatch match;
    std::string text;
    ASSERT_TRUE(pollUntil([&] { return std::regex_search(text = log(), match, entered); }, startTimeout))
        << "the pointer never came into the window; " << state();
    const double x = std::stod(match[1]), y = std::stod(match[2]);
    // libdecor's title bar (its cairo plugin) is 24 pixels high above the
    // window, with the close button the last 32 pixels of it.
    const int dx = static_cast<int>(640 - 16 - x), dy = static_cast<int>(-12 - y);
    ASSERT_EQ(remoteDesktop({"move", std::to_string(dx), std::to_string(dy), "wait", "300", "click"}), "");
    expectEndsWithStatusZero("a click on the close button");
}

// mutter offers no idle inhibitor: full screen holds the screensaver off
// through the session's org.freedesktop.ScreenSaver service instead (here a
// stand-in on mutter's own session bus), and lifts the hold back in the
// window.
TEST_P(MutterTest, SessionScreenSaverHeldOffOnlyInFullScreen) {
#ifndef E2E_SCREENSAVER_SERVICE
    GTEST_SKIP() << "built without the screensaver service (Debian package libglib2.0-dev)";
#else
    Child service(E2E_SCREENSAVER_SERVICE, {E2E_SCREENSAVER_SERVICE}, compositor_->clientEnvironment());
    ASSERT_TRUE(pollUntil([&] { return service.stdoutText().find("ready\n") != std::string::npos || !service.running(); },
                          startTimeout))
        << "the service did not come up; " << describeState(service);
    startProgram();
    ASSERT_TRUE(waitForWindow()) << "no window; " << state();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(service.stdoutText().find("Inhibit"), std::string::npos) << "held off in a window";
    ASSERT_EQ(setFullScreen(true), "");
    ASSERT_EQ(waitForBuffer({outputWidth, outputHeight}), Size(outputWidth, outputHeight)) << state();
    const std::string inhibit = "Inhibit " + std::string(GetParam().program.name) + " ";
    EXPECT_TRUE(pollUntil([&] { return service.stdoutText().find(inhibit) != std::string::npos; }, startTimeout))
        << "not held off in full screen; the service saw:\n" << service.stdoutText();
    ASSERT_EQ(setFullScreen(false), "");
    ASSERT_EQ(waitForBuffer({640, 480}), Size(640, 480)) << state();
    EXPECT_TRUE(pollUntil([&] { return service.stdoutText().find("UnInhibit 1\n") != std::string::npos; },
                          startTimeout))
        << "still held off back in the window; the service saw:\n" << service.stdoutText();
#endif
}

class KWinTest : public DesktopTest {};

TEST_P(KWinTest, MaximiseKeepsTheSize) {
    startProgram();
    ASSERT_TRUE(waitForWindow()) << "no window; " << state();
    ASSERT_EQ(kwinScript(onTheWindow("w.setMaximize(true, true);")), "");
    EXPECT_EQ(lastWindowBufferSize(log()), Size(640, 480))
        << "maximised to " << describeSize(lastWindowBufferSize(log()));
    ASSERT_EQ(kwinScript(onTheWindow("w.setMaximize(false, false);")), "");
    EXPECT_EQ(lastWindowBufferSize(log()), Size(640, 480))
        << "restored to " << describeSize(lastWindowBufferSize(log()));
}

INSTANTIATE_TEST_SUITE_P(Programs, DesktopTest, testing::ValuesIn(compositorCases({Kind::mutter, Kind::kwin})),
                         programCaseName<Kind>);
INSTANTIATE_TEST_SUITE_P(Programs, MutterTest, testing::ValuesIn(compositorCases({Kind::mutter})),
                         programCaseName<Kind>);
INSTANTIATE_TEST_SUITE_P(Programs, KWinTest, testing::ValuesIn(compositorCases({Kind::kwin})), programCaseName<Kind>);

}  // namespace
}  // namespace e2e
