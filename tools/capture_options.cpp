// Parsing of the fountain-capture command line. Every number must fill its
// whole argument; nothing is guessed or defaulted from a malformed one.
#include "capture_options.h"

#include "webp_animation.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace capture {

namespace {

enum class Reading { good, malformed, tooLarge, tooSmall };

// Reads a number that fills the whole of `text` (a double or a long long).
// A double too close to 0 to be told from it is tooSmall, one beyond the
// largest tooLarge.
template <typename Number>
Reading parseWhole(std::string_view text, Number& value) {
    if (text.empty()) {
        return Reading::malformed;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) {
        return Reading::malformed;
    }
    if (ec == std::errc::result_out_of_range) {
        if constexpr (std::is_floating_point_v<Number>) {
            // Which end of the range: the exponent's size tells, and the C
            // library's reading of the same digits says it plainly.
            const std::string digits(text);
            return std::fabs(std::strtod(digits.c_str(), nullptr)) < 1.0 ? Reading::tooSmall : Reading::tooLarge;
        }
        return Reading::tooLarge;
    }
    return ec == std::errc() ? Reading::good : Reading::malformed;
}

// Why a number of seconds could not be read, or "" when it was.
std::string secondsProblem(Reading reading) {
    switch (reading) {
    case Reading::good:
        return "";
    case Reading::malformed:
        return "needs a number of seconds";
    case Reading::tooLarge:
        return "is out of range (beyond the largest double, about 1.8e308 seconds)";
    case Reading::tooSmall:
        return "is out of range (closer to 0 than the smallest double, about 4.9e-324 seconds; 0 stands the clock "
               "still)";
    }
    return "";
}

std::string quoted(std::string_view text) {
    std::string result;
    result.reserve(text.size() + 2);
    result.push_back('\'');
    result.append(text);
    result.push_back('\'');
    return result;
}

// The options, each spelled as the command line gives it.
constexpr const char* optionNames[] = {"--start", "--step",  "--frames",  "--pause",   "--hash", "--png",
                                       "--animation", "--every", "--from", "--quality", "--workers", "--help"};

bool isOptionName(std::string_view text) {
    return std::find(std::begin(optionNames), std::end(optionNames), text) != std::end(optionNames);
}

std::string programList() {
    std::string list;
    const std::size_t count = std::size(programNames);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) {
            list += (i + 1 == count) ? " or " : ", ";
        }
        list += programNames[i];
    }
    return list;
}

// Why the options make no clock, or "". With no negative step or pause the
// readings never fall (each sum rounds monotonically), so the last frame's
// reading is the largest, and the first frame past the largest double is
// found by halving. A pause past the last frame reads nowhere and is no
// problem.
std::string clockProblem(const CaptureOptions& o) {
    if (o.frames == 0 || std::isfinite(frameReading(o, o.frames))) {
        return "";
    }
    long long finite = 0, infinite = o.frames;  // frameReading(finite) is finite, frameReading(infinite) is not
    while (infinite - finite > 1) {
        const long long middle = finite + (infinite - finite) / 2;
        (std::isfinite(frameReading(o, middle)) ? finite : infinite) = middle;
    }
    return "the clock would run past the largest double (about 1.8e308 seconds) at frame " + std::to_string(infinite) +
        ": every reading must be finite";
}

// Why the run cannot make the animation it asks for, or "".
std::string animationProblem(const CaptureOptions& o, bool fromGiven) {
    if (o.animationPath == o.pngPath) {
        return "--png and --animation name the same file";
    }
    if (o.frames < o.from) {
        return "--animation needs at least one frame: --frames " + std::to_string(o.frames) + " is fewer than " +
            (fromGiven ? "--from " : "--every ") + std::to_string(o.from);
    }
    if (!(o.step > 0.0)) {
        return "--animation needs a --step above 0, as each frame is shown for --every x --step";
    }
    const long long lasts = animationTimestamp(animationPictures(o), o.every, o.step);
    if (lasts > longestAnimation) {
        return "--animation cannot last longer than " + std::to_string(longestAnimation / 1000) +
            " s (its pictures x --every x --step)";
    }
    if (lasts < 1) {
        char step[32];
        std::snprintf(step, sizeof step, "%g", o.step);
        return "--animation would last 0 ms (" + std::to_string(animationPictures(o)) + " pictures x --every " +
            std::to_string(o.every) + " x --step " + step +
            " s), shorter than the millisecond that is the least a frame can show";
    }
    return "";
}

}  // namespace

long long animationPictures(const CaptureOptions& options) {
    return options.frames < options.from ? 0 : (options.frames - options.from) / options.every + 1;
}

