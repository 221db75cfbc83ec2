// Benchmarks of fountain_plot on the in-memory platform: the frame (its one
// move-and-plot pass) in steady state, with and without a display thread
// refreshing at 60 Hz, the straightforward frame as the yardstick, the motion
// and the plotPixel pairs apart, start-up, one relaunch, and the display
// lock against other locks. Ends with a table of every figure against the
// straightforward frame.
#include "bench_run.h"
#include "display_lock.h"
#include "memory_platform.h"
#include "plotted.h"
#include "ratio_report.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string named(const char* figure) { return std::string("fountain_plot/") + figure; }

// One frame of the program's loop with `move` as its motion step.
void frame(MotionStep move) {
    benchmark::DoNotOptimize(pollKey());
    runFrame(move);
}

void ensureSteadyState() {
    bench::reachSteadyState([] { frame(moveParticle); });
}

// Stands in for the real display's thread: every 1/60 s it takes the
// display lock and copies the page, as a refresh does.
class Refresher {
public:
    Refresher() : thread_([this] { run(); }) {}
    ~Refresher() {
        stop_ = true;
        thread_.join();
    }
    long long refreshes() const { return refreshes_; }

private:
    void run() {
        std::vector<PackedColor> window(screenWidth * screenHeight);
        auto next = std::chrono::steady_clock::now();
        while (!stop_) {
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
            memory::copyVisiblePage(window.data());
            ++refreshes_;
        }
    }
    std::atomic<bool> stop_{false};
    std::atomic<long long> refreshes_{0};
    std::thread thread_;
};

// --- frames ---

void frameBench(benchmark::State& state, MotionStep move) {
    ensureSteadyState();
    for (auto _ : state) {
        frame(move);
    }
    state.counters["relaunches"] = bench::bornAt(particles, particleCount, frameTime);
}

void refreshedFrameBench(benchmark::State& state) {
    ensureSteadyState();
    Refresher refresher;
    for (auto _ : state) {
        frame(moveParticle);
    }
    state.counters["refreshes"] = static_cast<double>(refresher.refreshes());
}

// The two halves of the pass apart: every motion step, then every plot.
void motionOnlyBench(benchmark::State& state) {
    ensureSteadyState();
    for (auto _ : state) {
        benchmark::DoNotOptimize(pollKey());
        frameTime = static_cast<float>(secondsNow());
        for (int i = 0; i < particleCount; ++i) {
            moveParticle(i, frameTime);
        }
    }
}

void plotOnlyBench(benchmark::State& state) {
    ensureSteadyState();
    for (auto _ : state) {
        for (int i = 0; i < particleCount; ++i) {
            plotParticle(i);
        }
    }
    state.counters["plotPixel pairs"] = particleCount;
}

void startUpBench(benchmark::State& state) {
    for (auto _ : state) {
        bench::startUp();
    }
    bench::steady = false;
}

// Each run (Google Benchmark makes several, and more with repetitions)
// starts from the same store, colour phase and generator state, so that
// every run seeds the same particles.
void relaunchBench(benchmark::State& state) {
    ensureSteadyState();
    const std::vector<PlotParticle> store(particles, particles + storeSlots);
    const std::vector<LaunchDirection> trig(launchDirections, launchDirections + storeSlots);
    const float phase = seedPhase;
    const std::uint32_t generator = memory::randomState();
    int i = 0;
    for (auto _ : state) {
        seedParticle(i, frameTime);
        i = bench::nextSpreadSlot(i, particleCount);
    }
    std::memcpy(particles, store.data(), sizeof particles);
    std::memcpy(launchDirections, trig.data(), sizeof launchDirections);
    seedPhase = phase;
    memory::setRandomState(generator);
}

// --- locks: one acquire and release, 20000 times as in a frame ---

constexpr int pairsPerFrame = 2 * particleCount;

struct SpinLock {
    std::atomic<bool> taken{false};
    void lock() {
        while (taken.exchange(true, std::memory_order_acquire)) {
            while (taken.load(std::memory_order_relaxed)) {
            }
        }
    }
    void unlock() { taken.store(false, std::memory_order_release); }
};

