// The programs as screensavers, each case on a private Xvfb: drawing into
// the root window (--root, -root), into the window XSCREENSAVER_WINDOW names,
// and into a window the test makes (--window-id, -window-id), scaled as full
// screen is or made smaller for a preview pane, following the window's size;
// the window's attributes and the keyboard left to its owner; the end at
// SIGTERM and when the window is destroyed; the refusals, each with its
// message and status 2. The probe program's grid page (every pixel a colour
// of its own) shows the exact picture, scaled by the server (RENDER) or,
// where it has none, by the program; the fountains show their own colours,
// each picture pixel a uniform square. Where xscreensaver is installed, its
// daemon starts a fountain and stops it again.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// After gtest: Xlib's macros (None, Bool, Status) would clash with it.
#include "child.h"
#include "e2e_programs.h"
#include "pages.h"
#include "scratch_folder.h"
#include "x_display.h"

namespace e2e {
namespace {

using namespace support;

const std::string probe = PLATFORM_PROBE;
#ifdef E2E_SAVER_DESCRIPTIONS
const std::string descriptions = E2E_SAVER_DESCRIPTIONS;  // the folder of the build's xscreensaver descriptions
#else
const std::string descriptions;  // none in this build
#endif

// The first line of fountain_a's usage.
const std::string usageFirstLine = "usage: fountain_a [--root | --window-id ID] [--max-fps N] [--fps]\n";

constexpr auto startTimeout = 20s;    // start to the first picture
constexpr auto changeTimeout = 10s;   // a change of the window to the picture that follows it
constexpr auto endTimeout = 10s;      // a signal or the window's end to the program's end

std::string hex(unsigned long value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

// Where the picture lands in a window of width x height: scaled by the
// largest whole factor that fits, or, in a window smaller than 640x480, made
// smaller by the smallest whole divisor at which it fits; centred.
struct Layout {
    int scale = 1;
    int divisor = 1;
    int left = 0, top = 0, width = 0, height = 0;  // the picture as shown
};

Layout layoutFor(int width, int height) {
    Layout l;
    if (width >= 640 && height >= 480) {
        l.scale = std::min(width / 640, height / 480);
        l.width = 640 * l.scale;
        l.height = 480 * l.scale;
    } else {
        while ((640 + l.divisor - 1) / l.divisor > width || (480 + l.divisor - 1) / l.divisor > height)
            ++l.divisor;
        l.width = (640 + l.divisor - 1) / l.divisor;
        l.height = (480 + l.divisor - 1) / l.divisor;
    }
    l.left = (width - l.width) / 2;
    l.top = (height - l.height) / 2;
    return l;
}

// The grid page's pixel shown at (x, y) of the picture as shown: each
// picture pixel a square of scale pixels, or the brightest (by the sum of its
// channels, the first of equals) of each square of divisor pixels.
std::uint32_t gridShown(const Layout& l, int x, int y) {
    if (l.divisor == 1)
        return gridColor(x / l.scale, y / l.scale);
    std::uint32_t best = 0;
    int most = -1;
    for (int v = y * l.divisor; v < std::min(480, (y + 1) * l.divisor); ++v)
        for (int u = x * l.divisor; u < std::min(640, (x + 1) * l.divisor); ++u) {
            const std::uint32_t c = gridColor(u, v);
            const int sum = static_cast<int>((c >> 16) + (c >> 8 & 0xFF) + (c & 0xFF));
            if (sum > most) {
                most = sum;
                best = c;
            }
        }
    return best;
}

// Whether a pixel as the server holds it shows `colour` (0x00RRGGBB), at the
// screen's precision.
bool shows(const Picture& picture, std::uint32_t pixel, std::uint32_t colour) {
    return Channel{picture.redMask}.matches(pixel, static_cast<int>(colour >> 16 & 0xFF)) &&
        Channel{picture.greenMask}.matches(pixel, static_cast<int>(colour >> 8 & 0xFF)) &&
        Channel{picture.blueMask}.matches(pixel, static_cast<int>(colour & 0xFF));
}

// How `picture` (width x height) differs from the grid page as a window of
// that size shows it, with the first few pixels named; "" when it does not.
std::string gridMismatches(const Picture& picture, int width, int height) {
    const Layout l = layoutFor(width, height);
    int wrong = 0;
    std::ostringstream text;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int u = x - l.left, v = y - l.top;
            const bool inside = u >= 0 && v >= 0 && u < l.width && v < l.height;
            const std::uint32_t expected = inside ? gridShown(l, u, v) : 0;
            const std::uint32_t pixel = picture.pixels[static_cast<size_t>(y) * width + x];
            if (!shows(picture, pixel, expected) && ++wrong <= 3)
                text << " (" << x << ", " << y << ") holds " << hex(pixel) << " for " << hex(expected) << ";";
        }
    return wrong == 0 ? "" : std::to_string(wrong) + " pixels wrong:" + text.str();
}

// How `picture` (width x height, depth 24) differs from a fountain as such a
// window shows it: black outside the picture, each picture pixel a uniform
// square of the program's colours or black, and at least `minimumLit`
// picture pixels lit; "" when it does not.
std::string fountainMismatches(const Picture& picture, int width, int height, Engine engine, int minimumLit) {
    const Layout l = layoutFor(width, height);
    const Palette& palette = paletteOf(engine);
    auto at = [&](int x, int y) { return picture.pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFFu; };
    int outsideLit = 0, notUniform = 0, foreign = 0, lit = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int u = x - l.left, v = y - l.top;
            const bool inside = u >= 0 && v >= 0 && u < l.width && v < l.height;
            const std::uint32_t c = at(x, y);
            if (!inside) {
                outsideLit += c != 0;
                continue;
            }
            const int squareX = l.left + u / l.scale * l.scale, squareY = l.top + v / l.scale * l.scale;
            if (c != at(squareX, squareY))
                ++notUniform;
            if (c != 0 && !palette.holds(c))
                ++foreign;
            if (c != 0 && squareX == x && squareY == y)
                ++lit;
        }
    std::ostringstream text;
    if (outsideLit != 0)
        text << outsideLit << " pixels lit outside the picture; ";
    if (notUniform != 0)
        text << notUniform << " pixels differ from their square's first; ";
    if (foreign != 0)
        text << foreign << " pixels not of the program's colours; ";
    if (lit < minimumLit)
        text << "only " << lit << " picture pixels lit; ";
    return text.str();
}

// A private X server, a connection to it, and the program under test.
class SaverCase {
protected:
    bool startServer(const XScreen& screen = {1280, 1024, 24}) {
        if (!onPath("Xvfb"))
            return false;
        server.emplace(screen);
        client.emplace(server->name());
        return true;
    }
    EnvChanges environment() {
        EnvChanges env = cleanEnvironment();
        env["DISPLAY"] = server->name();
        return env;
    }
    void start(const std::string& path, std::vector<std::string> options, EnvChanges env) {
        options.insert(options.begin(), path);
        program.emplace(path, options, env);
    }
    void startProbe(std::vector<std::string> options, EnvChanges env) {
        options.insert(options.begin(), "grid");
        start(probe, std::move(options), std::move(env));
    }
    // Waits until the width x height area of `window` passes `check` (""),
    // or the program ends; the last complaint otherwise.
    template <typename Check>
    std::string waitFor(Window window, int width, int height, Check check, Clock::duration timeout) {
        std::string complaint = "nothing read";
        pollUntil(
            [&] {
                const std::optional<Picture> picture = client->pictureOf(window, width, height);
                complaint = picture ? check(*picture) : "the window cannot be read";
                return complaint.empty() || (program && !program->running());
            },
            timeout);
        return complaint.empty() || !program ? complaint : complaint + "; program " + describeState(*program);
    }
    std::string waitForGrid(Window window, int width, int height, Clock::duration timeout = changeTimeout) {
        return waitFor(
            window, width, height, [&](const Picture& p) { return gridMismatches(p, width, height); }, timeout);
    }
    std::string waitForFountain(Window window, int width, int height, Engine engine, int minimumLit) {
        return waitFor(
            window, width, height,
            [&](const Picture& p) { return fountainMismatches(p, width, height, engine, minimumLit); },
            startTimeout);
    }