long long animationPicture(const CaptureOptions& options, long long frame) {
    if (frame < options.from || frame > options.frames || (frame - options.from) % options.every != 0) {
        return -1;
    }
    return (frame - options.from) / options.every;
}

bool isProgramName(const std::string& name) {
    for (const char* known : programNames) {
        if (name == known) {
            return true;
        }
    }
    return false;
}

std::string usageText() {
    return "usage: fountain-capture PROGRAM [--start S] [--step D] [--frames N] [--pause K:SECONDS]... [--hash] "
           "[--png FILE]\n"
           "                        [--animation FILE [--every M] [--from K] [--quality Q|lossless]\n"
           "                        [--workers W]]\n"
           "       fountain-capture --help   (this text, on standard output)\n"
           "  PROGRAM        " +
        programList() +
        "\n"
        "  --start S      first clock reading in seconds (default 100)\n"
        "  --step D       seconds between frames, 0 or more (default 0.001)\n"
        "  --frames N     frames to run (default 60)\n"
        "  --pause K:SECONDS  frame K and every later frame read the clock SECONDS (0 or more) later\n"
        "  --hash         print 'k HASH' after every frame k (64-bit FNV-1a of the picture)\n"
        "  --png FILE     write the picture after the last frame as an RGB PNG; - for standard output\n"
        "  --animation FILE  write frames K, K+M, ... as an animated WebP, each shown for M x D; - for standard "
        "output\n"
        "  --every M      the animation shows every M-th frame (default 1)\n"
        "  --from K       the animation's first frame is frame K (default M)\n"
        "  --quality Q    lossy frames at quality Q, 0 to 100, or 'lossless' (the default)\n"
        "  --workers W    threads encoding the animation, 1 to " +
        std::to_string(mostWorkers) +
        " (default: one per CPU it may run on)\n"
        "exit status: 0 done, 1 a failed write or run, 2 bad input (with this usage)\n";
}

void reportUsageError(const std::string& cause) {
    std::fprintf(stderr, "fountain-capture: %s\n%s", cause.c_str(), usageText().c_str());
}

