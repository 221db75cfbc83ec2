// Each program's recorded frames: the runs of golden_frames.txt through
// fountain-capture, every recorded hash compared. Built twice: with
// GOLDEN_LONG_RUNS 0 for the runs of a few seconds, with 1 for the long ones.
#include "golden_runs.h"
#include "tool_process.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using golden::GoldenRun;
using golden::loadGoldenRuns;

class GoldenFrames : public ::testing::TestWithParam<GoldenRun> {};

TEST_P(GoldenFrames, MatchTheRecording) {
    const GoldenRun& golden = GetParam();
    ASSERT_FALSE(golden.hashes.empty());
    std::vector<std::string> arguments = golden.arguments;
    arguments.push_back("--hash");
    const ToolRun run = runTool(CAPTURE_TOOL, arguments);
    ASSERT_EQ(run.status, 0) << run.err;

    // Exactly one line per frame, in order; then the recorded ones compared.
    std::vector<std::string> printed;
    std::istringstream lines(run.out);
    long long frame = 0;
    std::string hash;
    while (lines >> frame >> hash) {
        ASSERT_EQ(frame, static_cast<long long>(printed.size()) + 1);
        printed.push_back(hash);
    }
    ASSERT_EQ(static_cast<long long>(printed.size()), golden.frames);
    for (const auto& [k, expected] : golden.hashes) {
        ASSERT_LE(k, golden.frames);
        EXPECT_EQ(printed[k - 1], expected) << "frame " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Recorded, GoldenFrames,
                         ::testing::ValuesIn(loadGoldenRuns(GOLDEN_FRAMES, GOLDEN_LONG_RUNS != 0)),
                         [](const ::testing::TestParamInfo<GoldenRun>& info) { return info.param.name; });

}  // namespace