    // Expects the program to end with status 0, having said nothing.
    void expectCleanEnd() {
        EXPECT_EQ(program->waitFor(endTimeout), exitedWith(0)) << program->stderrText();
        EXPECT_EQ(program->stderrText(), "");
    }
    // Stops the program as a screensaver daemon does.
    void terminate() {
        program->signal(SIGTERM);
        expectCleanEnd();
    }

    std::optional<XServer> server;
    std::optional<XClient> client;
    std::optional<Child> program;
};

// --- The fountains themselves ---------------------------------------------

class SaverProgram : public SaverCase, public testing::TestWithParam<Program> {
protected:
    void SetUp() override {
        if (!startServer())
            GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
        // A colour no program draws, so that a window nothing was drawn into
        // never passes for a picture.
        ASSERT_FALSE(paletteOf(GetParam().engine).holds(unpainted));
    }
    Window makeWindow(int width, int height) { return client->makeWindow(width, height, unpainted); }
    static constexpr std::uint32_t unpainted = 0x0000FF00;
};

TEST_P(SaverProgram, RootLightsTheRootWindowWithThePictureScaledToTheScreen) {
    start(GetParam().path, {"--root"}, environment());
    // 1280x1024 holds the picture twice over, 32 rows of black above and below.
    EXPECT_EQ(waitForFountain(client->rootWindow(), 1280, 1024, GetParam().engine, 500), "");
    terminate();
}

TEST_P(SaverProgram, WindowIdShowsThePictureAtFullSizeAndInAPreview) {
    const Window full = makeWindow(640, 480);
    start(GetParam().path, {"-window-id", std::to_string(full)}, environment());
    EXPECT_EQ(waitForFountain(full, 640, 480, GetParam().engine, 500), "");
    terminate();

    // A daemon's preview pane: the picture a quarter as wide and high,
    // centred.
    const Window preview = makeWindow(200, 150);
    start(GetParam().path, {"--window-id", hex(preview)}, environment());
    EXPECT_EQ(waitForFountain(preview, 200, 150, GetParam().engine, 100), "");
    terminate();
}

TEST_P(SaverProgram, EndsWithStatusZeroWhenItsWindowIsDestroyed) {
    const Window window = makeWindow(800, 600);
    start(GetParam().path, {"--window-id", hex(window)}, environment());
    ASSERT_EQ(waitForFountain(window, 800, 600, GetParam().engine, 500), "");
    client->destroy(window);
    expectCleanEnd();
}

TEST_P(SaverProgram, EndsWithStatusZeroWhenTheDisplayGoesAway) {
    const Window window = makeWindow(800, 600);
    start(GetParam().path, {"--window-id", hex(window)}, environment());
    ASSERT_EQ(waitForFountain(window, 800, 600, GetParam().engine, 500), "");
    client->close();
    server->kill();
    EXPECT_EQ(program->waitFor(endTimeout), exitedWith(0)) << program->stderrText();
}

INSTANTIATE_TEST_SUITE_P(Programs, SaverProgram, testing::ValuesIn(programs), programNameOf);

// --- The exact picture, through the probe -----------------------------------

// A screen that holds every window of the cases whole: the server reads
// back no part of a window beyond the screen's edge.
constexpr XScreen largeScreen = {2100, 1600, 24};

class SaverGrid : public SaverCase, public testing::Test {
protected:
    void SetUp() override {
        if (!startServer(largeScreen))
            GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    }
};

TEST_F(SaverGrid, RootAndDashRootDrawIntoTheRootWindow) {
    for (const char* option : {"--root", "-root"}) {
        SCOPED_TRACE(option);
        startProbe({option}, environment());
        EXPECT_EQ(waitForGrid(client->rootWindow(), largeScreen.width, largeScreen.height, startTimeout), "");
        terminate();
    }
}

TEST_F(SaverGrid, RootDrawsIntoTheWindowThatXscreensaverWindowNames) {
    const int w = largeScreen.width, h = largeScreen.height;
    const std::optional<Picture> rootBefore = client->pictureOf(client->rootWindow(), w, h);
    ASSERT_TRUE(rootBefore);
    const Window window = client->makeWindow(500, 400);
    EnvChanges env = environment();
    env["XSCREENSAVER_WINDOW"] = hex(window);
    startProbe({"--root"}, env);
    EXPECT_EQ(waitForGrid(window, 500, 400, startTimeout), "");
    // Beside that window the root is as it was.
    const std::optional<Picture> rootAfter = client->pictureOf(client->rootWindow(), w, h);
    ASSERT_TRUE(rootAfter);
    int changed = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 500; x < w; ++x)
            changed += rootAfter->pixels[static_cast<size_t>(y) * w + x] != rootBefore->pixels[static_cast<size_t>(y) * w + x];
    EXPECT_EQ(changed, 0);
}

