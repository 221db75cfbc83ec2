// The runs of golden_frames.txt: each a command of fountain-capture and the
// hashes that it must print at some of its frames.
#pragma once

#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace golden {

// One run of the data file: the command and the hashes it must print at some
// of its frames.
struct GoldenRun {
    std::string name;
    std::vector<std::string> arguments;
    long long frames = 60;
    std::map<long long, std::string> hashes;
};

// The runs of the data file at `path`: the long ones or the others.
inline std::vector<GoldenRun> loadGoldenRuns(const char* path, bool longRuns) {
    std::vector<GoldenRun> runs;
    std::ifstream file(path);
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
inline void PrintTo(const GoldenRun& run, std::ostream* out) { *out << run.name; }

}  // namespace golden
