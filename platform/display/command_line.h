// The command line of the programs on the real platform. With no argument a
// program opens a window of its own; `--root` or `--window-id ID` (and the
// single-dash spellings that screensaver daemons pass) have it draw into a
// window that another program made; `--max-fps N` and `--fps` set and report
// the rate of its frames. Read by the programs' entry (and the
// platform's test probe) before anything else runs; the engines never see it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace display {

// Where the picture is drawn.
struct DrawingTarget {
    enum class Kind { ownWindow, root, givenId };
    Kind kind = Kind::ownWindow;
    unsigned long windowId = 0;  // givenId: the X window named
    std::string option;          // the option as written, for messages
};

// A command line read: the target, the rate asked for, a request for the
// usage text, or the fault that refuses it (empty when there is none).
struct CommandLine {
    DrawingTarget target;
    int maxFps = 0;  // at most this many frames a second; 0 for no limit
    bool reportFps = false;
    bool help = false;
    std::string fault;
};

// The highest rate --max-fps takes.
inline constexpr int maxFpsLimit = 1000;

// Reads the arguments after the program's name.
CommandLine readCommandLine(const std::vector<std::string>& arguments);

// An X window id written in decimal or in hexadecimal after 0x: a number
// from 1 to 0x1FFFFFFF (the top three bits of an X id are always clear), in
// full; nullopt for anything else.
std::optional<unsigned long> windowIdOf(const std::string& text);

// The usage text of `program`, lines ending in newlines.
std::string usageOf(const std::string& program);

// A rate for --max-fps: a whole number from 1 to maxFpsLimit written in
// decimal digits alone; nullopt for anything else.
std::optional<int> frameRateOf(const std::string& text);

// Reads the process's command line, keeps its target and sets the pace of
// the frames (frame_pace.h). --help prints the
// usage on standard output and ends with status 0 (1, with the cause on
// standard error, when it cannot be written); a fault prints itself and
// the usage on standard error and ends with status 2. A target other than
// the program's own window is looked up on the X display at once (see
// given_window.h), so that a wrong one ends the program before it starts.
void takeCommandLine(int argc, char** argv);

// The target the command line named; ownWindow when none was read.
const DrawingTarget& drawingTarget();

}  // namespace display