// xscreensaver's preview runs a hack's own command line with --window-id
// appended (`fountain_a --root --window-id 0x...`): the window named by its
// id wins over --root, whichever comes first, and the root stays as it was.
TEST_F(SaverGrid, WindowIdWinsOverRootInEitherOrder) {
    const int w = largeScreen.width, h = largeScreen.height;
    const std::optional<Picture> rootBefore = client->pictureOf(client->rootWindow(), w, h);
    ASSERT_TRUE(rootBefore);
    for (const bool rootFirst : {true, false}) {
        SCOPED_TRACE(rootFirst ? "--root --window-id" : "-window-id -root");
        const Window window = client->makeWindow(300, 200);
        startProbe(rootFirst ? std::vector<std::string>{"--root", "--window-id", hex(window)}
                             : std::vector<std::string>{"-window-id", hex(window), "-root"},
                   environment());
        EXPECT_EQ(waitForGrid(window, 300, 200, startTimeout), "");
        terminate();
    }
    const std::optional<Picture> rootAfter = client->pictureOf(client->rootWindow(), w, h);
    ASSERT_TRUE(rootAfter);
    int changed = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 300; x < w; ++x)
            changed += rootAfter->pixels[static_cast<size_t>(y) * w + x] != rootBefore->pixels[static_cast<size_t>(y) * w + x];
    EXPECT_EQ(changed, 0) << "the root window was drawn into";
}

// The window sizes a daemon makes: full screens, a window the picture's size,
// odd sizes, and preview panes.
struct Size {
    const char* name;
    int width, height;
};

void PrintTo(const Size& size, std::ostream* out) { *out << size.name; }

const Size sizes[] = {
    {"PictureSize", 640, 480},      {"TwiceWithMargins", 1300, 1000}, {"ThriceWide", 2000, 1500},
    {"WiderThanThePicture", 900, 480}, {"OneColumnShort", 639, 480},   {"Half", 320, 240},
    {"PreviewPane", 200, 150},      {"Tall", 120, 400},               {"OnePixel", 1, 1},
};

class SaverGridSize : public SaverGrid, public testing::WithParamInterface<Size> {};

TEST_P(SaverGridSize, WindowIdShowsTheExactPictureScaledForTheWindow) {
    const Size& size = GetParam();
    const Window window = client->makeWindow(size.width, size.height);
    startProbe({"--window-id", hex(window)}, environment());
    EXPECT_EQ(waitForGrid(window, size.width, size.height, startTimeout), "");
    terminate();
}

INSTANTIATE_TEST_SUITE_P(Sizes, SaverGridSize, testing::ValuesIn(sizes),
                         [](const testing::TestParamInfo<Size>& info) { return info.param.name; });

