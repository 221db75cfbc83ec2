// Helpers of the benchmark programs: a console reporter that keeps every
// figure in milliseconds, and the summary table that quotes each figure
// against the straightforward frame of the same run.
#pragma once

#include "platform.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

// Prints as the console reporter does and keeps, per registered name, the
// real time of the run in milliseconds (the median when repetitions ask for
// one) and its counters.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const bool iteration = run.run_type == Run::RT_Iteration;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!iteration && !median) {
                continue;
            }
            const std::string& name = run.run_name.function_name;
            if (iteration && medians_.count(name) != 0) {
                continue;
            }
            if (median) {
                medians_[name] = true;
            }
            const double perSecond = benchmark::GetTimeUnitMultiplier(run.time_unit);
            Figure& f = figures_[name];
            f.milliseconds = run.GetAdjustedRealTime() / perSecond * 1e3;
            for (const auto& [counter, value] : run.counters) {
                f.counters[counter] = value.value;
            }
        }
    }

    // The figure of a registered name, or a negative time when it did not run.
    double milliseconds(const std::string& name) const {
        const auto found = figures_.find(name);
        return found == figures_.end() ? -1.0 : found->second.milliseconds;
    }

    double counter(const std::string& name, const std::string& counter) const {
        const auto found = figures_.find(name);
        if (found == figures_.end()) {
            return -1.0;
        }
        const auto c = found->second.counters.find(counter);
        return c == found->second.counters.end() ? -1.0 : c->second;
    }

private:
    struct Figure {
        double milliseconds = 0.0;
        std::map<std::string, double> counters;
    };
    std::map<std::string, Figure> figures_;
    std::map<std::string, bool> medians_;
};

// One line of the summary: a label and the registered name of its figure.
struct Line {
    const char* label;
    std::string name;
};

// Prints "label  ms  yardstick/ms" for each line that ran, quoting each
// figure against the yardstick's time (the straightforward frame).
inline void printRatios(const RatioReporter& r, const char* title, const std::string& yardstick,
                        const std::vector<Line>& lines) {
    const double base = r.milliseconds(yardstick);
    std::printf("\n%s (ratio: the straightforward frame's time over the figure)\n", title);
    std::printf("  %-44s %12s %10s\n", "figure", "ms", "ratio");
    for (const Line& line : lines) {
        const double ms = r.milliseconds(line.name);
        if (ms < 0.0) {
            continue;
        }
        if (base > 0.0) {
            std::printf("  %-44s %12.4f %9.1fx\n", line.label, ms, base / ms);
        } else {
            std::printf("  %-44s %12.4f %10s\n", line.label, ms, "-");
        }
    }
}

// Prints the time of one relaunch, in microseconds, when its figure ran.
inline void printRelaunch(const RatioReporter& r, const std::string& name) {
    const double ms = r.milliseconds(name);
    if (ms >= 0.0) {
        std::printf("  %-44s %12.4f us\n", "one relaunch", ms * 1e3);
    }
}

// Sets the numeric mode, reads Google Benchmark's options, registers the
// program's benchmarks and runs them into `reporter`; false when an option
// is unknown (already reported).
inline bool runBenchmarks(int& argc, char** argv, void (*registerAll)(), RatioReporter& reporter) {
    setNumericMode();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return false;
    }
    registerAll();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return true;
}

}  // namespace bench
