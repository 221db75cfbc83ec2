// fountain-capture as a user runs it: bad command lines, the hash lines, and
// the PNG against the hashed picture.
#include "frame_hash.h"
#include "pages.h"
#include "png_reader.h"
#include "scratch_folder.h"
#include "tool_process.h"
#include "webp_animation.h"
#include "webp_reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string tool = CAPTURE_TOOL;

// Runs the tool with its standard error on a terminal (a pseudo-terminal of
// the test's own) and standard output on /dev/null; what the terminal showed
// goes to `shown`. With `held`, the tool is stopped (SIGSTOP) 0.7 s after its
// start for 3.5 s, so that the run takes longer than 3 s however fast the
// machine. Returns the exit status, -100 - the signal that ended it, or -1.
int runOnTerminal(const std::vector<std::string>& arguments, std::string& shown, bool held) {
    int terminal = -1, side = -1;
    if (openpty(&terminal, &side, nullptr, nullptr, nullptr) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, side, 2);
    posix_spawn_file_actions_addclose(&actions, terminal);
    posix_spawn_file_actions_addclose(&actions, side);
    std::vector<char*> argv = {const_cast<char*>(tool.c_str())};
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    // A process group of its own: a stopped process in the test's group would
    // be hung up when that group is orphaned (as other tests end).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    pid_t child = -1;
    const int failure = posix_spawn(&child, tool.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(side);
    if (failure != 0) {
        close(terminal);
        return -1;
    }
    // Read until the child closes its side (read fails with EIO), against a
    // hang within ten minutes.
    char buffer[4096];
    struct pollfd ready {
        terminal, POLLIN, 0
    };
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    bool stopped = false, continued = !held;
    while (Clock::now() - start < std::chrono::minutes(10) && poll(&ready, 1, 50) >= 0) {
        if (!stopped && held && Clock::now() - start >= std::chrono::milliseconds(700)) {
            kill(child, SIGSTOP);
            stopped = true;
        }
        if (stopped && !continued && Clock::now() - start >= std::chrono::milliseconds(4200)) {
            kill(child, SIGCONT);
            continued = true;
        }
        if (ready.revents != 0) {
            const ssize_t got = read(terminal, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            shown.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(terminal);
    int waitStatus = 0;
    if (waitpid(child, &waitStatus, 0) != child) {
        return -1;
    }
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : WIFSIGNALED(waitStatus) ? -100 - WTERMSIG(waitStatus) : -1;
}

// "k HASH" lines, in order, as the tool prints them with --hash.
std::vector<std::pair<long long, std::string>> hashLines(const std::string& out) {
    std::vector<std::pair<long long, std::string>> lines;
    std::istringstream text(out);
    long long frame = 0;
    std::string hash;
    while (text >> frame >> hash) {
        lines.emplace_back(frame, hash);
    }
    return lines;
}

// Whether the text is exactly N lines "1 HASH" .. "N HASH", each hash 16
// lowercase hex digits.
::testing::AssertionResult wellFormedHashes(const std::string& out, long long frames) {
    std::istringstream text(out);
    std::string line;
    long long expected = 1;
    while (std::getline(text, line)) {
        const std::string prefix = std::to_string(expected) + " ";
        const bool hexDigits = line.size() == prefix.size() + 16 &&
            line.find_first_not_of("0123456789abcdef", prefix.size()) == std::string::npos;
        if (line.rfind(prefix, 0) != 0 || !hexDigits) {
            return ::testing::AssertionFailure() << "line " << expected << " is '" << line << "'";
        }
        ++expected;
    }
    if (expected != frames + 1) {
        return ::testing::AssertionFailure() << (expected - 1) << " lines for " << frames << " frames";
    }
    return ::testing::AssertionSuccess();
}

struct BadCommand {
    const char* what;
    std::vector<std::string> arguments;  // "@" stands for the picture folder
};

TEST(CaptureTool, BadCommandLinesGetUsageStatusTwoAndNoFile) {
    const std::vector<BadCommand> cases = {
        {"no program", {}},
        {"unknown program", {"fountain_d", "--png", "@/out.png"}},
        {"program not first", {"--png", "@/out.png", "fountain_a"}},
        {"missing frame count", {"fountain_a", "--png", "@/out.png", "--frames"}},
        {"negative frame count", {"fountain_b", "--png", "@/out.png", "--frames", "-3"}},
        {"malformed frame count", {"fountain_c", "--png", "@/out.png", "--frames", "3x"}},
        {"infinite start", {"fountain_plot", "--png", "@/out.png", "--start", "inf"}},
        {"not-a-number step", {"fountain_a", "--png", "@/out.png", "--step", "nan"}},
        {"malformed pause", {"fountain_a", "--png", "@/out.png", "--pause", "5"}},
        {"unknown option", {"fountain_a", "--png", "@/out.png", "--fast"}},
        {"PNG in a missing folder", {"fountain_a", "--frames", "3000", "--png", "@/missing/out.png"}},
        {"PNG path is a folder", {"fountain_plot", "--frames", "3000", "--png", "@"}},
        {"negative step", {"fountain_a", "--png", "@/out.png", "--step", "-0.001"}},
        {"overflowing clock", {"fountain_a", "--png", "@/out.png", "--start", "1e308", "--step", "1e308"}},
        {"hashes and PNG both on standard output", {"fountain_a", "--hash", "--png", "-"}},
        {"hashes and PNG both on /dev/stdout", {"fountain_a", "--hash", "--png", "/dev/stdout"}},
        {"--every of no frame", {"fountain_a", "--animation", "@/out.webp", "--every", "0"}},
        {"--every past the run", {"fountain_a", "--animation", "@/out.webp", "--frames", "5", "--every", "6"}},
        {"--every without --animation", {"fountain_a", "--png", "@/out.png", "--every", "2"}},
        {"lossy quality out of range", {"fountain_a", "--animation", "@/out.webp", "--quality", "120"}},
        {"animation of a clock standing still", {"fountain_a", "--animation", "@/out.webp", "--step", "0"}},
        {"animation in a missing folder", {"fountain_c", "--frames", "3000", "--animation", "@/missing/out.webp"}},
        {"animation path is a folder", {"fountain_c", "--frames", "3000", "--animation", "@"}},
        {"PNG and animation one file by two names", {"fountain_a", "--png", "@/out", "--animation", "@/./out"}},
    };
    for (const BadCommand& c : cases) {
        SCOPED_TRACE(c.what);
        support::ScratchFolder pictures;
        std::vector<std::string> arguments = c.arguments;
        for (std::string& a : arguments) {
            if (a.rfind('@', 0) == 0) {
                a = pictures.path() + a.substr(1);
            }
        }
        const ToolRun run = runTool(tool, arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("fountain-capture: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("usage: fountain-capture PROGRAM"), std::string::npos) << run.err;
        EXPECT_TRUE(pictures.entries().empty());
    }
}

TEST(CaptureTool, HelpPrintsTheUsageOnStandardOutput) {
    for (const char* ask : {"--help", "-h"}) {
        SCOPED_TRACE(ask);
        const ToolRun run = runTool(tool, {ask});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.rfind("usage: fountain-capture PROGRAM", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("exit status:"), std::string::npos) << run.out;
    }
    // Anywhere else it is an argument like any other.
    EXPECT_EQ(runTool(tool, {"fountain_a", "--help"}).status, 2);
}

TEST(CaptureTool, UnknownProgramMessageListsTheFour) {
    const ToolRun run = runTool(tool, {"fountain"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("unknown program 'fountain'"), std::string::npos) << run.err;
    for (const char* name : {"fountain_a", "fountain_b", "fountain_c", "fountain_plot"}) {
        EXPECT_NE(run.err.find(name), std::string::npos) << name;
    }
}

// The PNG holds the picture after the last frame: read back, its pixels hash
// to the last hash printed, and the tool leaves nothing else in the folder.
TEST(CaptureTool, PngIsThePictureOfTheLastFrame) {
    for (const char* program : {"fountain_c", "fountain_plot"}) {
        SCOPED_TRACE(program);
        support::ScratchFolder pictures;
        const std::string path = pictures.path() + "/last.png";
        const ToolRun run = runTool(tool, {program, "--frames", "25", "--step", "0.1", "--hash", "--png", path});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        ASSERT_TRUE(wellFormedHashes(run.out, 25));
        const ReadPicture picture = readPng(path);
        ASSERT_TRUE(picture.ok);
        EXPECT_TRUE(picture.rgb8);
        ASSERT_EQ(picture.width, 640);
        ASSERT_EQ(picture.height, 480);
        EXPECT_EQ(capture::hashText(capture::hashPage(picture.pixels.data())), hashLines(run.out).back().second);
        EXPECT_GT(support::litPixelCount(picture.pixels.data()), 1000) << "a fountain 2.5 s into the run";
        EXPECT_EQ(pictures.entries(), std::vector<std::string>{"last.png"});
    }
}

// The animation holds frames K, K + M, ... (K = M unless given): read back
// frame by frame, each decoded canvas hashes to the hash the same run prints
// for that frame, and picture k is shown from (k - 1) x M x step to
// k x M x step, rounded once.
TEST(CaptureTool, AnimationIsTheHashedFramesAtTheRunsOwnSpeed) {
    struct Case {
        const char* program;
        long long frames;
        long long every;
        long long from;
        const char* step;
        long long thousandths;  // step x 1000 x 3: the exact times are k x every x thousandths / 3 ms
    };
    // 1/30 s a frame gives times a third of a millisecond off the grid.
    const std::vector<Case> cases = {
        {"fountain_c", 40, 4, 4, "0.03333333333333333", 100},
        {"fountain_plot", 31, 3, 3, "0.03333333333333333", 100},
        {"fountain_a", 12, 1, 1, "0.05", 150},
        {"fountain_b", 30, 3, 20, "0.03333333333333333", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        support::ScratchFolder pictures;
        const std::string path = pictures.path() + "/run.webp";
        const ToolRun run =
            runTool(tool,
                    {c.program, "--frames", std::to_string(c.frames), "--step", c.step, "--hash", "--animation", path,
                     "--every", std::to_string(c.every), "--from", std::to_string(c.from)});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const auto hashes = hashLines(run.out);
        ASSERT_EQ(hashes.size(), static_cast<std::size_t>(c.frames));
        EXPECT_EQ(pictures.entries(), std::vector<std::string>{"run.webp"});

        const ReadAnimation animation = readAnimationFile(path);
        ASSERT_TRUE(animation.ok);
        EXPECT_EQ(animation.width, 640);
        EXPECT_EQ(animation.height, 480);
        EXPECT_EQ(animation.loopCount, 0u);
        // Pictures the same as the one before merge into it; a fountain's
        // pictures never are.
        ASSERT_EQ(animation.frames.size(), static_cast<std::size_t>((c.frames - c.from) / c.every + 1));
        for (std::size_t k = 1; k <= animation.frames.size(); ++k) {
            SCOPED_TRACE("picture " + std::to_string(k));
            const ReadFrame& frame = animation.frames[k - 1];
            EXPECT_TRUE(frame.lossless);
            EXPECT_TRUE(frame.opaque);
            const long long runFrame = c.from + static_cast<long long>(k - 1) * c.every;
            EXPECT_EQ(capture::hashText(capture::hashPixels(frame.pixels.data(), frame.pixels.size())),
                      hashes[runFrame - 1].second);
            auto roundedEnd = [&](long long picture) { return (picture * c.every * c.thousandths + 1) / 3; };
            EXPECT_EQ(frame.endMs, roundedEnd(static_cast<long long>(k)));
            EXPECT_EQ(frame.durationMs,
                      roundedEnd(static_cast<long long>(k)) - roundedEnd(static_cast<long long>(k) - 1));
        }
    }
}

// Lossy frames when asked for: the same number of pictures and times, each
// near its page (the black around the fountain stays nearly black).
TEST(CaptureTool, LossyAnimationOnRequest) {
    support::ScratchFolder pictures;
    const std::string path = pictures.path() + "/lossy.webp";
    const ToolRun run =
        runTool(tool, {"fountain_b", "--frames", "10", "--step", "0.1", "--animation", path, "--quality", "80"});
    ASSERT_EQ(run.status, 0) << run.err;
    const ReadAnimation animation = readAnimationFile(path);
    ASSERT_TRUE(animation.ok);
    ASSERT_EQ(animation.frames.size(), 10u);
    for (std::size_t k = 1; k <= animation.frames.size(); ++k) {
        EXPECT_FALSE(animation.frames[k - 1].lossless) << "picture " << k;
        EXPECT_EQ(animation.frames[k - 1].endMs, static_cast<int>(100 * k));
    }
}

// The animation goes where --png would: through a symbolic link to its
// target (the link stays a link, nothing else is left), or to standard
// output for "-", which --hash then cannot share.
TEST(CaptureTool, AnimationFollowsTheFileRulesOfPng) {
    support::ScratchFolder pictures;
    const std::string target = pictures.path() + "/target.webp";
    const std::string link = pictures.path() + "/link.webp";
    ASSERT_EQ(symlink("target.webp", link.c_str()), 0);
    const ToolRun linked = runTool(tool, {"fountain_plot", "--frames", "6", "--step", "0.05", "--animation", link});
    ASSERT_EQ(linked.status, 0) << linked.err;
    struct stat status {};
    ASSERT_EQ(lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode)) << "the link stays a link";
    EXPECT_EQ(readAnimationFile(target).frames.size(), 6u);
    EXPECT_EQ(pictures.entries(), (std::vector<std::string>{"link.webp", "target.webp"}));

    const ToolRun piped = runTool(tool, {"fountain_plot", "--frames", "6", "--step", "0.05", "--animation", "-"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    const ReadAnimation fromOutput = readAnimation(piped.out);
    ASSERT_TRUE(fromOutput.ok);
    EXPECT_EQ(fromOutput.frames.size(), 6u);
    EXPECT_EQ(fromOutput.frames.back().pixels, readAnimationFile(target).frames.back().pixels);

    const ToolRun shared = runTool(tool, {"fountain_plot", "--frames", "6", "--hash", "--animation", "-"});
    EXPECT_EQ(shared.status, 2);
    EXPECT_EQ(shared.out, "");
    EXPECT_NE(shared.err.find("standard output"), std::string::npos) << shared.err;
}

// The animation is written as the run goes: however many pictures follow,
// memory stays where the first ones took it. Two runs of fountain_a from
// frame 1000 on, where its pictures fill the screen, of 800 and 1600
// pictures: the longer one's file is some 15 MB larger, its peak memory
// larger by far less than a quarter of that (an encoder that kept every
// frame until the end needed twice the file). The shorter run is long
// enough to meet the pictures that take the encoder the most memory of its
// own (some 2 MB more than the first hundred do, more or less with the
// allocator's luck), so that the two peaks differ only by what the length
// of the run adds. One worker: with more, the peak also depends on how many
// of their encoders happen to be at their largest at once, which a longer
// run makes likelier (the bound for many workers is the next test's).
TEST(CaptureTool, AnimationMemoryStaysTheSameHoweverLongTheRun) {
#if CAPTURE_TOOL_SANITIZED
    GTEST_SKIP() << "a sanitized build's memory is the sanitizer's (shadow memory, freed blocks held back)";
#endif
    struct Run {
        long long pictures;
        long peakKilobytes = 0;
        long long fileBytes = 0;
    };
    std::vector<Run> runs = {{800}, {1600}};
    for (Run& r : runs) {
        SCOPED_TRACE(std::to_string(r.pictures) + " pictures");
        support::ScratchFolder folder;
        const std::string path = folder.path() + "/run.webp";
        const ToolRun run = runToolWith(tool,
                                        {"fountain_a", "--step", "0.01", "--frames", std::to_string(999 + r.pictures),
                                         "--from", "1000", "--every", "1", "--animation", path, "--workers", "1"},
                                        folder.path(), ChildSetup{});
        ASSERT_EQ(run.setupFailure, "");
        ASSERT_EQ(run.status, 0) << run.err;
        struct stat status {};
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        r.peakKilobytes = run.peakKilobytes;
        r.fileBytes = status.st_size;
    }
    const long long fileGrowth = (runs[1].fileBytes - runs[0].fileBytes) / 1024;
    const long memoryGrowth = runs[1].peakKilobytes - runs[0].peakKilobytes;
    ASSERT_GT(fileGrowth, 5 * 1024) << "the longer run's file is larger by megabytes";
    EXPECT_LT(memoryGrowth, fileGrowth / 4)
        << "peaks " << runs[0].peakKilobytes << " kB and " << runs[1].peakKilobytes << " kB for files of "
        << runs[0].fileBytes / 1024 << " kB and " << runs[1].fileBytes / 1024 << " kB";
}

// The stated bound: with W workers the peak stays within 40 MB and 30 MB a
// worker (each worker's encoder takes some 23 MB at its largest, each of the
// 3W + 8 pictures in flight 1.2 MB). Sixteen workers, on pictures that fill
// the screen.
TEST(CaptureTool, ManyWorkersStayWithinTheStatedMemory) {
#if CAPTURE_TOOL_SANITIZED
    GTEST_SKIP() << "a sanitized build's memory is the sanitizer's (shadow memory, freed blocks held back)";
#endif
    const int workers = 16;
    support::ScratchFolder folder;
    const std::string path = folder.path() + "/run.webp";
    const ToolRun run = runToolWith(tool,
                                    {"fountain_a", "--step", "0.01", "--frames", "1399", "--from", "1000", "--every",
                                     "1", "--animation", path, "--workers", std::to_string(workers)},
                                    folder.path(), ChildSetup{});
    ASSERT_EQ(run.setupFailure, "");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readAnimationFile(path).frames.size(), 400u);
    EXPECT_LT(run.peakKilobytes, (40 + 30 * workers) * 1024L);
}

// A run with workers makes the file of a run with one: frame by frame the
// same pictures for the same times, and the same bytes.
TEST(CaptureTool, WorkersMakeTheFileOfOneWorker) {
    for (const char* program : {"fountain_c", "fountain_plot"}) {
        SCOPED_TRACE(program);
        support::ScratchFolder pictures;
        std::vector<ReadAnimation> read;
        std::vector<std::string> bytes;
        for (const char* workers : {"1", "7"}) {
            const std::string path = pictures.path() + "/run" + workers + ".webp";
            const ToolRun run = runTool(tool, {program, "--frames", "90", "--step", "0.03333333333333333",
                                               "--animation", path, "--workers", workers});
            ASSERT_EQ(run.status, 0) << run.err;
            read.push_back(readAnimationFile(path));
            std::ifstream file(path, std::ios::binary);
            std::ostringstream text;
            text << file.rdbuf();
            bytes.push_back(text.str());
        }
        ASSERT_TRUE(read[0].ok && read[1].ok);
        ASSERT_EQ(read[0].frames.size(), 90u);
        ASSERT_EQ(read[1].frames.size(), read[0].frames.size());
        for (std::size_t k = 0; k < read[0].frames.size(); ++k) {
            SCOPED_TRACE("picture " + std::to_string(k + 1));
            EXPECT_EQ(read[1].frames[k].endMs, read[0].frames[k].endMs);
            EXPECT_EQ(read[1].frames[k].durationMs, read[0].frames[k].durationMs);
            ASSERT_TRUE(read[1].frames[k].pixels == read[0].frames[k].pixels);
        }
        EXPECT_TRUE(bytes[1] == bytes[0]) << "byte for byte";
    }
}

// Pictures 0.1 ms apart (5 s into the fountain, so that they differ): of the
// ten in each millisecond the last shows for it, so that the animation lasts
// as long as the run (3 ms), each frame at least a millisecond, each the
// hashed picture of the run's frame it shows.
TEST(CaptureTool, PicturesShorterThanAMillisecondAddUp) {
    support::ScratchFolder pictures;
    const std::string path = pictures.path() + "/brief.webp";
    const ToolRun run =
        runTool(tool, {"fountain_plot", "--pause", "1:5", "--frames", "30", "--step", "0.0001", "--hash",
                       "--animation", path});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto hashes = hashLines(run.out);
    ASSERT_EQ(hashes.size(), 30u);
    // Picture k (from 0) starts at round(k x 0.1) ms; the last of each
    // millisecond shows until the next, merged with any that look the same.
    std::vector<std::pair<std::string, long long>> expected;  // hash, end
    for (long long k = 0; k < 30; ++k) {
        const long long start = capture::animationTimestamp(k, 1, 0.0001);
        const long long next = capture::animationTimestamp(k + 1, 1, 0.0001);
        if (next == start) {
            continue;
        }
        if (!expected.empty() && expected.back().first == hashes[k].second) {
            expected.back().second = next;
        } else {
            expected.emplace_back(hashes[k].second, next);
        }
    }
    const ReadAnimation animation = readAnimationFile(path);
    ASSERT_TRUE(animation.ok);
    ASSERT_EQ(animation.frames.size(), expected.size());
    ASSERT_GE(expected.size(), 2u) << "the pictures differ";
    EXPECT_EQ(animation.frames.back().endMs, 3);
    for (std::size_t n = 0; n < expected.size(); ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const ReadFrame& frame = animation.frames[n];
        EXPECT_GE(frame.durationMs, 1);
        EXPECT_EQ(frame.endMs, expected[n].second);
        EXPECT_EQ(capture::hashText(capture::hashPixels(frame.pixels.data(), frame.pixels.size())), expected[n].first);
    }
}

extern "C" char** environ;

// On a terminal a run of a few seconds shows "picture k of N" and erases it
// at the end; a short run shows nothing.
TEST(CaptureTool, ProgressLineOnATerminalForLongRuns) {
    support::ScratchFolder pictures;
    const std::string path = pictures.path() + "/run.webp";
    std::string shown;
    ASSERT_EQ(runOnTerminal({"fountain_c", "--frames", "5", "--animation", path}, shown, false), 0);
    EXPECT_EQ(shown, "");
    // Some 2 to 5 s of work on one worker (it must outlast the first 0.7 s),
    // and held for 3.5 s after those.
    ASSERT_EQ(runOnTerminal({"fountain_c", "--frames", "100", "--step", "0.04", "--animation", path, "--workers", "1"},
                            shown, true),
              0)
        << shown;
    EXPECT_EQ(shown.rfind("\rfountain-capture: picture ", 0), 0u) << shown;
    EXPECT_NE(shown.find(" of 100 ("), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\n'), std::string::npos) << "one line, redrawn in place: " << shown;
    const std::string erase = "\r\033[K";
    ASSERT_GE(shown.size(), erase.size());
    EXPECT_EQ(shown.substr(shown.size() - erase.size()), erase) << "erased at the end";
    EXPECT_EQ(readAnimationFile(path).frames.size(), 100u);
}

TEST(CaptureTool, NoFramesPrintNothingAndGiveABlackPicture) {
    support::ScratchFolder pictures;
    const std::string path = pictures.path() + "/none.png";
    const ToolRun run = runTool(tool, {"fountain_a", "--frames", "0", "--hash", "--png", path});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    const ReadPicture picture = readPng(path);
    ASSERT_TRUE(picture.ok);
    EXPECT_EQ(picture.pixels, std::vector<PackedColor>(640 * 480, 0));
}

}  // namespace
