// Benchmarks of one paged program (the rule it is linked with) on the
// in-memory platform: whole frames and each stage in steady state, the
// straightforward motion as the yardstick, start-up, one relaunch and the
// memory floor of a frame, read with the widest loads and with 16-byte
// ones. Ends with a table of every figure against the straightforward frame.
// --motion_level=NAME runs the motion pass at the level of that name
// (fastMotionLevelName) instead of the widest this machine runs.
#include "bench_run.h"
#include "fast_motion.h"
#include "memory_platform.h"
#include "paged.h"
#include "ratio_report.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifndef PAGED_RULE
#error "PAGED_RULE names the linked rule"
#endif

namespace {

const std::string program = std::string("fountain_") + PAGED_RULE;
std::string named(const char* figure) { return program + "/" + figure; }

using bench::warmUpFrames;

int lastExtended = 0;
void moveFastCounted(float t) { lastExtended = moveParticlesFast(t); }

// Time spent in each stage of one frame, in seconds: the motion pass, then
// the clear and the pixel pass that follow it.
struct StageTimes {
    double move = 0.0;
    double clearAndDraw = 0.0;
};

using Clock = std::chrono::steady_clock;
double between(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double>(end - start).count();
}

// One frame of the program's loop with `move` as its motion pass.
void frame(MotionPass move) {
    benchmark::DoNotOptimize(pollKey());
    runFrame(move);
}

// The stage boundaries of a timed frame: the motion pass is wrapped.
Clock::time_point moveStartAt;
Clock::time_point moveEndAt;
MotionPass timedMotion = nullptr;

void moveTimed(float t) {
    moveStartAt = Clock::now();
    timedMotion(t);
    moveEndAt = Clock::now();
}

// The same frame with each stage timed; the clock of useStageClock.
StageTimes timedFrame(MotionPass move) {
    timedMotion = move;
    frame(moveTimed);
    const Clock::time_point end = Clock::now();
    return {between(moveStartAt, moveEndAt), between(moveEndAt, end)};
}

// The extended-path slots of the warm-up's frames.
long long warmUpExtended = 0;
void ensureSteadyState() {
    long long extended = 0;
    if (bench::reachSteadyState([&] {
            frame(moveFastCounted);
            extended += lastExtended;
        })) {
        warmUpExtended = extended;
    }
}

// Everything a relaunch changes, to put back after measuring relaunches.
struct Snapshot {
    std::vector<Particle> store;
    float phase;
    std::uint32_t generator;
};

Snapshot takeSnapshot() {
    return {std::vector<Particle>(particles, particles + storeSlots), seedPhase, memory::randomState()};
}

void restore(const Snapshot& s) {
    std::copy(s.store.begin(), s.store.end(), particles);
    // The directions are those of the angles put back.
    for (int i = 0; i < particleCount; ++i) {
        noteLaunch(i);
    }
    seedPhase = s.phase;
    memory::setRandomState(s.generator);
}

void setFrameCounters(benchmark::State& state) {
    state.counters["relaunches"] = benchmark::Counter(bench::bornAt(particles, particleCount, frameTime));
}

// --- start-up and relaunch ---

void startUpBench(benchmark::State& state) {
    for (auto _ : state) {
        bench::startUp();
    }
    // Later figures need their steady state again.
    bench::steady = false;
}

void relaunchBench(benchmark::State& state) {
    ensureSteadyState();
    const Snapshot saved = takeSnapshot();
    int i = 0;
    for (auto _ : state) {
        launchParticle(i, frameTime);
        i = bench::nextSpreadSlot(i, particleCount);
    }
    restore(saved);
}

// --- frames ---

void frameBench(benchmark::State& state, MotionPass move) {
    ensureSteadyState();
    for (auto _ : state) {
        frame(move);
    }
    setFrameCounters(state);
}

void fastFrameBench(benchmark::State& state) {
    ensureSteadyState();
    long long extended = 0;
    for (auto _ : state) {
        frame(moveFastCounted);
        extended += lastExtended;
    }
    state.counters["extended"] = benchmark::Counter(static_cast<double>(extended), benchmark::Counter::kAvgIterations);
    state.counters["warmupExtended"] = static_cast<double>(warmUpExtended);
    setFrameCounters(state);
}

enum class Stage { move, clearAndDraw };

// One stage of a whole frame, timed alone; the frame runs in full so that
// the store stays in its steady state.
void stageBench(benchmark::State& state, Stage stage, MotionPass move) {
    ensureSteadyState();
    for (auto _ : state) {
        const StageTimes times = timedFrame(move);
        state.SetIterationTime(stage == Stage::move ? times.move : times.clearAndDraw);
    }
    setFrameCounters(state);
}

// --- the memory floor of a frame ---

alignas(64) PackedColor floorPage[screenWidth * screenHeight];
std::vector<std::uint32_t> floorIndices;

// Pixels of the particles as they stand, and spread indices for those off
// the screen: the scattered stores of a frame.
void prepareFloor() {
    ensureSteadyState();
    if (!floorIndices.empty()) {
        return;
    }
    floorIndices.resize(particleCount);
    for (int i = 0; i < particleCount; ++i) {
        const Particle& p = particles[i];
        const bool on = p.x >= 0 && p.x < screenWidth && p.y >= 0 && p.y < screenHeight;
        floorIndices[static_cast<std::size_t>(i)] = on
            ? static_cast<std::uint32_t>(screenWidth * p.y + p.x)
            : static_cast<std::uint32_t>((static_cast<std::uint64_t>(i) * 2654435761u) % (screenWidth * screenHeight));
    }
}

void floorClear() {
    std::memset(floorPage, 0, sizeof floorPage);
    benchmark::ClobberMemory();
}

// Reads every word of the store once: eight independent sums, which the
// compiler vectorises for the unit it compiles for.
[[gnu::always_inline]] inline std::uint32_t sumOfWordsBody(const std::uint32_t* words, std::size_t n) {
    std::uint32_t sums[8] = {};
    for (std::size_t k = 0; k < n; k += 8) {
        for (std::size_t lane = 0; lane < 8; ++lane) {
            sums[lane] += words[k + lane];
        }
    }
    std::uint32_t sum = 0;
    for (const std::uint32_t lane : sums) {
        sum += lane;
    }
    return sum;
}

// As fast as the machine reads: the widest vector unit there is.
__attribute__((target_clones("avx512f", "avx2", "default"))) std::uint32_t sumOfWords(const std::uint32_t* words,
                                                                                      std::size_t n) {
    return sumOfWordsBody(words, n);
}

// With the 16-byte loads that every x86-64 has.
__attribute__((noinline)) std::uint32_t sumOfWords16ByteLoads(const std::uint32_t* words, std::size_t n) {
    return sumOfWordsBody(words, n);
}

void floorStream() {
    benchmark::DoNotOptimize(
        sumOfWords(reinterpret_cast<const std::uint32_t*>(particles), sizeof(Particle) / 4 * particleCount));
}

void floorStream16ByteLoads() {
    benchmark::DoNotOptimize(
        sumOfWords16ByteLoads(reinterpret_cast<const std::uint32_t*>(particles), sizeof(Particle) / 4 * particleCount));
}

void floorScatter() {
    const std::uint32_t* index = floorIndices.data();
    for (int i = 0; i < particleCount; ++i) {
        floorPage[index[i]] = static_cast<PackedColor>(i);
    }
    benchmark::ClobberMemory();
}

void floorBench(benchmark::State& state, void (*part)()) {
    prepareFloor();
    for (auto _ : state) {
        part();
    }
}

void floorWholeBench(benchmark::State& state, void (*stream)()) {
    prepareFloor();
    for (auto _ : state) {
        floorClear();
        stream();
        floorScatter();
    }
}

void registerAll() {
    using benchmark::RegisterBenchmark;
    constexpr auto ms = benchmark::kMillisecond;
    RegisterBenchmark(named("startup").c_str(), startUpBench)->Unit(ms);
    RegisterBenchmark(named("straightforward_frame").c_str(), frameBench, moveParticlesReference)->Unit(ms);
    RegisterBenchmark(named("frame").c_str(), fastFrameBench)->Unit(ms);
    const auto registerStage = [](const char* figure, Stage stage, MotionPass move) {
        RegisterBenchmark(named(figure).c_str(), stageBench, stage, move)->UseManualTime()->Unit(ms);
    };
    registerStage("straightforward_move", Stage::move, moveParticlesReference);
    registerStage("moveParticles", Stage::move, moveFastCounted);
    registerStage("clear_and_drawParticles", Stage::clearAndDraw, moveFastCounted);
    RegisterBenchmark(named("relaunch").c_str(), relaunchBench)->Unit(benchmark::kMicrosecond);
    RegisterBenchmark(named("floor_clear").c_str(), floorBench, floorClear)->Unit(ms);
    RegisterBenchmark(named("floor_stream").c_str(), floorBench, floorStream)->Unit(ms);
    RegisterBenchmark(named("floor_scatter").c_str(), floorBench, floorScatter)->Unit(ms);
    RegisterBenchmark(named("floor_stream_16byte_loads").c_str(), floorBench, floorStream16ByteLoads)->Unit(ms);
    RegisterBenchmark(named("floor").c_str(), floorWholeBench, floorStream)->Unit(ms);
    RegisterBenchmark(named("floor_16byte_loads").c_str(), floorWholeBench, floorStream16ByteLoads)->Unit(ms);
}

}  // namespace