TEST_F(SaverGrid, FollowsTheWindowsSize) {
    const Window window = client->makeWindow(640, 480);
    startProbe({"--window-id", hex(window)}, environment());
    ASSERT_EQ(waitForGrid(window, 640, 480, startTimeout), "");
    for (const Size& size : {Size{"", 1300, 1000}, Size{"", 200, 150}, Size{"", 700, 300}, Size{"", 640, 480}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        client->resize(window, size.width, size.height);
        EXPECT_EQ(waitForGrid(window, size.width, size.height), "");
    }
    terminate();
}

TEST_F(SaverGrid, LeavesTheWindowsAttributesAndTheInputToItsOwner) {
    const Window window = client->makeWindow(640, 480);
    const std::string before = client->attributesText(window);
    startProbe({"--window-id", hex(window)}, environment());
    ASSERT_EQ(waitForGrid(window, 640, 480, startTimeout), "");
    EXPECT_EQ(client->attributesText(window), before);
    // Keys, buttons and the pointer's motion in the window are its owner's
    // alone; and nothing grabs them.
    const long input = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    EXPECT_EQ(client->allEventMasks(window) & input, 0);
    EXPECT_TRUE(client->canGrabKeyboardAndPointer());
    terminate();
    EXPECT_EQ(client->attributesText(window), before);
}

// How many pixels of `picture` hold less than full opacity in the bits of a
// pixel that no colour takes (the alpha channel of a depth-32 visual), with
// the first named; "" when none does.
std::string translucentPixels(const Picture& picture) {
    const std::uint32_t alpha = ~(picture.redMask | picture.greenMask | picture.blueMask);
    const auto translucent = [alpha](std::uint32_t pixel) { return (pixel & alpha) != alpha; };
    const auto first = std::find_if(picture.pixels.begin(), picture.pixels.end(), translucent);
    if (first == picture.pixels.end())
        return "";
    const auto count = std::count_if(first, picture.pixels.end(), translucent);
    return std::to_string(count) + " pixels not opaque, the first " + hex(*first);
}

// A window in a visual with an alpha channel, as a compositing desktop makes
// them: the compositor shows each pixel as its alpha says, so the picture and
// its black margins must be opaque there.
TEST_F(SaverGrid, WindowIdOfDepth32ShowsTheExactPictureOpaque) {
    for (const Size& size : {Size{"", 1300, 1000}, Size{"", 200, 150}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const Window window = client->makeAlphaWindow(size.width, size.height);
        ASSERT_NE(window, 0u) << "Xvfb offers no visual of depth 32";
        startProbe({"--window-id", hex(window)}, environment());
        EXPECT_EQ(waitFor(
                      window, size.width, size.height,
                      [&](const Picture& p) {
                          const std::string grid = gridMismatches(p, size.width, size.height);
                          return grid.empty() ? translucentPixels(p) : grid;
                      },
                      startTimeout),
                  "");
        terminate();
    }
}

// The shared memory segments that process `pid` made, as the kernel lists
// them: whether each is marked for removal, and whether another process (the
// X server) was the last to attach or detach it.
struct Segment {
    bool markedForRemoval = false;
    bool takenByAnother = false;
    long bytes = 0;
};

std::vector<Segment> segmentsOf(pid_t pid) {
    std::ifstream list("/proc/sysvipc/shm");
    std::string line;
    std::getline(list, line);  // the header
    std::vector<Segment> found;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        long key = 0, id = 0, size = 0, creator = 0, last = 0, attached = 0;
        std::string perms;
        if (fields >> key >> id >> perms >> size >> creator >> last >> attached && creator == pid)
            found.push_back({(std::stoul(perms, nullptr, 8) & 01000) != 0, last != 0 && last != pid, size});
    }
    return found;
}

// Each size the window takes brings an image in a new segment. Once the
// server holds one, nothing but its removal mark frees it after this process
// dies; so a segment is marked before the server is asked to attach it, and
// a program killed at any moment, or ended while the server holds back the
// attachment, leaves none behind.
TEST_F(SaverGrid, SharedMemoryIsMarkedForRemovalBeforeTheServerAttachesIt) {
    const Window window = client->makeWindow(640, 480);
    startProbe({"--window-id", hex(window)}, environment());
    ASSERT_EQ(waitForGrid(window, 640, 480, startTimeout), "");
    int unmarked = 0, seen = 0;
    for (int change = 0; change < 100 && program->running(); ++change) {
        client->resize(window, 600 + change % 7, 400 + change % 5);
        const auto end = Clock::now() + 20ms;
        while (Clock::now() < end)
            for (const Segment& segment : segmentsOf(program->pid())) {
                seen += segment.takenByAnother;
                unmarked += segment.takenByAnother && !segment.markedForRemoval;
            }
    }
    ASSERT_GT(seen, 0) << "no segment attached by the server was seen";
    EXPECT_EQ(unmarked, 0) << "of " << seen << " sightings of segments the server attached";
    program->signal(SIGKILL);
    program->waitFor(endTimeout);
    // The server lets go of the segments once it sees the connection end.
    EXPECT_TRUE(pollUntil([&] { return segmentsOf(program->pid()).empty(); }, endTimeout));
}

// Scaled up, only the picture's own 640x480 pixels go to a server that has
// RENDER, which scales them into the window; to one without, the picture as
// big as the window: as the size of the image's shared segment shows.
class SaverScaling : public SaverCase, public testing::Test {};

TEST_F(SaverScaling, OnlyThePicturesOwnPixelsGoToAServerThatScalesThem) {
    for (const bool render : {true, false}) {
        SCOPED_TRACE(render ? "with RENDER" : "without RENDER");
        client.reset();
        server.reset();
        if (!startServer({1400, 1100, 24, true, render}))
            GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
        ASSERT_EQ(client->hasExtension("RENDER"), render);
        const Window window = client->makeWindow(1300, 1000);
        startProbe({"--window-id", hex(window)}, environment());
        ASSERT_EQ(waitForGrid(window, 1300, 1000, startTimeout), "");
        const std::vector<Segment> segments = segmentsOf(program->pid());
        ASSERT_EQ(segments.size(), 1u);
        EXPECT_EQ(segments[0].bytes, render ? 640L * 480 * 4 : 1300L * 1000 * 4);
        terminate();
    }
}

// At 5 times the transform's step, 1/5 in 16.16 fixed point (13107/65536),
// is not exact, and its error grows across the window: the server's
// sampling still gives each pixel of a screen of that scale, at its far
// edge too, its own picture pixel.
TEST_F(SaverScaling, RootFiveTimesThePicturesSizeShowsTheExactPicture) {
    const XScreen screen{3300, 2500, 24};
    if (!startServer(screen))
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    ASSERT_TRUE(client->hasExtension("RENDER"));
    startProbe({"--root"}, environment());
    EXPECT_EQ(waitForGrid(client->rootWindow(), screen.width, screen.height, startTimeout), "");
    terminate();
}

// Screens of other depths: the window's own pixel format, to the screen's
// precision; servers that share no memory with the program (a server on
// another machine), which get the rows through the connection; and a server
// without RENDER, where the program scales the picture itself.
struct Server {
    const char* name;
    int depth;
    bool sharedMemory;
    bool render = true;
};

void PrintTo(const Server& server, std::ostream* out) { *out << server.name; }

const Server servers[] = {
    {"Depth16", 16, true},
    {"Depth30", 30, true},
    {"Depth24WithoutSharedMemory", 24, false},
    {"Depth30WithoutSharedMemory", 30, false},
    {"Depth24WithoutRender", 24, true, false},
};

class SaverGridServer : public SaverCase, public testing::TestWithParam<Server> {};

TEST_P(SaverGridServer, WindowIdShowsTheExactPicture) {
    if (!startServer(
            {largeScreen.width, largeScreen.height, GetParam().depth, GetParam().sharedMemory, GetParam().render}))
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    ASSERT_EQ(client->hasExtension("RENDER"), GetParam().render);
    for (const Size& size : {Size{"", 1300, 1000}, Size{"", 200, 150}}) {
        const Window window = client->makeWindow(size.width, size.height);
        startProbe({"--window-id", hex(window)}, environment());
        EXPECT_EQ(waitForGrid(window, size.width, size.height, startTimeout), "");
        client->resize(window, 700, 500);
        EXPECT_EQ(waitForGrid(window, 700, 500), "");
        terminate();
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, SaverGridServer, testing::ValuesIn(servers),
                         [](const testing::TestParamInfo<Server>& info) { return info.param.name; });

// --- Refusals -----------------------------------------------------------------

struct Refusal {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> message;  // parts of stderr
    bool usage;                        // stderr shows the usage too
    int status;
    const char* saverWindow = nullptr;  // XSCREENSAVER_WINDOW, if set
};

void PrintTo(const Refusal& r, std::ostream* out) { *out << r.name; }

const Refusal refusals[] = {
    {"UnknownArgument", {"--speed", "3"}, {"fountain_a: unknown argument \"--speed\"\n"}, true, 2},
    {"WindowIdWithoutId", {"-window-id"}, {"fountain_a: -window-id needs a window id\n"}, true, 2},
    {"WindowIdNotANumber",
     {"--window-id", "0x12z"},
     {"fountain_a: --window-id \"0x12z\": not a window id (a number from 1 to 0x1FFFFFFF"},
     true,
     2},
    {"WindowIdOfNoWindow",
     {"--window-id", "0x1ffffff0"},
     {"fountain_a: --window-id 0x1ffffff0: there is no such window on the display \":"},
     false,
     2},
    {"TwoWindowIds",
     {"-window-id", "5", "-window-id", "6"},
     {"fountain_a: -window-id and -window-id both name a window"},
     true,
     2},
    {"RateNotANumber", {"--root", "--max-fps", "fast"}, {"fountain_a: --max-fps \"fast\": not a frame rate"}, true, 2},
    {"SaverWindowNotAnId",
     {"-root"},
     {"fountain_a: -root: XSCREENSAVER_WINDOW is \"screen\", not a window id"},
     false,
     2,
     "screen"},
    {"SaverWindowOfNoWindow",
     {"--root"},
     {"fountain_a: --root: XSCREENSAVER_WINDOW 0x1ffffff0: there is no such window"},
     false,
     2,
     "0x1ffffff0"},
};

class SaverRefusal : public SaverCase, public testing::TestWithParam<Refusal> {};

TEST_P(SaverRefusal, SaysWhyAndEndsWithStatusTwo) {
    const Refusal& r = GetParam();
    if (!startServer())
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    const Program& program0 = programs[0];
    ASSERT_STREQ(program0.name, "fountain_a");
    EnvChanges env = environment();
    if (r.saverWindow != nullptr)
        env["XSCREENSAVER_WINDOW"] = r.saverWindow;
    start(program0.path, r.options, env);
    EXPECT_EQ(program->waitFor(endTimeout), exitedWith(r.status)) << program->stderrText();
    const std::string said = program->stderrText();
    for (const std::string& part : r.message)
        EXPECT_NE(said.find(part), std::string::npos) << "wanted: " << part << "\nsaid: " << said;
    EXPECT_EQ(said.find(usageFirstLine) != std::string::npos, r.usage) << said;
    // Refused before anything was drawn.
    EXPECT_EQ(client->viewableTopLevels().size(), 0u);
}

// The same refusals with one of the standard streams closed: each still ends
// at once with its status. The program gives a closed stream /dev/null before
// it opens anything, so the X connection never takes descriptor 2 and the
// message meant for standard error never goes to the server (where closing
// the connection would then wait for ever).
TEST_P(SaverRefusal, EndsTheSameWithAStandardStreamClosed) {
    const Refusal& r = GetParam();
    if (!startServer())
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    EnvChanges env = environment();
    if (r.saverWindow != nullptr)
        env["XSCREENSAVER_WINDOW"] = r.saverWindow;
    for (const int fd : {0, 1, 2}) {
        SCOPED_TRACE("descriptor " + std::to_string(fd) + " closed");
        std::vector<std::string> line = {"sh", "-c", "exec \"$0\" \"$@\" " + std::to_string(fd) + ">&-",
                                         programs[0].path};
        line.insert(line.end(), r.options.begin(), r.options.end());
        Child child("sh", line, env);
        const auto ending = child.waitFor(endTimeout);
        ASSERT_TRUE(ending.has_value()) << "still running " << endTimeout.count() << " s after its start";
        EXPECT_EQ(*ending, exitedWith(r.status)) << child.stderrText();
        const std::string said = child.stderrText();
        if (fd == 2) {
            EXPECT_EQ(said, "");
            continue;
        }
        for (const std::string& part : r.message)
            EXPECT_NE(said.find(part), std::string::npos) << "wanted: " << part << "\nsaid: " << said;
    }
    EXPECT_EQ(client->viewableTopLevels().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Lines, SaverRefusal, testing::ValuesIn(refusals),
                         [](const testing::TestParamInfo<Refusal>& info) { return info.param.name; });

TEST(SaverDesktop, WaylandHasNoWindowToGiveAndSaysSo) {
    for (const char* option : {"--root", "-window-id"}) {
        std::vector<std::string> line{programs[0].path, option};
        if (std::string(option) == "-window-id")
            line.push_back("0x600008");
        EnvChanges env = cleanEnvironment();
        env["WAYLAND_DISPLAY"] = "wayland-0";
        Child child(programs[0].path, line, env);
        EXPECT_EQ(child.waitFor(endTimeout), exitedWith(2)) << child.stderrText();
        EXPECT_EQ(child.stderrText(), std::string("fountain_a: ") + option +
                                          ": a Wayland desktop gives no program a window of another's to draw into; "
                                          "this needs an X display (DISPLAY is not set)\n");
    }
}

// Whether process `pid` holds a socket (the connection to the X server).
bool holdsSocket(pid_t pid) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    for (int fd = 0; fd < 64; ++fd) {
        char target[64] = {};
        const std::string link = folder + "/" + std::to_string(fd);
        if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::string(target).rfind("socket:", 0) == 0)
            return true;
    }
    return false;
}

// A server that accepts the connection and then never answers (frozen, or
// on a link gone dead) holds the look-up of the window back for ever: a
// screensaver daemon's SIGTERM, and Ctrl+C, must still end the program.
TEST(SaverDesktop, SignalsEndTheProgramWhileAFrozenServerHoldsTheWindowBack) {
    if (!onPath("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    for (const int sig : {SIGINT, SIGTERM}) {
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{"--root"}, std::vector<std::string>{"-window-id", "0x600008"}}) {
            SCOPED_TRACE(std::string(strsignal(sig)) + " " + options[0]);
            XServer server;
            server.signal(SIGSTOP);
            EnvChanges env = cleanEnvironment();
            env["DISPLAY"] = server.name();
            std::vector<std::string> line{programs[0].path};
            line.insert(line.end(), options.begin(), options.end());
            Child child(programs[0].path, line, env);
            EXPECT_TRUE(pollUntil([&] { return holdsSocket(child.pid()) || !child.running(); }, startTimeout))
                << describeState(child);
            child.signal(sig);
            const auto ending = child.waitFor(endTimeout);
            server.signal(SIGCONT);
            ASSERT_TRUE(ending.has_value())
                << "still running " << endTimeout.count() << " s after the signal; " << describeState(child);
            EXPECT_EQ(*ending, exitedWith(0)) << describeState(child);
        }
    }
}

