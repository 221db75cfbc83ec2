// The scripted run: one script at a time, driven by the in-memory platform's
// clock and poll observer.
#include "scripted_run.h"

#include "memory_platform.h"

#include <utility>

namespace {

struct Script {
    memory::FrameClock clock;
    memory::PollWatch watch;
    long long frames = memory::endlessRun;
    long long frame = 0;  // the frame under way: 0 until the first poll
    long long reads = 0;
    long long polls = 0;
};

Script& script() {
    static Script* const theScript = new Script();
    return *theScript;
}

double scriptedReading() {
    Script& s = script();
    ++s.reads;
    return s.clock(s.frame);
}

// Polls count from the script's start, whatever the platform counted before.
void watchPoll(long long, const PackedColor* workPage) {
    Script& s = script();
    const long long poll = s.polls++;
    const bool goOn = !s.watch || s.watch(poll, workPage);
    if (!goOn || poll == s.frames) {
        memory::queueKey(" ");
    }
    s.frame = poll + 1;
}

// Ends the script however the run ends.
struct ScriptEnd {
    ~ScriptEnd() { memory::endScript(); }
};

}  // namespace

namespace memory {

void scriptRun(FrameClock clock, long long frames, PollWatch watch) {
    script() = Script{std::move(clock), std::move(watch), frames};
    setClock(scriptedReading);
    setPollObserver(watchPoll);
}

void endScript() {
    setClock({});
    setPollObserver({});
    Script& s = script();
    s.clock = {};
    s.watch = {};
}

long long scriptedReads() { return script().reads; }
long long scriptedPolls() { return script().polls; }

RunOutcome runScripted(void (*program)(), FrameClock clock, long long frames, PollWatch watch) {
    scriptRun(std::move(clock), frames, std::move(watch));
    const ScriptEnd end;
    RunOutcome outcome;
    try {
        program();
    } catch (const ProgramEnded& ended) {
        outcome.status = ended.status;
    }
    outcome.polls = script().polls;
    outcome.clockReads = script().reads;
    return outcome;
}

}  // namespace memory
