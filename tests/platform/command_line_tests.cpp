// The programs' command line: what each spelling names, what is refused and
// why, the window ids taken in decimal and hexadecimal, and the rates.
// (What a refused line does to a running program, the end-to-end suite
// sees.)
#include "command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using display::CommandLine;
using display::DrawingTarget;
using Kind = display::DrawingTarget::Kind;

struct LineCase {
    const char* name;
    std::vector<std::string> arguments;
    Kind kind;
    unsigned long windowId;
    const char* fault;  // a part of the fault's text; null: accepted
    int maxFps = 0;
    bool reportFps = false;
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

const LineCase lineCases[] = {
    {"Nothing", {}, Kind::ownWindow, 0, nullptr},
    {"Root", {"--root"}, Kind::root, 0, nullptr},
    {"RootOneDash", {"-root"}, Kind::root, 0, nullptr},
    {"WindowIdHex", {"--window-id", "0x600008"}, Kind::givenId, 0x600008, nullptr},
    {"WindowIdHexUpperCase", {"-window-id", "0X60000A"}, Kind::givenId, 0x60000A, nullptr},
    {"WindowIdDecimal", {"-window-id", "6291464"}, Kind::givenId, 6291464, nullptr},
    {"WindowIdLeadingZeroIsDecimal", {"--window-id", "010"}, Kind::givenId, 10, nullptr},
    {"UnknownOption", {"--delay"}, Kind::ownWindow, 0, "unknown argument \"--delay\""},
    {"StrayWord", {"fountain"}, Kind::ownWindow, 0, "unknown argument \"fountain\""},
    {"UnknownAfterRoot", {"--root", "-delay", "5"}, Kind::ownWindow, 0, "unknown argument \"-delay\""},
    {"WindowIdMissing", {"--window-id"}, Kind::ownWindow, 0, "--window-id needs a window id"},
    {"WindowIdNotANumber", {"-window-id", "window"}, Kind::ownWindow, 0, "-window-id \"window\": not a window id"},
    {"RootTwice", {"--root", "-root"}, Kind::ownWindow, 0, "--root and -root both name a window"},
    // The window's id wins over --root, in either order (xscreensaver's
    // preview appends --window-id to the hack's own --root).
    {"RootThenWindowId", {"--root", "--window-id", "0x400E22"}, Kind::givenId, 0x400E22, nullptr},
    {"WindowIdThenRoot", {"-window-id", "5", "-root"}, Kind::givenId, 5, nullptr},
    {"WindowIdTwice",
     {"--window-id", "5", "--window-id", "6"},
     Kind::ownWindow,
     0,
     "--window-id and --window-id both name"},
    {"EqualsSpelling", {"--window-id=5"}, Kind::ownWindow, 0, "unknown argument \"--window-id=5\""},
    {"Fps", {"--fps"}, Kind::ownWindow, 0, nullptr, 0, true},
    {"FpsOneDashWithRoot", {"-fps", "-root"}, Kind::root, 0, nullptr, 0, true},
    {"MaxFps", {"--max-fps", "30"}, Kind::ownWindow, 0, nullptr, 30},
    {"MaxFpsHighest", {"-max-fps", "1000", "--fps"}, Kind::ownWindow, 0, nullptr, 1000, true},
    // A daemon may append its own rate: the last one holds.
    {"MaxFpsLastHolds", {"--max-fps", "5", "--window-id", "7", "--max-fps", "1"}, Kind::givenId, 7, nullptr, 1},
    {"MaxFpsMissing", {"--fps", "--max-fps"}, Kind::ownWindow, 0, "--max-fps needs a frame rate"},
    {"MaxFpsZero", {"--max-fps", "0"}, Kind::ownWindow, 0, "--max-fps \"0\": not a frame rate"},
    {"MaxFpsTooHigh",
     {"--max-fps", "1001"},
     Kind::ownWindow,
     0,
     "not a frame rate (a whole number of frames a second from 1 to 1000)"},
    {"MaxFpsFraction", {"--max-fps", "12.5"}, Kind::ownWindow, 0, "not a frame rate"},
    {"MaxFpsSigned", {"--max-fps", "+5"}, Kind::ownWindow, 0, "not a frame rate"},
    {"MaxFpsHuge", {"--max-fps", "99999999999999999999"}, Kind::ownWindow, 0, "not a frame rate"},
    {"MaxFpsOption", {"--max-fps", "--root"}, Kind::ownWindow, 0, "--max-fps \"--root\": not a frame rate"},
    // A refused line keeps nothing of what it asked for.
    {"FaultDropsTheRate", {"--max-fps", "30", "--fps", "--bogus"}, Kind::ownWindow, 0, "unknown argument"},
};

class CommandLineCase : public testing::TestWithParam<LineCase> {};

TEST_P(CommandLineCase, NamesTheTargetOrTheFault) {
    const LineCase& c = GetParam();
    const CommandLine line = display::readCommandLine(c.arguments);
    EXPECT_EQ(line.target.kind, c.kind);
    EXPECT_EQ(line.target.windowId, c.windowId);
    EXPECT_EQ(line.maxFps, c.maxFps);
    EXPECT_EQ(line.reportFps, c.reportFps);
    if (c.fault == nullptr) {
        EXPECT_EQ(line.fault, "");
    } else {
        EXPECT_NE(line.fault.find(c.fault), std::string::npos) << line.fault;
    }
    EXPECT_FALSE(line.help);
}

INSTANTIATE_TEST_SUITE_P(Lines, CommandLineCase, testing::ValuesIn(lineCases),
                         [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST(CommandLine, HelpAsksForTheUsage) {
    EXPECT_TRUE(display::readCommandLine({"--help"}).help);
    EXPECT_TRUE(display::readCommandLine({"-h"}).help);
    // A fault is a fault even beside a request for help.
    const CommandLine refused = display::readCommandLine({"--help", "--bogus"});
    EXPECT_FALSE(refused.help);
    EXPECT_NE(refused.fault, "");
}

TEST(CommandLine, UsageNamesTheProgramAndEveryOption) {
    const std::string usage = display::usageOf("fountain_c");
    EXPECT_EQ(usage.rfind("usage: fountain_c [--root | --window-id ID] [--max-fps N] [--fps]\n", 0), 0u) << usage;
    for (const char* word : {"XSCREENSAVER_WINDOW", "-root", "-window-id", "0x", "-max-fps", "-fps", "1 to 1000",
                             "\"300 frames in 5.0 seconds = 60.0 FPS\""}) {
        EXPECT_NE(usage.find(word), std::string::npos) << word;
    }
}

struct IdCase {
    const char* text;
    std::optional<unsigned long> id;
};

TEST(WindowId, TakesDecimalAndHexadecimalIdsOfAWindowInFull) {
    const IdCase cases[] = {
        {"1", 1},
        {"0x1", 1},
        {"0x1FFFFFFF", 0x1FFFFFFFul},
        {"536870911", 0x1FFFFFFFul},
        {"0xabcDEF", 0xABCDEFul},
        {"", std::nullopt},
        {"0", std::nullopt},  // None, no window
        {"0x0", std::nullopt},
        {"0x", std::nullopt},
        {"x10", std::nullopt},
        {"-5", std::nullopt},
        {"+5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"12junk", std::nullopt},
        {"0x12g", std::nullopt},
        {"1e5", std::nullopt},
        {"abc", std::nullopt},          // hexadecimal digits need 0x
        {"0x20000000", std::nullopt},   // a top bit that X ids never have
        {"536870912", std::nullopt},    // the same in decimal
        {"0x100000000", std::nullopt},  // beyond 32 bits
        {"99999999999999999999", std::nullopt},
        {"0x00000000000000001", std::nullopt},  // more digits than any id needs
    };
    for (const IdCase& c : cases) {
        EXPECT_EQ(display::windowIdOf(c.text), c.id) << '"' << c.text << '"';
    }
}

}  // namespace
