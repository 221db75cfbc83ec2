// The capture driver built into one program's executable: parses the command
// line, runs the program headless, prints the hashes, encodes the animation
// as the frames come, and after the run completes the animation and the PNG,
// replacing either only once both are complete.
// FOUNTAIN_CAPTURE_PROGRAM names the program this executable contains.
#include "capture_options.h"
#include "capture_run.h"
#include "frame_hash.h"
#include "output_file.h"
#include "png_file.h"
#include "progress_line.h"
#include "standard_streams.h"
#include "webp_animation.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Reports a failure of the animation: the output's own words when a write
// failed, else the encoder's cause.
void reportAnimationFailure(const capture::OutputFile& out, const std::string& path, const std::string& cause) {
    const std::string written = out.failure();
    if (!written.empty()) {
        std::fprintf(stderr, "fountain-capture: %s\n", written.c_str());
    } else {
        std::fprintf(stderr, "fountain-capture: cannot make the animation %s: %s\n", path.c_str(), cause.c_str());
    }
}

// The whole run; runReportingMemory adds the failure of too little memory.
int runCaptureTool(int argc, char** argv) {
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
    // The PNG is checked now and written after the run; the animation is
    // written as the run goes, so its output is opened now.
    bool pngToStandardOutput = false;
    if (!options.pngPath.empty()) {
        const std::string unusable = capture::checkOutput(options.pngPath, &pngToStandardOutput);
        if (!unusable.empty()) {
            capture::reportUsageError(unusable);
            return 2;
        }
    }
    capture::OutputFile animationOut;
    if (!options.animationPath.empty()) {
        const std::string unusable = animationOut.open(options.animationPath, capture::OutputFile::Access::patchable);
        if (!unusable.empty()) {
            capture::reportUsageError(unusable);
            return 2;
        }
    }
    const bool animationToStandardOutput = animationOut.toStandardOutput();
    if (pngToStandardOutput && animationToStandardOutput) {
        capture::reportUsageError("--png " + options.pngPath + " and --animation " + options.animationPath +
                                  " would both write to standard output");
        return 2;
    }
    if (options.hash && (pngToStandardOutput || animationToStandardOutput)) {
        const std::string other =
            pngToStandardOutput ? "--png " + options.pngPath : "--animation " + options.animationPath;
        capture::reportUsageError("--hash and " + other + " would both write to standard output");
        return 2;
    }
    // The parser refuses one name given twice; two spellings of one file
    // would see the animation renamed over the PNG.
    if (!options.pngPath.empty() && !options.animationPath.empty() &&
        capture::sameDestination(options.pngPath, options.animationPath)) {
        capture::reportUsageError("--png " + options.pngPath + " and --animation " + options.animationPath +
                                  " name the same file");
        return 2;
    }

    capture::OutputFile hashes;
    if (options.hash) {
        const std::string unusable = hashes.open("-");
        if (!unusable.empty()) {
            capture::reportUsageError(unusable);
            return 2;
        }
    }
    std::unique_ptr<capture::AnimationEncoder> animation;
    std::string animationFailure;
    if (!options.animationPath.empty()) {
        animation = std::make_unique<capture::AnimationEncoder>(
            capture::AnimationQuality{options.lossless, options.quality}, animationOut,
            options.workers > 0 ? options.workers : capture::availableWorkers(),
            options.workers > 0 ? capture::WorkerCount::exactly : capture::WorkerCount::atMost);
    }
    // Hashes printed to the same terminal would break up the line.
    const bool showProgress = animation && isatty(2) && !(options.hash && isatty(1));
    capture::ProgressLine progress(showProgress ? stderr : nullptr, capture::animationPictures(options));

    const capture::RunResult run = capture::runCapture(options, [&](long long frame, const PackedColor* page) {
        if (options.hash) {
            char line[48];
            const int length = std::snprintf(line, sizeof line, "%lld %s\n", frame,
                                             capture::hashText(capture::hashPage(page)).c_str());
            if (!hashes.write(line, static_cast<std::size_t>(length))) {
                return false;
            }
        }
        const long long picture = animation ? capture::animationPicture(options, frame) : -1;
        if (picture >= 0) {
            animationFailure = animation->add(page, capture::animationTimestamp(picture, options.every, options.step));
            if (!animationFailure.empty()) {
                return false;
            }
            progress.update(animation->picturesWritten());
        }
        return true;
    });
    progress.finish();

    if (options.hash) {
        const std::string failure = hashes.finish();
        if (!failure.empty()) {
            std::fprintf(stderr, "fountain-capture: %s\n", failure.c_str());
            return 1;
        }
    }
    if (!animationFailure.empty()) {
        reportAnimationFailure(animationOut, options.animationPath, animationFailure);
        return 1;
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
    if (animation) {
        const std::string failure = animation->finish(
            capture::animationTimestamp(capture::animationPictures(options), options.every, options.step));
        if (!failure.empty()) {
            reportAnimationFailure(animationOut, options.animationPath, failure);
            return 1;
        }
    }
    std::vector<capture::OutputFile*> outputs;
    capture::OutputFile pngOut;
    if (!options.pngPath.empty()) {
        std::string failure = pngOut.open(options.pngPath);
        if (failure.empty()) {
            failure = capture::encodePng(pngOut, run.lastPicture.data());
        }
        if (!failure.empty()) {
            std::fprintf(stderr, "fountain-capture: %s\n", failure.c_str());
            return 1;
        }
        outputs.push_back(&pngOut);
    }
    if (animation) {
        outputs.push_back(&animationOut);
    }
    const std::string failure = capture::finishTogether(outputs);
    if (!failure.empty()) {
        std::fprintf(stderr, "fountain-capture: %s\n", failure.c_str());
        return 1;
    }
    return 0;
}

// The whole run, with the failure of too little memory: the outputs are
// abandoned as the stack unwinds, wherever memory runs out (the program's
// pages, the encoder's pictures or any buffer).
int runReportingMemory(int argc, char** argv) {
    try {
        return runCaptureTool(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("fountain-capture: out of memory\n", stderr);
        return 1;
    }
}

// The run's stack: the usual default size, whatever the stack limit
// (ulimit -s) makes the main thread's, which may be too small for the end of
// the program (an exception unwound through its frames) or libpng.
constexpr std::size_t runStackSize = std::size_t{8} << 20;

struct RunCall {
    int argc;
    char** argv;
    sigset_t signals;  // the mask the run takes signals with
    int status;
};

extern "C" void* runOnItsOwnStack(void* call) noexcept {
    RunCall& run = *static_cast<RunCall*>(call);
    pthread_sigmask(SIG_SETMASK, &run.signals, nullptr);
    run.status = runReportingMemory(run.argc, run.argv);
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    capture::takeStandardStreams();
    // A write past the file size limit (ulimit -f) then fails with EFBIG, and
    // is reported as any failed write, rather than end the run unexplained.
    std::signal(SIGXFSZ, SIG_IGN);
    // The run goes on a thread with a stack of its own size. The main thread
    // takes no signal meanwhile: those that end the process are the run's to
    // handle, as its outputs' temporaries are. Should no thread start, the
    // run goes on here.
    RunCall call{argc, argv, {}, 1};
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &call.signals);
    pthread_attr_t attributes;
    pthread_t thread;
    bool started = pthread_attr_init(&attributes) == 0;
    started = started && pthread_attr_setstacksize(&attributes, runStackSize) == 0 &&
        pthread_create(&thread, &attributes, runOnItsOwnStack, &call) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) {
        pthread_sigmask(SIG_SETMASK, &call.signals, nullptr);
        return runReportingMemory(argc, argv);
    }
    pthread_join(thread, nullptr);
    return call.status;
}
