// Parsing of the fountain-capture command line. Every number must fill its
// whole argument; nothing is guessed or defaulted from a malformed one.
#include "capture_options.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <system_error>

namespace capture {

namespace {

// Reads a number that fills the whole of `text` (a double or a long long).
template <typename Number>
bool parseWhole(std::string_view text, Number& value) {
    if (text.empty()) {
        return false;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

std::string quoted(std::string_view text) {
    std::string result;
    result.reserve(text.size() + 2);
    result.push_back('\'');
    result.append(text);
    result.push_back('\'');
    return result;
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

}  // namespace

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
           "  PROGRAM        " +
        programList() +
        "\n"
        "  --start S      first clock reading in seconds (default 100)\n"
        "  --step D       seconds between frames (default 0.001)\n"
        "  --frames N     frames to run (default 60)\n"
        "  --pause K:SECONDS  frame K and every later frame read the clock SECONDS later\n"
        "  --hash         print 'k HASH' after every frame k (64-bit FNV-1a of the picture)\n"
        "  --png FILE     write the picture after the last frame as an RGB PNG\n";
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
    for (int i = 2; i < argc; ++i) {
        const std::string_view option = argv[i];
        const bool takesValue = option == "--start" || option == "--step" || option == "--frames" ||
            option == "--pause" || option == "--png";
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
            if (!parseWhole(value, number)) {
                result.error = std::string(option) + " needs a number of seconds, not " + quoted(value);
                return result;
            }
            if (!std::isfinite(number)) {
                result.error = std::string(option) + " must be finite, not " + quoted(value);
                return result;
            }
            (option == "--start" ? o.start : o.step) = number;
        } else if (option == "--frames") {
            if (!once(seenFrames)) {
                return result;
            }
            long long count = 0;
            if (!parseWhole(value, count)) {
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
            if (colon == std::string_view::npos || !parseWhole(value.substr(0, colon), frame) ||
                !parseWhole(value.substr(colon + 1), seconds)) {
                result.error = "--pause needs K:SECONDS, a frame number and a number of seconds, not " + quoted(value);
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
            o.pauses.push_back({frame, seconds});
        } else {  // --png
            if (!once(seenPng)) {
                return result;
            }
            if (value.empty()) {
                result.error = "--png needs a file name";
                return result;
            }
            o.pngPath = value;
        }
    }
    return result;
}

}  // namespace capture