// Every level the motion pass has code for, narrowest first.
constexpr FastMotionLevel motionLevels[] = {FastMotionLevel::sse2, FastMotionLevel::avx2, FastMotionLevel::avx512};

// Takes --motion_level=NAME out of the arguments and makes the motion pass
// run at the level of that name; false, with a message, for a level that
// this machine does not run or does not exist.
bool chooseMotionLevel(int& argc, char** argv) {
    const std::string option = "--motion_level=";
    int kept = 1;
    bool ok = true;
    for (int k = 1; k < argc; ++k) {
        const std::string argument = argv[k];
        if (argument.rfind(option, 0) != 0) {
            argv[kept++] = argv[k];
            continue;
        }
        const std::string wanted = argument.substr(option.size());
        bool known = false;
        std::string names;
        for (const FastMotionLevel level : motionLevels) {
            names += (names.empty() ? "" : ", ") + std::string(fastMotionLevelName(level));
            if (wanted == fastMotionLevelName(level)) {
                known = true;
                if (useFastMotionLevel(level) != level) {
                    std::fprintf(stderr, "%s: this machine does not run the %s level\n", argv[0], wanted.c_str());
                    ok = false;
                }
            }
        }
        if (!known) {
            std::fprintf(stderr, "%s: unknown motion level \"%s\" (one of %s)\n", argv[0], wanted.c_str(),
                         names.c_str());
            ok = false;
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return ok;
}

int main(int argc, char** argv) {
    if (!chooseMotionLevel(argc, argv)) {
        return 1;
    }
    bench::RatioReporter reporter;
    if (!bench::runBenchmarks(argc, argv, registerAll, reporter)) {
        return 1;
    }

    const char* const level = fastMotionLevelName(fastMotionLevel());
    const std::string title = program + ", motion pass on " + level;
    bench::printRatios(reporter, title.c_str(), named("straightforward_frame"),
                       {{"straightforward frame", named("straightforward_frame")},
                        {"frame", named("frame")},
                        {"  moveParticles, noting what to draw", named("moveParticles")},
                        {"  clearScreen, drawParticles, relaunches", named("clear_and_drawParticles")},
                        {"straightforward motion pass", named("straightforward_move")},
                        {"memory floor of a frame", named("floor")},
                        {"  page clear", named("floor_clear")},
                        {"  streaming read of the store", named("floor_stream")},
                        {"  100000 scattered stores", named("floor_scatter")},
                        {"memory floor, the read with 16-byte loads", named("floor_16byte_loads")},
                        {"  streaming read with 16-byte loads", named("floor_stream_16byte_loads")},
                        {"start-up: seeding 100000, screen open", named("startup")}});
    bench::printRelaunch(reporter, named("relaunch"));
    const double frameMs = reporter.milliseconds(named("frame"));
    const bench::Line floors[] = {{"frame over memory floor", named("floor")},
                                  {"frame over floor with 16-byte loads", named("floor_16byte_loads")}};
    for (const bench::Line& floor : floors) {
        const double floorMs = reporter.milliseconds(floor.name);
        if (frameMs > 0.0 && floorMs > 0.0) {
            std::printf("  %-44s %12.2f\n", floor.label, frameMs / floorMs);
        }
    }
    const double extended = reporter.counter(named("frame"), "extended");
    const double relaunches = reporter.counter(named("frame"), "relaunches");
    if (extended >= 0.0) {
        std::printf("  %-44s %12.3f of %d (warm-up: %lld in %d frames)\n", "extended-path slots per frame", extended,
                    particleCount, warmUpExtended, warmUpFrames);
    }
    if (relaunches >= 0.0) {
        std::printf("  %-44s %12.0f\n", "relaunches in the last frame", relaunches);
    }
    benchmark::Shutdown();
    return 0;
}
