// The scripted run: which frame reads which time, where the ending key is
// queued, and that a run leaves no script behind however it ends.
#include "core_fixture.h"
#include "scripted_run.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ScriptedRun = FreshPlatform;

double hundredPlus(long long frame) { return 100.0 + static_cast<double>(frame); }

// What the stand-in program read: every clock reading in order.
std::vector<double> readings;
bool throwAtThirdFrame = false;

// A program that reads the clock once at start-up and twice in every frame,
// and ends at the top of the frame that finds a key.
void standIn() {
    readings.push_back(secondsNow());
    for (long long frame = 1;; ++frame) {
        if (!pollKey().empty()) {
            endProgram(7);
        }
        if (throwAtThirdFrame && frame == 3) {
            throw std::runtime_error("lost");
        }
        readings.push_back(secondsNow());
        readings.push_back(secondsNow());
    }
}

// Frames the caller runs itself: each poll begins the next frame, and the
// key comes at poll `frames` only.
TEST_F(ScriptedRun, EachPollBeginsTheNextFrame) {
    memory::scriptRun(hundredPlus, 2);
    EXPECT_EQ(secondsNow(), 100.0);
    EXPECT_EQ(secondsNow(), 100.0);
    EXPECT_EQ(pollKey(), "");
    EXPECT_EQ(secondsNow(), 101.0);
    EXPECT_EQ(pollKey(), "");
    EXPECT_NE(pollKey(), "") << "poll 2 ends the run after two whole frames";
    EXPECT_EQ(memory::scriptedReads(), 3);
    EXPECT_EQ(memory::scriptedPolls(), 3);

    memory::scriptRun(hundredPlus, memory::endlessRun);
    for (int k = 0; k < 1000; ++k) {
        ASSERT_EQ(pollKey(), "") << k;
    }
    EXPECT_EQ(secondsNow(), 1100.0);
    EXPECT_EQ(memory::scriptedReads(), 1);
}

TEST_F(ScriptedRun, RunEndsAtItsPollAndLeavesNoScript) {
    struct Case {
        const char* what;
        long long frames;
        bool keyPending;     // queued before the run
        long long stopPoll;  // the watch returns false there; -1: never
        long long polls;
        std::vector<double> readings;
    } const cases[] = {
        {"two frames", 2, false, -1, 3, {100.0, 101.0, 101.0, 102.0, 102.0}},
        {"no frames", 0, false, -1, 1, {100.0}},
        {"a key pending from before", 5, true, -1, 1, {100.0}},
        {"the watch stops it after frame 1", 5, false, 1, 2, {100.0, 101.0, 101.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        memory::reset();
        readings.clear();
        if (c.keyPending) {
            memory::queueKey("q");
        }
        std::vector<long long> watched;
        const memory::RunOutcome outcome =
            memory::runScripted(standIn, hundredPlus, c.frames, [&](long long poll, const PackedColor*) {
                watched.push_back(poll);
                return poll != c.stopPoll;
            });
        EXPECT_EQ(outcome.status, 7);
        EXPECT_EQ(outcome.polls, c.polls);
        EXPECT_EQ(outcome.clockReads, static_cast<long long>(c.readings.size()));
        EXPECT_EQ(readings, c.readings);
        EXPECT_EQ(secondsNow(), 0.0) << "the clock is no longer scripted";
        EXPECT_EQ(pollKey(), "") << "no key queued after the run";
        EXPECT_EQ(static_cast<long long>(watched.size()), c.polls) << "the watch is gone";
    }
}

TEST_F(ScriptedRun, AFailureOtherThanTheEndPassesThroughAndEndsTheScript) {
    readings.clear();
    throwAtThirdFrame = true;
    long long watched = 0;
    EXPECT_THROW(memory::runScripted(standIn, hundredPlus, 10,
                                     [&](long long, const PackedColor*) {
                                         ++watched;
                                         return true;
                                     }),
                 std::runtime_error);
    throwAtThirdFrame = false;
    EXPECT_EQ(watched, 3);
    EXPECT_EQ(secondsNow(), 0.0);
    pollKey();
    EXPECT_EQ(watched, 3);
}

}  // namespace