TEST(SaverDesktop, HelpShowsTheUsage) {
    Child child(programs[0].path, {programs[0].path, "--help"}, cleanEnvironment());
    EXPECT_EQ(child.waitFor(endTimeout), exitedWith(0)) << child.stderrText();
    EXPECT_EQ(child.stdoutText().rfind(usageFirstLine, 0), 0u) << child.stdoutText();
    EXPECT_EQ(child.stderrText(), "");
}

// A usage that cannot be written is a failed write: status 1 and the cause
// on standard error, into a full device as into a closed standard output.
TEST(SaverDesktop, HelpThatCannotBeWrittenFails) {
    for (const std::string redirection : {">/dev/full", ">&-"}) {
        SCOPED_TRACE(redirection);
        Child child("sh", {"sh", "-c", "exec \"$0\" --help " + redirection, programs[0].path}, cleanEnvironment());
        EXPECT_EQ(child.waitFor(endTimeout), exitedWith(1)) << child.stderrText();
        EXPECT_EQ(child.stderrText(),
                  std::string("fountain_a: cannot write the usage to standard output: ") +
                      (redirection == ">&-" ? "Bad file descriptor" : "No space left on device") + "\n");
    }
}

// --- xscreensaver ------------------------------------------------------------

// xscreensaver runs no display mode as root, neither its daemon nor the
// preview of its settings dialog, so as root both run as an unprivileged
// user (65534), with a home of its own in the scratch folder: ~/.xscreensaver
// with the one display mode, the fountain, and a copy of the program that
// user can reach wherever the build is.
class XscreensaverUser : public SaverCase {
protected:
    // Skips unless xscreensaver's `tools`, Xvfb and (as root) setpriv are
    // there; makes the home and starts the server.
    void setUpUser(const std::vector<std::string>& tools) {
        for (const std::string& tool : tools) {
            if (!onPath(tool)) {
                GTEST_SKIP() << tool << " is not installed (Debian package xscreensaver)";
            }
        }
        if (geteuid() == 0 && !onPath("setpriv"))
            GTEST_SKIP() << "running as root, and setpriv (util-linux) is missing to run xscreensaver as another user";
        if (!startServer())
            GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
        home = folder.path() + "/home";
        ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
        if (geteuid() == 0) {
            ASSERT_EQ(chown(folder.path().c_str(), 65534, 65534), 0);
            ASSERT_EQ(chown(home.c_str(), 65534, 65534), 0);
            asUser = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        }
        env = environment();
        env["HOME"] = home;
    }
    // Writes the file `name` of the home, the user's own; its path.
    std::string writeHome(const std::string& name, const std::string& text, mode_t mode = 0644) {
        const std::string path = home + "/" + name;
        std::ofstream(path) << text;
        EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
        if (geteuid() == 0) {
            EXPECT_EQ(chown(path.c_str(), 65534, 65534), 0) << path;
        }
        return path;
    }
    // Copies `program` into the home; the copy's path.
    std::string copyIntoHome(const Program& program) {
        const std::string copy = home + "/" + program.name;
        EXPECT_TRUE(copyProgram(program.path, copy)) << copy;
        return copy;
    }
    // Writes ~/.xscreensaver: one display mode, the hack `hackLine` (its
    // command line), selected, never locking, fading or blanking by itself.
    void writeSettings(const std::string& hackLine) {
        writeHome(".xscreensaver",
                  "mode: one\n"
                  "selected: 0\n"
                  "lock: False\n"
                  "splash: False\n"
                  "fade: False\n"
                  "unfade: False\n"
                  "timeout: 1:00:00\n"
                  "programs: " +
                      hackLine + " \\n\n");
    }
    // `words` run as the user.
    std::vector<std::string> command(std::vector<std::string> words) {
        std::vector<std::string> line = asUser;
        line.insert(line.end(), words.begin(), words.end());
        return line;
    }

