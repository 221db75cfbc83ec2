// The capture driver built into one program's executable: parses the command
// line, runs the program headless, prints the hashes and writes the PNG.
// FOUNTAIN_CAPTURE_PROGRAM names the program this executable contains.
#include "capture_options.h"
#include "capture_run.h"
#include "frame_hash.h"
#include "output_file.h"
#include "png_file.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    const capture::ParseResult parsed = capture::parseArguments(argc, argv);
    if (!parsed.error.empty()) {
        capture::reportUsageError(parsed.error);
        return 2;
    }
    const capture::CaptureOptions& options = parsed.options;
    if (options.program != FOUNTAIN_CAPTURE_PROGRAM) {
        capture::reportUsageError("this executable runs " + std::string(FOUNTAIN_CAPTURE_PROGRAM) + ", not " +
                                  options.program);
        return 2;
    }
    if (!options.pngPath.empty()) {
        if (options.hash && capture::isStandardOutput(options.pngPath)) {
            capture::reportUsageError("--hash and --png " + options.pngPath + " would both write to standard output");
            return 2;
        }
        const std::string unusable = capture::checkOutput(options.pngPath);
        if (!unusable.empty()) {
            capture::reportUsageError(unusable);
            return 2;
        }
    }

    capture::OutputFile hashes;
    if (options.hash) {
        const std::string unusable = hashes.open("-");
        if (!unusable.empty()) {
            capture::reportUsageError(unusable);
            return 2;
        }
    }
    const capture::RunResult run = capture::runCapture(options, [&](long long frame, const PackedColor* page) {
        if (!options.hash) {
            return true;
        }
        char line[48];
        const int length =
            std::snprintf(line, sizeof line, "%lld %s\n", frame, capture::hashText(capture::hashPage(page)).c_str());
        return hashes.write(line, static_cast<std::size_t>(length));
    });

    if (options.hash) {
        const std::string failure = hashes.finish();
        if (!failure.empty()) {
            std::fprintf(stderr, "fountain-capture: %s\n", failure.c_str());
            return 1;
        }
    }
    if (!run.screenOpened) {
        std::fprintf(stderr, "fountain-capture: %s opened no screen\n", FOUNTAIN_CAPTURE_PROGRAM);
        return 1;
    }
    if (run.framesRun != options.frames) {
        std::fprintf(stderr, "fountain-capture: %s ended after %lld of %lld frames\n", FOUNTAIN_CAPTURE_PROGRAM,
                     run.framesRun, options.frames);
        return 1;
    }
    if (run.status != 0) {
        std::fprintf(stderr, "fountain-capture: %s ended with status %d\n", FOUNTAIN_CAPTURE_PROGRAM, run.status);
        return 1;
    }
    if (!options.pngPath.empty()) {
        const std::string failure = capture::writePng(options.pngPath, run.lastPicture.data());
        if (!failure.empty()) {
            std::fprintf(stderr, "fountain-capture: %s\n", failure.c_str());
            return 1;
        }
    }
    return 0;
}
