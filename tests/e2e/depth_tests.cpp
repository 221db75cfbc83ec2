// The programs on X screens of every depth a desktop runs: 16 (five or six
// bits a channel), 24 and 30 (ten bits a channel) show the fountain in the
// program's colours, to the screen's precision, as read back from the
// server; a screen of depth 8 (256 colours) is refused with a message that
// says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// After gtest: Xlib's macros (None, Bool, Status) would clash with it.
#include "child.h"
#include "e2e_programs.h"
#include "x_display.h"

namespace e2e {
namespace {

using namespace support;

constexpr auto windowTimeout = 20s;
constexpr auto pictureTimeout = 5s;

// The window's 640x480 pixels as the server holds them, with its channels.
struct ScreenPicture {
    std::vector<std::uint32_t> pixels;
    Channel red{0}, green{0}, blue{0};
    explicit ScreenPicture(Picture picture)
        : pixels(std::move(picture.pixels)), red{picture.redMask}, green{picture.greenMask}, blue{picture.blueMask} {}
    int lit() const {
        int count = 0;
        for (unsigned long p : pixels)
            count += (p & (red.mask | green.mask | blue.mask)) != 0;
        return count;
    }
};

// Whether the screen pixel shows a colour the program can draw.
bool showsProgramColour(const ScreenPicture& picture, unsigned long pixel, const std::vector<std::uint32_t>& colours) {
    for (std::uint32_t c : colours) {
        if (picture.red.matches(pixel, static_cast<int>(c >> 16 & 0xFF)) &&
            picture.green.matches(pixel, static_cast<int>(c >> 8 & 0xFF)) &&
            picture.blue.matches(pixel, static_cast<int>(c & 0xFF)))
            return true;
    }
    return false;
}

// The program's colours, listed once per engine.
const std::vector<std::uint32_t>& coloursOf(Engine engine) {
    static std::vector<std::uint32_t> lists[2];
    std::vector<std::uint32_t>& list = lists[engine == Engine::paged ? 0 : 1];
    if (list.empty()) {
        const Palette& palette = paletteOf(engine);
        for (std::uint32_t c = 1; c <= 0xFFFFFFu; ++c)
            if (palette.holds(c))
                list.push_back(c);
    }
    return list;
}

struct DepthCase {
    Program program;
    int depth;
};

void PrintTo(const DepthCase& c, std::ostream* out) { *out << c.program.name << " at depth " << c.depth; }

std::string depthCaseName(const testing::TestParamInfo<DepthCase>& info) {
    return std::string(info.param.program.name) + "_Depth" + std::to_string(info.param.depth);
}

class DepthTest : public testing::TestWithParam<DepthCase> {
protected:
    void SetUp() override {
        if (!onPath("Xvfb"))
            GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
        server_.emplace(XScreen{1280, 1024, GetParam().depth});
        client_.emplace(server_->name());
        EnvChanges env = cleanEnvironment();
        env["DISPLAY"] = server_->name();
        const std::string path = GetParam().program.path;
        program_.emplace(path, std::vector<std::string>{path}, env);
    }

    std::string state() { return describeState(*program_); }

    std::optional<XServer> server_;
    std::optional<XClient> client_;
    std::optional<Child> program_;
};

// Every lit pixel of the window is one of the program's colours at the
// screen's precision: each channel scaled, none lost or swapped.
TEST_P(DepthTest, ShowsTheFountainInTheProgramsColours) {
    const Window window = client_->waitForWindow(windowTimeout);
    ASSERT_NE(window, 0u) << "no window at depth " << GetParam().depth << "; " << state();
    ASSERT_EQ(client_->screenDepth(), GetParam().depth);
    std::optional<ScreenPicture> picture;
    pollUntil(
        [&] {
            picture.reset();
            if (auto read = client_->picture(window))
                picture.emplace(std::move(*read));
            return picture && picture->lit() >= 1000;
        },
        pictureTimeout);
    ASSERT_TRUE(picture && picture->lit() >= 1000) << "no fountain on the screen of depth " << GetParam().depth;
    const auto& colours = coloursOf(GetParam().program.engine);
    int foreign = 0, checked = 0;
    unsigned long someForeign = 0;
    const unsigned long channels = picture->red.mask | picture->green.mask | picture->blue.mask;
    std::vector<unsigned long> seen;
    for (unsigned long pixel : picture->pixels) {
        pixel &= channels;
        if (pixel == 0 || std::find(seen.begin(), seen.end(), pixel) != seen.end())
            continue;
        seen.push_back(pixel);
        if (++checked > 300)
            break;  // a few hundred distinct colours tell
        if (!showsProgramColour(*picture, pixel, colours)) {
            ++foreign;
            someForeign = pixel;
        }
    }
    EXPECT_EQ(foreign, 0) << foreign << " of " << checked << " distinct colours on the screen of depth "
                          << GetParam().depth << " are not the program's, e.g. 0x" << std::hex << someForeign;
    EXPECT_TRUE(program_->running()) << state();
}

std::vector<DepthCase> depthCases() {
    std::vector<DepthCase> cases;
    for (const Program& program : programs)
        for (int depth : {16, 24, 30})
            cases.push_back({program, depth});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Programs, DepthTest, testing::ValuesIn(depthCases()), depthCaseName);

class PaletteScreenTest : public DepthTest {};

TEST_P(PaletteScreenTest, IsRefusedWithStatusOneAndSaysWhy) {
    const auto ending = program_->waitFor(windowTimeout);
    ASSERT_TRUE(ending.has_value()) << "still running on a screen of depth 8";
    EXPECT_TRUE(ending->exited && ending->status == 1) << state();
    EXPECT_EQ(program_->stderrText(),
              std::string(GetParam().program.name) +
                  ": cannot open a window: the X screen has depth 8 (at most 256 colours); "
                  "the window needs a screen of depth 15, 16, 24 or 30\n");
}

std::vector<DepthCase> paletteCases() {
    std::vector<DepthCase> cases;
    for (const Program& program : programs)
        cases.push_back({program, 8});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Programs, PaletteScreenTest, testing::ValuesIn(paletteCases()), depthCaseName);

}  // namespace
}  // namespace e2e