    ScratchFolder folder;
    std::string home;
    std::vector<std::string> asUser;
    EnvChanges env;
};

// The daemon runs the fountain under a small shell that hands the daemon's
// SIGTERM on and writes the fountain's exit status and its window into the
// home.
class Xscreensaver : public XscreensaverUser, public testing::TestWithParam<Program> {
protected:
    void SetUp() override {
        setUpUser({"xscreensaver", "xscreensaver-command"});
        if (IsSkipped() || HasFatalFailure())
            return;
        const std::string wrapper = writeHome("run-fountain",
                                              "#!/bin/sh\n"
                                              "echo \"$XSCREENSAVER_WINDOW\" > \"$HOME/window\"\n"
                                              "\"$@\" &\n"
                                              "child=$!\n"
                                              "trap 'kill -TERM $child' TERM\n"
                                              "wait $child\n"
                                              "status=$?\n"
                                              "while kill -0 $child 2>/dev/null; do wait $child; status=$?; done\n"
                                              "echo $status > \"$HOME/status\"\n",
                                              0755);
        writeSettings(wrapper + " " + copyIntoHome(GetParam()) + " --root");
    }
    // Runs xscreensaver-command with `option`; whether it said it was done.
    bool tellDaemon(const std::string& option) {
        const std::vector<std::string> line = command({"xscreensaver-command", option});
        Child teller(line[0], line, env);
        return teller.waitFor(changeTimeout) == exitedWith(0);
    }
    std::string readHome(const std::string& name) {
        std::ifstream in(home + "/" + name);
        std::string text;
        std::getline(in, text);
        return text;
    }
};