ParseResult parseArguments(int argc, const char* const* argv) {
    ParseResult result;
    CaptureOptions& o = result.options;
    if (argc < 2) {
        result.error = "no program given";
        return result;
    }
    o.program = argv[1];
    if (!isProgramName(o.program)) {
        result.error = "unknown program " + quoted(o.program) + " (the programs are " + programList() + ")";
        return result;
    }

    bool seenStart = false, seenStep = false, seenFrames = false, seenHash = false, seenPng = false;
    bool seenAnimation = false, seenEvery = false, seenFrom = false, seenQuality = false, seenWorkers = false;
    for (int i = 2; i < argc; ++i) {
        const std::string_view option = argv[i];
        const bool takesValue = option == "--start" || option == "--step" || option == "--frames" ||
            option == "--pause" || option == "--png" || option == "--animation" || option == "--every" ||
            option == "--from" || option == "--quality" || option == "--workers";
        if (!takesValue) {
            if (option == "--hash" && !seenHash) {
                seenHash = true;
                o.hash = true;
                continue;
            }
            result.error = option == "--hash" ? "--hash given twice" : "unknown argument " + quoted(option);
            return result;
        }
        if (i + 1 >= argc) {
            result.error = std::string(option) + " needs a value";
            return result;
        }
        const std::string_view value = argv[++i];
        if (isOptionName(value)) {
            result.error = std::string(option) + " needs a value, not the option " + std::string(value);
            return result;
        }
        auto once = [&](bool& seen) {
            if (seen) {
                result.error = std::string(option) + " given twice";
                return false;
            }
            seen = true;
            return true;
        };

        if (option == "--start" || option == "--step") {
            if (!once(option == "--start" ? seenStart : seenStep)) {
                return result;
            }
            double number = 0.0;
            const std::string problem = secondsProblem(parseWhole(value, number));
            if (!problem.empty()) {
                result.error = std::string(option) + " " + problem + ", not " + quoted(value);
                return result;
            }
            if (!std::isfinite(number)) {
                result.error = std::string(option) + " must be finite, not " + quoted(value);
                return result;
            }
            if (option == "--step" && number < 0.0) {
                result.error = "--step must not be negative (the clock never runs backwards), not " + quoted(value);
                return result;
            }
            (option == "--start" ? o.start : o.step) = number;
        } else if (option == "--frames") {
            if (!once(seenFrames)) {
                return result;
            }
            long long count = 0;
            const Reading reading = parseWhole(value, count);
            if (reading == Reading::tooLarge) {
                result.error =
                    "--frames is out of range (a whole number up to 9223372036854775807), not " + quoted(value);
                return result;
            }
            if (reading != Reading::good) {
                result.error = "--frames needs a whole number, not " + quoted(value);
                return result;
            }
            if (count < 0) {
                result.error = "--frames must not be negative, not " + quoted(value);
                return result;
            }
            o.frames = count;
        } else if (option == "--pause") {
            const std::size_t colon = value.find(':');
            long long frame = 0;
            double seconds = 0.0;
            const Reading frameRead =
                colon == std::string_view::npos ? Reading::malformed : parseWhole(value.substr(0, colon), frame);
            const Reading secondsRead =
                colon == std::string_view::npos ? Reading::malformed : parseWhole(value.substr(colon + 1), seconds);
            if (frameRead == Reading::malformed || secondsRead == Reading::malformed) {
                result.error = "--pause needs K:SECONDS, a frame number and a number of seconds, not " + quoted(value);
                return result;
            }
            if (frameRead != Reading::good) {
                result.error = "--pause frame is out of range, not " + quoted(value);
                return result;
            }
            if (secondsRead != Reading::good) {
                result.error = "--pause seconds " + secondsProblem(secondsRead) + ", not " + quoted(value);
                return result;
            }
            if (frame < 1) {
                result.error = "--pause frame must be 1 or later (frames count from 1), not " + quoted(value);
                return result;
            }
            if (!std::isfinite(seconds)) {
                result.error = "--pause seconds must be finite, not " + quoted(value);
                return result;
            }
            if (seconds < 0.0) {
                result.error =
                    "--pause seconds must not be negative (the clock never runs backwards), not " + quoted(value);
                return result;
            }
            o.pauses.push_back({frame, seconds});
        } else if (option == "--every" || option == "--from") {
            const bool every = option == "--every";
            if (!once(every ? seenEvery : seenFrom)) {
                return result;
            }
            long long& number = every ? o.every : o.from;
            if (parseWhole(value, number) != Reading::good || number < 1) {
                result.error = std::string(option) +
                    (every ? " needs a whole number of frames" : " needs a frame number") + ", 1 or more, not " +
                    quoted(value);
                return result;
            }
        } else if (option == "--workers") {
            if (!once(seenWorkers)) {
                return result;
            }
            if (parseWhole(value, o.workers) != Reading::good || o.workers < 1 || o.workers > mostWorkers) {
                result.error = "--workers needs a whole number from 1 to " + std::to_string(mostWorkers) + ", not " +
                    quoted(value);
                return result;
            }
        } else if (option == "--quality") {
            if (!once(seenQuality)) {
                return result;
            }
            o.lossless = value == "lossless";
            if (!o.lossless &&
                (parseWhole(value, o.quality) != Reading::good || !(o.quality >= 0.0f && o.quality <= 100.0f))) {
                result.error = "--quality needs a number from 0 to 100 or 'lossless', not " + quoted(value);
                return result;
            }
        } else {  // --png, --animation
            const bool png = option == "--png";
            if (!once(png ? seenPng : seenAnimation)) {
                return result;
            }
            if (value.empty()) {
                result.error = std::string(option) + " needs a file name";
                return result;
            }
            (png ? o.pngPath : o.animationPath) = value;
        }
    }
    result.error = clockProblem(o);
    if (!result.error.empty()) {
        return result;
    }
    if (o.animationPath.empty()) {
        if (seenEvery || seenFrom || seenQuality || seenWorkers) {
            result.error = std::string(seenEvery         ? "--every"
                                           : seenFrom    ? "--from"
                                           : seenQuality ? "--quality"
                                                         : "--workers") +
                " needs --animation";
        }
        return result;
    }
    if (!seenFrom) {
        o.from = o.every;
    }
    result.error = animationProblem(o, seenFrom);
    return result;
}

std::vector<Pause> pausesInFrameOrder(const CaptureOptions& options) {
    std::vector<Pause> pauses = options.pauses;
    std::stable_sort(pauses.begin(), pauses.end(), [](const Pause& a, const Pause& b) { return a.frame < b.frame; });
    return pauses;
}

double readingWith(const CaptureOptions& options, long long frame, double paused) {
    return frame == 0 ? options.start : (options.start + static_cast<double>(frame) * options.step) + paused;
}

double frameReading(const CaptureOptions& options, long long frame) {
    double paused = 0.0;
    for (const Pause& pause : pausesInFrameOrder(options)) {
        if (pause.frame <= frame) {
            paused += pause.seconds;
        }
    }
    return readingWith(options, frame, paused);
}

}  // namespace capture