// Another thread alive, as the display's is; it only sleeps.
class SleepingThread {
public:
    SleepingThread()
        : thread_([this] {
              while (!stop_) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~SleepingThread() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

PackedColor lockedWord;

// The display lock's program side in either form (the ticket lock is its
// form where the system has no membarrier), while a display thread takes
// its side 60 times a second, as the refresh does.
void displayLockBench(benchmark::State& state, bool biased) {
    display::DisplayLock lock;
    lock.biased = biased && display::barrierAvailable();
    if (biased && !lock.biased) {
        state.SkipWithError("membarrier is not available");
        return;
    }
    std::atomic<bool> stop{false};
    std::atomic<long long> refreshes{0};
    std::thread display([&] {
        auto next = std::chrono::steady_clock::now();
        while (!stop) {
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
            display::displayLock(lock);
            ++refreshes;
            display::displayUnlock(lock);
        }
    });
    for (auto _ : state) {
        for (int k = 0; k < pairsPerFrame; ++k) {
            display::programLock(lock);
            lockedWord = static_cast<PackedColor>(k);
            display::programUnlock(lock);
        }
    }
    stop = true;
    display.join();
    benchmark::DoNotOptimize(lockedWord);
    state.counters["refreshes"] = static_cast<double>(refreshes);
}

template <class Lock>
void lockBench(benchmark::State& state) {
    SleepingThread other;
    Lock lock;
    for (auto _ : state) {
        for (int k = 0; k < pairsPerFrame; ++k) {
            lock.lock();
            lockedWord = static_cast<PackedColor>(k);
            lock.unlock();
        }
    }
    benchmark::DoNotOptimize(lockedWord);
}

void registerAll() {
    using benchmark::RegisterBenchmark;
    constexpr auto ms = benchmark::kMillisecond;
    RegisterBenchmark(named("startup").c_str(), startUpBench)->Unit(ms);
    RegisterBenchmark(named("straightforward_frame").c_str(), frameBench, moveParticleReference)->Unit(ms);
    RegisterBenchmark(named("frame").c_str(), frameBench, moveParticle)->Unit(ms);
    RegisterBenchmark(named("frame_with_refresh").c_str(), refreshedFrameBench)->Unit(ms)->UseRealTime();
    RegisterBenchmark(named("motion_only").c_str(), motionOnlyBench)->Unit(ms);
    RegisterBenchmark(named("plot_only").c_str(), plotOnlyBench)->Unit(ms);
    RegisterBenchmark(named("relaunch").c_str(), relaunchBench)->Unit(benchmark::kMicrosecond);
    RegisterBenchmark(named("display_lock_x20000").c_str(), displayLockBench, true)->Unit(ms)->UseRealTime();
    RegisterBenchmark(named("ticket_lock_x20000").c_str(), displayLockBench, false)->Unit(ms)->UseRealTime();
    RegisterBenchmark(named("spin_lock_x20000").c_str(), lockBench<SpinLock>)->Unit(ms);
    RegisterBenchmark(named("mutex_x20000").c_str(), lockBench<std::mutex>)->Unit(ms);
}

}  // namespace

int main(int argc, char** argv) {
    bench::RatioReporter reporter;
    if (!bench::runBenchmarks(argc, argv, registerAll, reporter)) {
        return 1;
    }
    bench::printRatios(reporter, "fountain_plot", named("straightforward_frame"),
                       {{"straightforward frame", named("straightforward_frame")},
                        {"frame: the move-and-plot pass", named("frame")},
                        {"frame, display thread refreshing at 60 Hz", named("frame_with_refresh")},
                        {"  motion steps alone", named("motion_only")},
                        {"  20000 plotPixel calls alone", named("plot_only")},
                        {"  20000 display lock pairs (biased form)", named("display_lock_x20000")},
                        {"  20000 ticket lock pairs (its other form)", named("ticket_lock_x20000")},
                        {"  20000 spin lock pairs", named("spin_lock_x20000")},
                        {"  20000 mutex pairs", named("mutex_x20000")},
                        {"start-up: seeding 10000, screen open", named("startup")}});
    bench::printRelaunch(reporter, named("relaunch"));
    for (const char* lock :
         {"display_lock_x20000", "ticket_lock_x20000", "spin_lock_x20000", "mutex_x20000", "plot_only"}) {
        const double ms = reporter.milliseconds(named(lock));
        if (ms >= 0.0) {
            std::printf("  %-44s %12.2f ns\n", (std::string("per pair: ") + lock).c_str(), ms * 1e6 / pairsPerFrame);
        }
    }
    benchmark::Shutdown();
    return 0;
}