TEST_P(Xscreensaver, StartsTheFountainInItsWindowAndEndsItCleanly) {
    const std::vector<std::string> line = command({"xscreensaver", "--no-splash", "--verbose"});
    Child daemon(line[0], line, env);
    // The daemon answers once it is up.
    ASSERT_TRUE(pollUntil([&] { return !daemon.running() || tellDaemon("-version"); }, startTimeout))
        << describeState(daemon);
    ASSERT_TRUE(tellDaemon("-activate")) << describeState(daemon);
    ASSERT_TRUE(pollUntil([&] { return !readHome("window").empty(); }, startTimeout)) << describeState(daemon);
    const std::optional<unsigned long> window = std::stoul(readHome("window"), nullptr, 0);
    // The daemon's window covers the screen.
    EXPECT_EQ(waitForFountain(static_cast<Window>(*window), 1280, 1024, GetParam().engine, 500), "")
        << describeState(daemon);
    ASSERT_TRUE(tellDaemon("-deactivate")) << describeState(daemon);
    EXPECT_TRUE(pollUntil([&] { return !readHome("status").empty(); }, endTimeout)) << describeState(daemon);
    EXPECT_EQ(readHome("status"), "0") << describeState(daemon);
    daemon.signal(SIGTERM);
    daemon.waitFor(endTimeout);
}

INSTANTIATE_TEST_SUITE_P(Programs, Xscreensaver, testing::ValuesIn(programs), programNameOf);

// A process and its command line, as /proc has them.
struct Process {
    pid_t pid = 0;
    std::vector<std::string> args;
};

// The words of a /proc file that holds them each ended by a NUL.
std::vector<std::string> wordsOf(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> words;
    for (std::string word; std::getline(in, word, '\0');)
        words.push_back(word);
    return words;
}

// The running processes that `wanted` accepts; a process that has ended has
// no command line left and is none of them.
template <typename Wanted>
std::vector<Process> processesWhere(Wanted wanted) {
    std::vector<Process> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return found;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        Process process{static_cast<pid_t>(pid), wordsOf(std::string("/proc/") + entry->d_name + "/cmdline")};
        if (!process.args.empty() && wanted(process))
            found.push_back(process);
    }
    closedir(proc);
    return found;
}

// The running processes whose program (the command line's first word) is
// `path`.
std::vector<Process> processesOf(const std::string& path) {
    return processesWhere([&](const Process& p) { return p.args[0] == path; });
}

// The running processes whose HOME is `home`: whatever a program run with
// that home started, and their children.
std::vector<Process> processesWithHome(const std::string& home) {
    const std::string entry = "HOME=" + home;
    return processesWhere([&](const Process& p) {
        const std::vector<std::string> environment = wordsOf("/proc/" + std::to_string(p.pid) + "/environ");
        return std::find(environment.begin(), environment.end(), entry) != environment.end();
    });
}

// The window that `args` give after --window-id, as the command line has it
// (0x hex); 0 when they give none.
Window windowIdOf(const std::vector<std::string>& args) {
    const auto option = std::find(args.begin(), args.end(), "--window-id");
    if (option == args.end() || option + 1 == args.end())
        return 0;
    return static_cast<Window>(std::strtoul(option[1].c_str(), nullptr, 0));
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

// The preview's lines in the dialog's stderr, which the preview writes to
// as well: its own messages, which name the program first, and a
// sanitizer's report on it. The dialog's own lines (its --debug log, and
// GLib's and GTK's messages, some of several lines, as GTK's warning of
// missing pixbuf loaders on a minimal system) are not the preview's.
std::string previewMessages(const std::string& stderrText, const std::string& program) {
    std::istringstream lines(stderrText);
    std::string said;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(program + ":", 0) == 0 || line.rfind("==", 0) == 0 ||
            line.find("Sanitizer") != std::string::npos || line.find("runtime error:") != std::string::npos)
            said += line + "\n";
    return said;
}

// The settings dialog, xscreensaver-settings, with the fountain selected:
// its preview pane runs the hack's command line with --window-id appended.
// It needs no daemon and no D-Bus session. Its descriptions of the hacks
// come from /usr/share/xscreensaver/config alone, so the build's are put
// there only in a private mount namespace, which takes root.
class SettingsCase : public XscreensaverUser {
protected:
    void setUpSettings() {
        setUpUser({"xscreensaver-settings"});
        if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure())
            return;
        // A dialog that ends without stopping its preview leaves the preview
        // to this process, which then learns how it ended.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        // GApplication keeps to one dialog a session bus: on the bus of
        // whoever runs the tests, this one would hand over to theirs and end.
        env["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
    }
    void tearDownSettings() {
        prctl(PR_SET_CHILD_SUBREAPER, 0);
        // Nothing of the test outlives it.
        if (!home.empty())
            for (const Process& process : processesWithHome(home))
                kill(process.pid, SIGKILL);
    }
    // Why the build's descriptions cannot be put where the dialog reads
    // them; "" when they can.
    static std::string descriptionsUnavailable() {
        if (descriptions.empty())
            return "a sanitized build makes no xscreensaver descriptions (the plain build's tests read them)";
        if (geteuid() != 0)
            return "only root can put the build's description where xscreensaver-settings reads it "
                   "(/usr/share/xscreensaver/config, in a private mount namespace)";
        if (!onPath("unshare"))
            return "unshare (util-linux) is missing to give the dialog a private mount namespace";
        Child probe("unshare", {"unshare", "--mount", "--propagation", "private", "true"}, cleanEnvironment());
        if (probe.waitFor(endTimeout) != exitedWith(0))
            return "this machine gives no private mount namespace (unshare --mount): " + probe.stderrText();
        return "";
    }
    // Starts the dialog with the hack selected: the copy of `program` in the
    // home, with `options`; with `description`, the build's description of
    // `program` is the one the dialog reads.
    void startSettings(const Program& program, const std::string& options, bool description) {
        hack = copyIntoHome(program);
        programName = program.name;
        writeSettings(hack + " " + options);
        std::vector<std::string> line = command({"xscreensaver-settings", "--debug"});
        if (description) {
            const std::string config = folder.path() + "/config";
            ASSERT_EQ(mkdir(config.c_str(), 0755), 0);
            const std::string name = std::string("/") + program.name + ".xml";
            std::ifstream from(descriptions + name);
            ASSERT_TRUE(from.is_open()) << descriptions << name;
            std::ofstream(config + name) << from.rdbuf();
            const std::string bind = "mount --bind \"$0\" /usr/share/xscreensaver/config && exec \"$@\"";
            line.insert(line.begin(), {"unshare", "--mount", "--propagation", "private", "sh", "-c", bind, config});
        }
        settings.emplace(line[0], line, env);
    }
    // Waits until the preview (the hack's process, the one that runs now:
    // a new choice in the list restarts it) shows the fountain in the window
    // its --window-id names, at that window's size, or the dialog ends; the
    // last complaint, or "".
    std::string waitForPreview(Engine engine) {
        std::string complaint = "no process of " + hack + " came";
        pollUntil(
            [&] {
                const std::vector<Process> running = processesOf(hack);
                if (running.size() != 1) {
                    if (!running.empty())
                        complaint = std::to_string(running.size()) + " processes of " + hack + " run";
                    return !settings->running();
                }
                preview = running[0];
                const Window window = windowIdOf(preview.args);
                if (window == 0) {
                    complaint = "the hack runs as \"" + joined(preview.args) + "\", with no --window-id";
                    return true;
                }
                const WindowFacts facts = client->facts(window);
                const std::optional<Picture> picture = client->pictureOf(window, facts.width, facts.height);
                const std::string size = std::to_string(facts.width) + "x" + std::to_string(facts.height);
                complaint = !picture ? "the preview's window cannot be read"
                                     : fountainMismatches(*picture, facts.width, facts.height, engine, 100);
                if (!complaint.empty())
                    complaint = "the " + size + " preview: " + complaint;
                return complaint.empty() || !settings->running();
            },
            startTimeout);
        return complaint;
    }
    // Expects the preview gone, having said nothing, and no process that
    // the dialog started left.
    void expectPreviewGone() {
        std::vector<Process> left;
        EXPECT_TRUE(pollUntil([&] { return (left = processesWithHome(home)).empty(); }, endTimeout))
            << joined(left.front().args) << " still runs";
        EXPECT_EQ(previewMessages(settings->stderrText(), programName), "") << settings->stderrText();
    }

