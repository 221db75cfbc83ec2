// The recorded frames of one paged program (the rule it is linked with) at
// every level of the motion pass that this machine runs: each run of
// golden_frames.txt for the program, a few seconds long, run in this process
// as fountain-capture runs it, and every recorded hash compared.
// fountain-capture itself runs the widest level only.
#include "capture_options.h"
#include "capture_run.h"
#include "fast_motion.h"
#include "frame_hash.h"
#include "golden_runs.h"
#include "paged.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#ifndef GOLDEN_PROGRAM
#error "GOLDEN_PROGRAM names the linked program"
#endif

namespace {

using golden::GoldenRun;

std::vector<GoldenRun> runsOfThisProgram() {
    std::vector<GoldenRun> runs;
    for (const GoldenRun& run : golden::loadGoldenRuns(GOLDEN_FRAMES, false)) {
        if (!run.arguments.empty() && run.arguments[0] == GOLDEN_PROGRAM) {
            runs.push_back(run);
        }
    }
    return runs;
}

class GoldenFramesAtLevel : public testing::TestWithParam<std::tuple<GoldenRun, FastMotionLevel>> {
protected:
    // A fresh process for each run, as fountain-capture gives it.
    void SetUp() override { resetFountain(); }
    void TearDown() override { useFastMotionLevel(widestFastMotionLevel()); }
};

TEST_P(GoldenFramesAtLevel, MatchTheRecording) {
    const auto& [golden, level] = GetParam();
    ASSERT_FALSE(golden.hashes.empty());
    ASSERT_EQ(useFastMotionLevel(level), level);
    std::vector<const char*> argv{"fountain-capture"};
    for (const std::string& a : golden.arguments) {
        argv.push_back(a.c_str());
    }
    const capture::ParseResult parsed = capture::parseArguments(static_cast<int>(argv.size()), argv.data());
    ASSERT_EQ(parsed.error, "");

    std::vector<std::string> printed;
    const capture::RunResult run = capture::runCapture(parsed.options, [&](long long, const PackedColor* page) {
        printed.push_back(capture::hashText(capture::hashPage(page)));
        return true;
    });
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(static_cast<long long>(printed.size()), golden.frames);
    for (const auto& [k, expected] : golden.hashes) {
        ASSERT_LE(k, golden.frames);
        EXPECT_EQ(printed[static_cast<std::size_t>(k - 1)], expected) << "frame " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Recorded, GoldenFramesAtLevel,
                         testing::Combine(testing::ValuesIn(runsOfThisProgram()),
                                          testing::ValuesIn(fastMotionLevelsOfThisMachine())),
                         [](const testing::TestParamInfo<GoldenFramesAtLevel::ParamType>& info) {
                             return std::get<0>(info.param).name + "_" + fastMotionLevelName(std::get<1>(info.param));
                         });

}  // namespace
