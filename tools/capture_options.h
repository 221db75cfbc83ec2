// The command line of fountain-capture: which program to run, the scripted
// clock (start, step, pauses), how many frames, and what to write out.
#pragma once

#include <string>
#include <vector>

namespace capture {

// The four programs the tool can run, in the order the usage message names them.
inline constexpr const char* programNames[] = {"fountain_a", "fountain_b", "fountain_c", "fountain_plot"};

// Whether `name` is one of programNames.
bool isProgramName(const std::string& name);

// A wait of `seconds` before frame `frame` (frames count from 1).
struct Pause {
    long long frame;
    double seconds;
};

// One run as the command line asks for it; the defaults are those the usage names.
struct CaptureOptions {
    std::string program;
    double start = 100.0;
    double step = 0.001;
    long long frames = 60;
    std::vector<Pause> pauses;  // in command-line order
    bool hash = false;
    std::string pngPath;        // empty: no PNG
    std::string animationPath;  // empty: no animation
    long long every = 1;        // the animation shows frames from, from + every, ...
    long long from = 1;         // (when not given, the same as every)
    bool lossless = true;       // the animation's frames kept exactly,
    float quality = 0.0f;       // else lossy at this quality (0..100)
    int workers = 0;            // threads encoding the animation; 0: one per CPU the process may run on
};

// The outcome of parsing: options, or the cause of the failure in `error`.
struct ParseResult {
    CaptureOptions options;
    std::string error;  // empty when the command line is good
};

// How many pictures the animation of a run has: frames from, from + every,
// ... up to frames.
long long animationPictures(const CaptureOptions& options);

// Which picture of the animation frame `frame` is (0 for the first), or -1
// when it is none.
long long animationPicture(const CaptureOptions& options, long long frame);

// Parses argv[1..argc-1] (PROGRAM first, then the options). Checks the form
// of every argument and that the options make a clock (never backwards,
// every reading finite; a pause past the last frame changes no reading and
// is accepted), not the output paths.
ParseResult parseArguments(int argc, const char* const* argv);

// The pauses sorted by frame, those of one frame in command-line order.
std::vector<Pause> pausesInFrameOrder(const CaptureOptions& options);

// The reading of frame k given `paused`, the sum of the pauses up to it:
// (start + k * step) + paused in double; frame 0 reads start.
double readingWith(const CaptureOptions& options, long long frame, double paused);

// The clock reading of frame k (k >= 1; k = 0 is the first reading, the one
// that becomes the start time): (start + k * step) + the pauses whose frame
// is k or earlier, summed in frame order, all in double.
double frameReading(const CaptureOptions& options, long long frame);

// The usage text, several lines ending in a newline.
std::string usageText();

// Prints "fountain-capture: <cause>" and the usage on stderr; the caller then
// ends with status 2.
void reportUsageError(const std::string& cause);

}  // namespace capture
