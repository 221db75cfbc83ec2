// fountain-capture as a user runs it: bad command lines, the hash lines, and
// the PNG against the hashed picture.
#include "frame_hash.h"
#include "pages.h"
#include "png_reader.h"
#include "scratch_folder.h"
#include "tool_process.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string tool = CAPTURE_TOOL;

// "k HASH" lines, in order, as the tool prints them with --hash.
std::vector<std::pair<long long, std::string>> hashLines(const std::string& out) {
    std::vector<std::pair<long long, std::string>> lines;
    std::istringstream text(out);
    long long frame = 0;
    std::string hash;
    while (text >> frame >> hash) {
        lines.emplace_back(frame, hash);
    }
    return lines;
}

// Whether the text is exactly N lines "1 HASH" .. "N HASH", each hash 16
// lowercase hex digits.
::testing::AssertionResult wellFormedHashes(const std::string& out, long long frames) {
    std::istringstream text(out);
    std::string line;
    long long expected = 1;
    while (std::getline(text, line)) {
        const std::string prefix = std::to_string(expected) + " ";
        const bool hexDigits = line.size() == prefix.size() + 16 &&
            line.find_first_not_of("0123456789abcdef", prefix.size()) == std::string::npos;
        if (line.rfind(prefix, 0) != 0 || !hexDigits) {
            return ::testing::AssertionFailure() << "line " << expected << " is '" << line << "'";
        }
        ++expected;
    }
    if (expected != frames + 1) {
        return ::testing::AssertionFailure() << (expected - 1) << " lines for " << frames << " frames";
    }
    return ::testing::AssertionSuccess();
}

struct BadCommand {
    const char* what;
    std::vector<std::string> arguments;  // "@" stands for the picture folder
};

TEST(CaptureTool, BadCommandLinesGetUsageStatusTwoAndNoFile) {
    const std::vector<BadCommand> cases = {
        {"no program", {}},
        {"unknown program", {"fountain_d", "--png", "@/out.png"}},
        {"program not first", {"--png", "@/out.png", "fountain_a"}},
        {"missing frame count", {"fountain_a", "--png", "@/out.png", "--frames"}},
        {"negative frame count", {"fountain_b", "--png", "@/out.png", "--frames", "-3"}},
        {"malformed frame count", {"fountain_c", "--png", "@/out.png", "--frames", "3x"}},
        {"infinite start", {"fountain_plot", "--png", "@/out.png", "--start", "inf"}},
        {"not-a-number step", {"fountain_a", "--png", "@/out.png", "--step", "nan"}},
        {"malformed pause", {"fountain_a", "--png", "@/out.png", "--pause", "5"}},
        {"unknown option", {"fountain_a", "--png", "@/out.png", "--fast"}},
        {"PNG in a missing folder", {"fountain_a", "--frames", "3000", "--png", "@/missing/out.png"}},
        {"PNG path is a folder", {"fountain_plot", "--frames", "3000", "--png", "@"}},
        {"negative step", {"fountain_a", "--png", "@/out.png", "--step", "-0.001"}},
        {"overflowing clock", {"fountain_a", "--png", "@/out.png", "--start", "1e308", "--step", "1e308"}},
        {"hashes and PNG both on standard output", {"fountain_a", "--hash", "--png", "-"}},
        {"hashes and PNG both on /dev/stdout", {"fountain_a", "--hash", "--png", "/dev/stdout"}},
    };
    for (const BadCommand& c : cases) {
        SCOPED_TRACE(c.what);
        support::ScratchFolder pictures;
        std::vector<std::string> arguments = c.arguments;
        for (std::string& a : arguments) {
            if (a.rfind('@', 0) == 0) {
                a = pictures.path() + a.substr(1);
            }
        }
        const ToolRun run = runTool(tool, arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("fountain-capture: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("usage: fountain-capture PROGRAM"), std::string::npos) << run.err;
        EXPECT_TRUE(pictures.entries().empty());
    }
}

TEST(CaptureTool, UnknownProgramMessageListsTheFour) {
    const ToolRun run = runTool(tool, {"fountain"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("unknown program 'fountain'"), std::string::npos) << run.err;
    for (const char* name : {"fountain_a", "fountain_b", "fountain_c", "fountain_plot"}) {
        EXPECT_NE(run.err.find(name), std::string::npos) << name;
    }
}

// The PNG holds the picture after the last frame: read back, its pixels hash
// to the last hash printed, and the tool leaves nothing else in the folder.
TEST(CaptureTool, PngIsThePictureOfTheLastFrame) {
    for (const char* program : {"fountain_c", "fountain_plot"}) {
        SCOPED_TRACE(program);
        support::ScratchFolder pictures;
        const std::string path = pictures.path() + "/last.png";
        const ToolRun run = runTool(tool, {program, "--frames", "25", "--step", "0.1", "--hash", "--png", path});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        ASSERT_TRUE(wellFormedHashes(run.out, 25));
        const ReadPicture picture = readPng(path);
        ASSERT_TRUE(picture.ok);
        EXPECT_TRUE(picture.rgb8);
        ASSERT_EQ(picture.width, 640);
        ASSERT_EQ(picture.height, 480);
        EXPECT_EQ(capture::hashText(capture::hashPage(picture.pixels.data())), hashLines(run.out).back().second);
        EXPECT_GT(support::litPixelCount(picture.pixels.data()), 1000) << "a fountain 2.5 s into the run";
        EXPECT_EQ(pictures.entries(), std::vector<std::string>{"last.png"});
    }
}

TEST(CaptureTool, NoFramesPrintNothingAndGiveABlackPicture) {
    support::ScratchFolder pictures;
    const std::string path = pictures.path() + "/none.png";
    const ToolRun run = runTool(tool, {"fountain_a", "--frames", "0", "--hash", "--png", path});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    const ReadPicture picture = readPng(path);
    ASSERT_TRUE(picture.ok);
    EXPECT_EQ(picture.pixels, std::vector<PackedColor>(640 * 480, 0));
}

}  // namespace
