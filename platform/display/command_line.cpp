// Reading the programs' command line.
#include "command_line.h"

#include "frame_pace.h"
#include "given_window.h"
#include "process_end.h"
#include "program_name.h"
#include "standard_streams.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace display {

namespace {

DrawingTarget& keptTarget() {
    static DrawingTarget target;
    return target;
}

}  // namespace

std::optional<unsigned long> windowIdOf(const std::string& text) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits.size() > 10) {
        return std::nullopt;
    }
    unsigned long value = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
    }
    if (value == 0 || value > 0x1FFFFFFFul) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> frameRateOf(const std::string& text) {
    if (text.empty() || text.size() > 4) {
        return std::nullopt;
    }
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > maxFpsLimit) {
        return std::nullopt;
    }
    return value;
}

CommandLine readCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    for (std::size_t k = 0; k < arguments.size() && line.fault.empty(); ++k) {
        const std::string& argument = arguments[k];
        const bool root = argument == "--root" || argument == "-root";
        const bool windowId = argument == "--window-id" || argument == "-window-id";
        const bool maxFps = argument == "--max-fps" || argument == "-max-fps";
        if (argument == "--help" || argument == "-h") {
            line.help = true;
        } else if (argument == "--fps" || argument == "-fps") {
            line.reportFps = true;
        } else if (maxFps && k + 1 == arguments.size()) {
            line.fault = argument + " needs a frame rate";
        } else if (maxFps) {
            // The last rate given holds: a daemon may append its own.
            const std::string& rate = arguments[++k];
            const std::optional<int> value = frameRateOf(rate);
            if (!value) {
                line.fault = argument + " \"" + rate +
                    "\": not a frame rate (a whole number of frames a second from 1 to " + std::to_string(maxFpsLimit) +
                    ")";
            } else {
                line.maxFps = *value;
            }
        } else if (root && line.target.kind == DrawingTarget::Kind::givenId) {
            // A screensaver daemon appends --window-id to a hack's own
            // command line (xscreensaver for its preview, after the --root of
            // its configuration): the window named by its id wins over
            // --root, in either order.
        } else if ((root || windowId) && line.target.kind != DrawingTarget::Kind::ownWindow &&
                   !(windowId && line.target.kind == DrawingTarget::Kind::root)) {
            line.fault = line.target.option + " and " + argument + " both name a window; give one of them";
        } else if (root) {
            line.target.kind = DrawingTarget::Kind::root;
            line.target.option = argument;
        } else if (windowId && k + 1 == arguments.size()) {
            line.fault = argument + " needs a window id";
        } else if (windowId) {
            const std::string& id = arguments[++k];
            const std::optional<unsigned long> value = windowIdOf(id);
            if (!value) {
                line.fault = argument + " \"" + id +
                    "\": not a window id (a number from 1 to 0x1FFFFFFF, in decimal or 0x hexadecimal)";
            } else {
                line.target.kind = DrawingTarget::Kind::givenId;
                line.target.windowId = *value;
                line.target.option = argument;
            }
        } else {
            line.fault = "unknown argument \"" + argument + "\"";
        }
    }
    if (!line.fault.empty()) {
        const std::string fault = line.fault;
        line = CommandLine{};
        line.fault = fault;
    }
    return line;
}

std::string usageOf(const std::string& program) {
    return "usage: " + program + " [--root | --window-id ID] [--max-fps N] [--fps]\n" +
        "  without an option   show the fountain in a window of its own, with as many\n"
        "                      frames a second as the machine can compute\n"
        "  --root              draw into the window named by XSCREENSAVER_WINDOW, or else\n"
        "                      into the root window (the desktop's background)\n"
        "  --window-id ID      draw into the X window ID (decimal, or hexadecimal after 0x)\n"
        "                      (with both, the window ID is drawn into); in either, one\n"
        "                      frame for each picture shown, and none while the window\n"
        "                      cannot be seen\n"
        "  --max-fps N         at most N frames a second (1 to " +
        std::to_string(maxFpsLimit) +
        ")\n"
        "  --fps               every 5 seconds, print the frames computed on standard\n"
        "                      output: \"300 frames in 5.0 seconds = 60.0 FPS\"\n"
        "  (-root, -window-id, -max-fps and -fps, as screensaver daemons write them, are\n"
        "  the same)\n";
}

void takeCommandLine(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const CommandLine line = readCommandLine(arguments);
    const std::string name = programName();
    if (!line.fault.empty()) {
        std::fprintf(stderr, "%s: %s\n%s", name.c_str(), line.fault.c_str(), usageOf(name).c_str());
        endProcess(2);
    }
    if (line.help) {
        // A failed write of the usage is a failure as of any output; a
        // standard output that was closed takes nothing, whatever stands in
        // for it now.
        const bool closed = standardStreamWasClosed(STDOUT_FILENO);
        if (closed || std::fputs(usageOf(name).c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "%s: cannot write the usage to standard output: %s\n", name.c_str(),
                         std::strerror(closed ? EBADF : errno));
            endProcess(1);
        }
        endProcess(0);
    }
    if (line.reportFps && standardStreamWasClosed(STDOUT_FILENO)) {
        std::fprintf(stderr, "%s: --fps: cannot write the frame rate to standard output: %s\n", name.c_str(),
                     std::strerror(EBADF));
        endProcess(1);
    }
    keptTarget() = line.target;
    const FramePace pace{line.target.kind != DrawingTarget::Kind::ownWindow, line.maxFps, line.reportFps};
    if (!setFramePace(pace)) {
        std::fprintf(stderr, "%s: cannot pace the frames: %s\n", name.c_str(), std::strerror(errno));
        endProcess(1);
    }
    if (line.target.kind != DrawingTarget::Kind::ownWindow) {
        x11::connectGivenWindow(line.target, name);
    }
}

const DrawingTarget& drawingTarget() { return keptTarget(); }

}  // namespace display
