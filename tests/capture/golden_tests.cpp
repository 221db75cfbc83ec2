// Each program's recorded frames: the runs of golden_frames.txt through
// fountain-capture, every recorded hash compared. Built twice: with
// GOLDEN_LONG_RUNS 0 for the runs of a few seconds, with 1 for the long ones.
#include "tool_process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One run of the data file: the command and the hashes it must print at some
// of its frames.
struct GoldenRun {
    std::string name;
    std::vector<std::string> arguments;
    long long frames = 60;
    std::map<long long, std::string> hashes;
};

std::vector<GoldenRun> loadGoldenRuns(bool longRuns) {
    std::vector<GoldenRun> runs;
    std::ifstream file(GOLDEN_FRAMES);
    std::string line;
    bool taking = false;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string kind;
        if (!(words >> kind) || kind[0] == '#') {
            continue;
        }
        if (kind == "run" || kind == "long-run") {
            taking = (kind == "long-run") == longRuns;
            if (!taking) {
                continue;
            }
            GoldenRun run;
            words >> run.name;
            for (std::string a; words >> a;) {
                run.arguments.push_back(a);
            }
            for (std::size_t i = 0; i + 1 < run.arguments.size(); ++i) {
                if (run.arguments[i] == "--frames") {
                    run.frames = std::stoll(run.arguments[i + 1]);
                }
            }
            runs.push_back(run);
        } else if (kind == "frame" && taking) {
            long long frame = 0;
            std::string hash;
            words >> frame >> hash;
            runs.back().hashes[frame] = hash;
        }
    }
    return runs;
}

// Names the run in test listings and failures.
void PrintTo(const GoldenRun& run, std::ostream* out) { *out << run.name; }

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

INSTANTIATE_TEST_SUITE_P(Recorded, GoldenFrames, ::testing::ValuesIn(loadGoldenRuns(GOLDEN_LONG_RUNS != 0)),
                         [](const ::testing::TestParamInfo<GoldenRun>& info) { return info.param.name; });

}  // namespace