    std::string hack;  // the program of the hack, the copy in the home
    std::string programName;
    std::optional<Child> settings;
    Process preview;
};

// How the dialog ends: closed by its user (the window manager's close
// request), or killed, when the preview, its window gone, ends by itself.
enum class DialogEnd { closed, killed };

VariantText textOf(DialogEnd end) {
    return end == DialogEnd::closed ? VariantText{" with the dialog closed", "_DialogClosed"}
                                    : VariantText{" with the dialog killed", "_DialogKilled"};
}

// Two programs, one of each engine, are enough for the dialog; each ends
// the dialog its own way.
std::vector<ProgramCase<DialogEnd>> previewCases() {
    std::vector<ProgramCase<DialogEnd>> cases;
    for (const Program& program : programs) {
        if (std::string(program.name) == "fountain_a")
            cases.push_back({program, DialogEnd::closed});
        if (std::string(program.name) == "fountain_plot")
            cases.push_back({program, DialogEnd::killed});
    }
    return cases;
}

class XscreensaverSettings : public SettingsCase, public testing::TestWithParam<ProgramCase<DialogEnd>> {
protected:
    void SetUp() override { setUpSettings(); }
    void TearDown() override { tearDownSettings(); }
};

// The preview pane shows the fountain at the pane's size (a 725x407 pane
// shows the picture halved). Closed, the dialog stops the preview, which
// ends saying nothing; killed, it takes the pane's window along, and the
// preview ends by itself with status 0. Nothing the dialog started is left.
TEST_P(XscreensaverSettings, PreviewShowsTheFountainAndEndsWithTheDialog) {
    const ProgramCase<DialogEnd>& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startSettings(c.program, "--root", false));
    ASSERT_EQ(waitForPreview(c.program.engine), "") << describeState(*settings);
    // The hack's own command line, the window appended.
    const Window window = windowIdOf(preview.args);
    EXPECT_EQ(preview.args, (std::vector<std::string>{hack, "--root", "--window-id", preview.args.back()}));
    if (c.variant == DialogEnd::closed) {
        client->requestClose(client->topLevelOf(window));
        EXPECT_EQ(settings->waitFor(endTimeout), exitedWith(0)) << describeState(*settings);
    } else {
        settings->signal(SIGKILL);
        ASSERT_TRUE(settings->waitFor(endTimeout).has_value());
        // The preview is this process's now.
        int status = 0;
        EXPECT_TRUE(pollUntil([&] { return waitpid(preview.pid, &status, WNOHANG) == preview.pid; }, endTimeout))
            << joined(preview.args) << " did not end when its window went";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << joined(preview.args) << " ended with wait status " << status;
    }
    expectPreviewGone();
}

INSTANTIATE_TEST_SUITE_P(Programs, XscreensaverSettings, testing::ValuesIn(previewCases()), programCaseName<DialogEnd>);

class XscreensaverDescription : public SettingsCase, public testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = descriptionsUnavailable(); !why.empty())
            GTEST_SKIP() << why;
        setUpSettings();
    }
    void TearDown() override { tearDownSettings(); }
};

// The description offers the frame rate as a slider whose default, 60 a
// second, the dialog leaves out of the command line: a hack that spells the
// default out previews without it. The dialog reads the description without
// a warning (an option that the description lacks gets one, "no match for
// --max-fps 60").
TEST_F(XscreensaverDescription, LeavesTheFrameRateAtItsDefaultOutOfThePreview) {
    const Program& program = programs[0];
    ASSERT_NO_FATAL_FAILURE(startSettings(program, "--root --max-fps 60", true));
    ASSERT_EQ(waitForPreview(program.engine), "") << describeState(*settings);
    EXPECT_EQ(preview.args, (std::vector<std::string>{hack, "--root", "--window-id", preview.args.back()}));
    client->requestClose(client->topLevelOf(windowIdOf(preview.args)));
    EXPECT_EQ(settings->waitFor(endTimeout), exitedWith(0)) << describeState(*settings);
    expectPreviewGone();
    std::istringstream lines(settings->stderrText());
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.find("WARNING"), std::string::npos) << line;
}

}  // namespace
}  // namespace e2e
