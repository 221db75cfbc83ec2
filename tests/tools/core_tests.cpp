// The capture tool's parts that need no engine: its command line, the frame
// hash and the PNG file.
#include "capture_options.h"
#include "frame_hash.h"
#include "output_file.h"
#include "png_file.h"
#include "png_reader.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using capture::CaptureOptions;
using capture::ParseResult;

ParseResult parse(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "fountain-capture");
    return capture::parseArguments(static_cast<int>(arguments.size()), arguments.data());
}

std::vector<PackedColor> patternPage() {
    // Every channel takes many values and neighbours differ.
    std::vector<PackedColor> page(static_cast<std::size_t>(screenWidth) * screenHeight);
    for (std::size_t i = 0; i < page.size(); ++i) {
        page[i] = static_cast<PackedColor>((i * 2654435761u) & 0xFFFFFFu);
    }
    return page;
}

TEST(CaptureArguments, DefaultsAndEveryOption) {
    const ParseResult plain = parse({"fountain_plot"});
    ASSERT_EQ(plain.error, "");
    EXPECT_EQ(plain.options.program, "fountain_plot");
    EXPECT_EQ(plain.options.start, 100.0);
    EXPECT_EQ(plain.options.step, 0.001);
    EXPECT_EQ(plain.options.frames, 60);
    EXPECT_TRUE(plain.options.pauses.empty());
    EXPECT_FALSE(plain.options.hash);
    EXPECT_EQ(plain.options.pngPath, "");
    EXPECT_EQ(plain.options.animationPath, "");
    EXPECT_EQ(plain.options.every, 1);
    EXPECT_TRUE(plain.options.lossless) << "exact, and on these pictures smaller than lossy";

    const ParseResult full = parse({"fountain_b", "--pause", "7:3600", "--start", "-86400.5", "--step", "1e-3",
                                    "--frames", "0", "--hash", "--pause", "2:0.25", "--png", "out/pic.png"});
    ASSERT_EQ(full.error, "");
    const CaptureOptions& o = full.options;
    EXPECT_EQ(o.program, "fountain_b");
    EXPECT_EQ(o.start, -86400.5);
    EXPECT_EQ(o.step, 0.001);
    EXPECT_EQ(o.frames, 0);
    EXPECT_TRUE(o.hash);
    EXPECT_EQ(o.pngPath, "out/pic.png");
    ASSERT_EQ(o.pauses.size(), 2u);
    EXPECT_EQ(o.pauses[0].frame, 7);
    EXPECT_EQ(o.pauses[0].seconds, 3600.0);
    EXPECT_EQ(o.pauses[1].frame, 2);
    EXPECT_EQ(o.pauses[1].seconds, 0.25);

    const ParseResult animated =
        parse({"fountain_c", "--every", "4", "--animation", "motion.webp", "--frames", "8", "--quality", "37.5"});
    ASSERT_EQ(animated.error, "");
    EXPECT_EQ(animated.options.animationPath, "motion.webp");
    EXPECT_EQ(animated.options.every, 4);
    EXPECT_EQ(animated.options.from, 4) << "frames 4 and 8";
    EXPECT_EQ(capture::animationPictures(animated.options), 2);
    EXPECT_FALSE(animated.options.lossless);
    EXPECT_EQ(animated.options.quality, 37.5f);
    const ParseResult exact = parse({"fountain_c", "--animation", "-", "--quality", "lossless"});
    ASSERT_EQ(exact.error, "");
    EXPECT_TRUE(exact.options.lossless);
    EXPECT_EQ(exact.options.from, 1);
    EXPECT_EQ(capture::animationPictures(exact.options), 60);
    EXPECT_EQ(exact.options.workers, 0) << "as many as the CPUs it may run on";
    const ParseResult workers = parse({"fountain_c", "--animation", "-", "--workers", "3"});
    ASSERT_EQ(workers.error, "");
    EXPECT_EQ(workers.options.workers, 3);
    // 0.6 ms in all rounds to 1 ms: pictures shorter than the
    // millisecond add up.
    const ParseResult brief = parse({"fountain_c", "--animation", "-", "--frames", "600", "--step", "1e-6"});
    EXPECT_EQ(brief.error, "");
    // A file name that merely looks like an option is a file name.
    const ParseResult dashed = parse({"fountain_c", "--png", "--picture.png"});
    ASSERT_EQ(dashed.error, "");
    EXPECT_EQ(dashed.options.pngPath, "--picture.png");

    const ParseResult later = parse({"fountain_c", "--animation", "a.webp", "--from", "50", "--every", "3"});
    ASSERT_EQ(later.error, "");
    EXPECT_EQ(later.options.from, 50);
    EXPECT_EQ(capture::animationPictures(later.options), 4) << "frames 50, 53, 56 and 59";
    const std::vector<long long> pictureOf = {-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1};
    for (long long frame = 48; frame <= 61; ++frame) {
        EXPECT_EQ(capture::animationPicture(later.options, frame), pictureOf[frame - 48]) << "frame " << frame;
    }
}

struct BadCase {
    std::vector<const char*> arguments;
    const char* cause;  // a piece of the message
};

// Each command line is refused with a message that names its cause.
void expectEachRefused(const std::vector<BadCase>& cases) {
    for (const BadCase& c : cases) {
        std::string line;
        for (const char* a : c.arguments) {
            line += std::string(" [") + a + "]";
        }
        SCOPED_TRACE(line);
        const ParseResult result = parse(c.arguments);
        EXPECT_NE(result.error.find(c.cause), std::string::npos) << result.error;
    }
}

TEST(CaptureArguments, BadInputNamesTheCause) {
    const std::vector<BadCase> cases = {
        {{}, "no program"},
        {{"fountain_d"}, "fountain_a, fountain_b, fountain_c or fountain_plot"},
        {{"--hash", "fountain_a"}, "unknown program '--hash'"},
        {{"fountain_a", "--frames"}, "--frames needs a value"},
        {{"fountain_a", "--frames", "-1"}, "must not be negative"},
        {{"fountain_a", "--frames", "1.5"}, "whole number"},
        {{"fountain_a", "--frames", "99999999999999999999"}, "whole number"},
        {{"fountain_a", "--frames", ""}, "whole number"},
        {{"fountain_a", "--start", "inf"}, "finite"},
        {{"fountain_a", "--start", "nan"}, "finite"},
        {{"fountain_a", "--step", "-inf"}, "finite"},
        {{"fountain_a", "--step", "1e999"}, "out of range (beyond the largest double"},
        {{"fountain_a", "--step", "0.5s"}, "number of seconds"},
        {{"fountain_a", "--start", " 5"}, "number of seconds"},
        {{"fountain_a", "--pause", "3"}, "K:SECONDS"},
        {{"fountain_a", "--pause", ":3"}, "K:SECONDS"},
        {{"fountain_a", "--pause", "3:"}, "K:SECONDS"},
        {{"fountain_a", "--pause", "0:10"}, "1 or later"},
        {{"fountain_a", "--pause", "2:nan"}, "finite"},
        {{"fountain_a", "--png", ""}, "file name"},
        {{"fountain_a", "--fps", "60"}, "unknown argument '--fps'"},
        {{"fountain_a", "extra"}, "unknown argument 'extra'"},
        {{"fountain_a", "--hash", "--hash"}, "--hash given twice"},
        {{"fountain_a", "--frames", "1", "--frames", "2"}, "--frames given twice"},
        {{"fountain_a", "--animation", ""}, "--animation needs a file name"},
        {{"fountain_a", "--animation"}, "--animation needs a value"},
        // An option where a value belongs: the value is missing.
        {{"fountain_a", "--pause", "--hash"}, "--pause needs a value, not the option --hash"},
        {{"fountain_a", "--png", "--animation", "a.webp"}, "--png needs a value, not the option --animation"},
        {{"fountain_a", "--frames", "--help"}, "--frames needs a value, not the option --help"},
        {{"fountain_a", "--animation", "a.webp", "--workers", "0"}, "--workers needs a whole number from 1 to 64"},
        {{"fountain_a", "--animation", "a.webp", "--workers", "65"}, "--workers needs a whole number from 1 to 64"},
        {{"fountain_a", "--animation", "a.webp", "--workers", "2x"}, "--workers needs a whole number from 1 to 64"},
        {{"fountain_a", "--workers", "2"}, "--workers needs --animation"},
        {{"fountain_a", "--animation", "a.webp", "--workers", "1", "--workers", "2"}, "--workers given twice"},
        // 30 frames of a microsecond: the whole animation would show for no time.
        {{"fountain_a", "--animation", "a.webp", "--frames", "30", "--step", "1e-6"},
         "--animation would last 0 ms (30 pictures x --every 1 x --step 1e-06 s), shorter than the millisecond"},
        {{"fountain_a", "--animation", "a.webp", "--animation", "b.webp"}, "--animation given twice"},
        {{"fountain_a", "--animation", "a.webp", "--png", "a.webp"}, "name the same file"},
        {{"fountain_a", "--animation", "a.webp", "--frames", "0"}, "at least one frame"},
        {{"fountain_a", "--animation", "a.webp", "--step", "0"}, "--step above 0"},
        {{"fountain_a", "--animation", "a.webp", "--step", "1e9", "--frames", "3"},
         "cannot last longer than 2147483 s"},
        {{"fountain_a", "--quality", "50"}, "--quality needs --animation"},
        {{"fountain_a", "--animation", "a.webp", "--quality", "101"}, "0 to 100 or 'lossless'"},
        {{"fountain_a", "--animation", "a.webp", "--quality", "-1"}, "0 to 100 or 'lossless'"},
        {{"fountain_a", "--animation", "a.webp", "--quality", "nan"}, "0 to 100 or 'lossless'"},
        {{"fountain_a", "--animation", "a.webp", "--quality", "lossy"}, "0 to 100 or 'lossless'"},
        {{"fountain_a", "--animation", "a.webp", "--quality", "Lossless"}, "0 to 100 or 'lossless'"},
        {{"fountain_a", "--animation", "a.webp", "--quality", "1", "--quality", "2"}, "--quality given twice"},
    };
    expectEachRefused(cases);
}

// The scripted clock never runs backwards and every reading is finite.
TEST(CaptureArguments, WhatIsNoClockIsRefused) {
    const std::vector<BadCase> cases = {
        {{"fountain_a", "--step", "-1"}, "--step must not be negative"},
        {{"fountain_a", "--step", "-1e-300"}, "--step must not be negative"},
        {{"fountain_a", "--pause", "2:-1"}, "--pause seconds must not be negative"},
        {{"fountain_a", "--pause", "2:-0.001", "--pause", "2:1"}, "--pause seconds must not be negative"},
        {{"fountain_a", "--start", "1e308", "--step", "1e308"},
         "past the largest double (about 1.8e308 seconds) at frame 1"},
        {{"fountain_a", "--pause", "1:1e308", "--pause", "1:1e308"},
         "past the largest double (about 1.8e308 seconds) at frame 1"},
        {{"fountain_a", "--start", "1.7e308", "--step", "1e306", "--frames", "100"}, "at frame 10:"},
        {{"fountain_a", "--start", "1.7e308", "--frames", "100", "--pause", "70:5e306", "--pause", "80:5e306"},
         "at frame 80:"},
        {{"fountain_a", "--start", "1e400"}, "--start is out of range (beyond the largest double"},
        {{"fountain_a", "--start", "-1e400"}, "--start is out of range (beyond the largest double"},
        {{"fountain_a", "--step", "1e-400"}, "--step is out of range (closer to 0 than the smallest double"},
        {{"fountain_a", "--start", "-2e-324"}, "--start is out of range (closer to 0"},
        {{"fountain_a", "--pause", "3:1e400"}, "--pause seconds is out of range (beyond"},
        {{"fountain_a", "--pause", "3:1e-400"}, "--pause seconds is out of range (closer to 0"},
        {{"fountain_a", "--pause", "99999999999999999999:1"}, "--pause frame is out of range"},
        {{"fountain_a", "--frames", "99999999999999999999"}, "--frames is out of range"},
    };
    expectEachRefused(cases);
}

// The edges of what is a clock: one that stands still, a pause at the last
// frame, the largest readings and the smallest steps. A pause past the last
// frame changes no reading of the run and is accepted, so that one schedule
// of pauses serves runs of any length.
TEST(CaptureArguments, ClockEdgesAreAccepted) {
    const std::vector<std::vector<const char*>> cases = {
        {"fountain_a", "--step", "0"},
        {"fountain_a", "--step", "-0"},
        {"fountain_a", "--pause", "60:1", "--pause", "1:0"},
        {"fountain_a", "--start", "1e308", "--step", "0", "--frames", "1000000"},
        {"fountain_a", "--start", "1.7e308", "--step", "1e306", "--frames", "9"},
        {"fountain_a", "--start", "1.7e308", "--frames", "79", "--pause", "70:5e306", "--pause", "80:5e306"},
        {"fountain_a", "--frames", "5", "--pause", "6:1"},
        {"fountain_a", "--frames", "0", "--pause", "1:1e308", "--pause", "1:1e308"},
        {"fountain_a", "--start", "-1e308", "--step", "1e303", "--frames", "1000"},
        {"fountain_a", "--step", "4.9e-324"},
        {"fountain_a", "--step", "1e-310", "--start", "0"},
    };
    for (const auto& arguments : cases) {
        std::string line;
        for (const char* a : arguments) {
            line += std::string(" [") + a + "]";
        }
        SCOPED_TRACE(line);
        EXPECT_EQ(parse(arguments).error, "");
    }
    EXPECT_EQ(parse({"fountain_a", "--step", "4.9e-324"}).options.step, 4.9e-324);
}

// --every M: a whole number of frames, at least 1 and at most --frames, and
// only with an animation.
TEST(CaptureArguments, BadEveryNamesTheCause) {
    const std::vector<BadCase> cases = {
        {{"0"}, "1 or more, not '0'"},
        {{"-2"}, "1 or more, not '-2'"},
        {{"1.5"}, "whole number of frames"},
        {{"2e1"}, "whole number of frames"},
        {{""}, "whole number of frames"},
        {{" 3"}, "whole number of frames"},
        {{"3 "}, "whole number of frames"},
        {{"+3"}, "whole number of frames"},
        {{"0x10"}, "whole number of frames"},
        {{"99999999999999999999"}, "whole number of frames"},
        {{"61"}, "--frames 60 is fewer than --every 61"},
        {{"9223372036854775807"}, "fewer than --every 9223372036854775807"},
        {{"2", "--every", "2"}, "--every given twice"},
    };
    for (const BadCase& c : cases) {
        std::vector<const char*> arguments = {"fountain_plot", "--animation", "out.webp", "--every"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(std::string("--every [") + c.arguments[0] + "]");
        const ParseResult result = parse(arguments);
        EXPECT_NE(result.error.find(c.cause), std::string::npos) << result.error;
    }
    const ParseResult alone = parse({"fountain_plot", "--every", "2"});
    EXPECT_NE(alone.error.find("--every needs --animation"), std::string::npos) << alone.error;
    const std::vector<BadCase> from = {
        {{"--from", "0"}, "--from needs a frame number, 1 or more, not '0'"},
        {{"--from", "x"}, "--from needs a frame number"},
        {{"--from", "61"}, "--frames 60 is fewer than --from 61"},
        {{"--from", "3", "--from", "4"}, "--from given twice"},
    };
    for (const BadCase& c : from) {
        std::vector<const char*> arguments = {"fountain_plot", "--animation", "out.webp"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(std::string("--from [") + c.arguments[1] + "]");
        const ParseResult result = parse(arguments);
        EXPECT_NE(result.error.find(c.cause), std::string::npos) << result.error;
    }
    EXPECT_NE(parse({"fountain_plot", "--from", "2"}).error.find("--from needs --animation"), std::string::npos);
    const ParseResult all = parse({"fountain_plot", "--animation", "out.webp", "--every", "60"});
    EXPECT_EQ(all.error, "") << "one picture: frame 60";
}

TEST(FrameHash, IsFnv1aOverLittleEndianWords) {
    // Expected values computed independently over the byte sequences.
    EXPECT_EQ(capture::hashPixels(nullptr, 0), 0xcbf29ce484222325ull);
    const PackedColor letter = 0x61;  // bytes 61 00 00 00
    EXPECT_EQ(capture::hashPixels(&letter, 1), 0xac804b820e4fe984ull);
    const std::vector<PackedColor> black(static_cast<std::size_t>(screenWidth) * screenHeight, 0);
    EXPECT_EQ(capture::hashPage(black.data()), 0xf318e0e2f9b92325ull);
    EXPECT_EQ(capture::hashPage(patternPage().data()), 0xdf4c6450db4c2fa4ull);
}

// The hash of a frame's page skips runs of black pixels; it must still be the
// byte-by-byte FNV-1a, for runs of every length and at both ends of the page.
TEST(FrameHash, SparsePagesHashAsByteByByte) {
    auto byteByByte = [](const std::vector<PackedColor>& page) {
        std::uint64_t hash = 14695981039346656037ull;
        for (PackedColor pixel : page) {
            for (int b = 0; b < 4; ++b) {
                hash = (hash ^ ((pixel >> (8 * b)) & 0xFFu)) * 1099511628211ull;
            }
        }
        return hash;
    };
    std::vector<PackedColor> page(static_cast<std::size_t>(screenWidth) * screenHeight, 0);
    std::uint32_t state = 12345;
    std::size_t at = 1;  // page[0] and the last stretch stay black
    for (std::size_t gap = 1; at < page.size() - 5000; gap = gap * 3 % 4099 + 1) {
        state = state * 1664525u + 1013904223u;
        page[at] = (state >> 8) | 1u;
        at += gap;
    }
    EXPECT_EQ(capture::hashPage(page.data()), byteByByte(page));
    page.assign(page.size(), 0x00000100u);  // no zero pixel at all, zero bytes in each
    EXPECT_EQ(capture::hashPage(page.data()), byteByByte(page));
}

TEST(FrameHash, TextIsSixteenLowercaseDigits) {
    EXPECT_EQ(capture::hashText(0x1ull), "0000000000000001");
    EXPECT_EQ(capture::hashText(0xdf4c6450db4c2fa4ull), "df4c6450db4c2fa4");
}

TEST(PngFile, ReadsBackPixelForPixel) {
    support::ScratchFolder folder;
    const std::string path = folder.path() + "/picture.png";
    const std::vector<PackedColor> page = patternPage();
    ASSERT_EQ(capture::writePng(path, page.data()), "");

    const ReadPicture read = readPng(path);
    ASSERT_TRUE(read.ok);
    EXPECT_TRUE(read.rgb8);
    EXPECT_EQ(read.width, screenWidth);
    EXPECT_EQ(read.height, screenHeight);
    ASSERT_EQ(read.pixels.size(), page.size());
    for (std::size_t i = 0; i < page.size(); ++i) {
        ASSERT_EQ(read.pixels[i], page[i]) << "pixel " << i;
    }
    // Only the picture is left: the temporary file was renamed into place.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"picture.png"});
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_NE(status.st_mode & S_IRGRP, 0u) << "readable like any new file";
}

TEST(PngFile, ReplacesAnOlderPicture) {
    support::ScratchFolder folder;
    const std::string path = folder.path() + "/picture.png";
    const std::vector<PackedColor> black(static_cast<std::size_t>(screenWidth) * screenHeight, 0);
    ASSERT_EQ(capture::writePng(path, black.data()), "");
    const std::vector<PackedColor> page = patternPage();
    ASSERT_EQ(capture::writePng(path, page.data()), "");
    const ReadPicture read = readPng(path);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.pixels, page);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"picture.png"});
}

TEST(PngFile, UnwritablePathsLeaveNothing) {
    support::ScratchFolder folder;
    const std::vector<PackedColor> page = patternPage();
    const std::vector<std::string> paths = {folder.path() + "/missing/picture.png", folder.path(), folder.path() + "/",
                                            ""};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_NE(capture::checkOutput(path), "");
        EXPECT_NE(capture::writePng(path, page.data()), "");
        EXPECT_TRUE(folder.entries().empty());
    }
}

// The temporary beside the picture must fit wherever the picture's name fits:
// names up to the 255 bytes a folder takes, in characters of any width.
TEST(PngFile, LongestNamesAreWritten) {
    std::string wide;  // two-byte characters, then one byte: 255 bytes
    while (wide.size() < 254) {
        wide += "\xc3\xa9";
    }
    wide += "a";
    std::string wider;  // three-byte characters: 255 bytes
    while (wider.size() < 255) {
        wider += "\xe2\x82\xac";
    }
    const std::vector<std::string> names = {std::string(247, 'a'), std::string(248, 'b'), std::string(255, 'c'), wide,
                                            wider};
    const std::vector<PackedColor> page = patternPage();
    for (const std::string& name : names) {
        SCOPED_TRACE(std::to_string(name.size()) + " bytes starting " + name.substr(0, 4));
        support::ScratchFolder folder;
        const std::string path = folder.path() + "/" + name;
        EXPECT_EQ(capture::checkOutput(path), "");
        ASSERT_EQ(capture::writePng(path, page.data()), "");
        EXPECT_TRUE(readPng(path).ok);
        EXPECT_EQ(folder.entries(), std::vector<std::string>{name});
    }
    support::ScratchFolder folder;
    const std::string tooLong = folder.path() + "/" + std::string(256, 'd');
    EXPECT_NE(capture::checkOutput(tooLong).find("File name too long"), std::string::npos);
    EXPECT_NE(capture::writePng(tooLong, page.data()).find("File name too long"), std::string::npos);
    EXPECT_TRUE(folder.entries().empty());
}

std::string fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Every signal whose default action ends the process (SIGKILL aside) that
// comes while the picture is half written leaves the older picture as it
// was and no temporary beside it; the process still ends by that signal.
// abort() raises SIGABRT its own way. A signal that already has a handler
// here (a sanitizer's, for the faults) is left to it, and is not tried.
std::vector<int> terminatingSignals() {
    std::vector<int> numbers = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                                SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                                SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
        numbers.push_back(number);
    }
    return numbers;
}

class EndingSignal : public testing::TestWithParam<int> {};

TEST_P(EndingSignal, WhileWritingLeavesNothing) {
    const int number = GetParam();
    struct sigaction current {};
    ASSERT_EQ(sigaction(number, nullptr, &current), 0);
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) {
        GTEST_SKIP() << "this process has a handler of its own for " << sigabbrev_np(number);
    }
    for (const bool viaAbort : {false, true}) {
        if (viaAbort && number != SIGABRT) {
            continue;
        }
        SCOPED_TRACE(viaAbort ? "abort()" : "raise()");
        support::ScratchFolder folder;
        const std::string path = folder.path() + "/picture.png";
        std::ofstream(path) << "older picture";
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            capture::OutputFile out;
            if (!out.open(path).empty()) {
                _exit(3);
            }
            static char half[100000];
            out.write(half, sizeof half);  // more than is buffered: the temporary holds some
            if (viaAbort) {
                std::abort();
            }
            raise(number);
            _exit(4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), number);
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"picture.png"});
        EXPECT_EQ(fileText(path), "older picture");
    }
}

std::string signalName(const testing::TestParamInfo<int>& info) {
    const int number = info.param;
    if (number >= SIGRTMIN && number <= SIGRTMAX) {
        return "RTMIN" + std::to_string(number - SIGRTMIN);
    }
    return sigabbrev_np(number);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, testing::ValuesIn(terminatingSignals()), signalName);

// Outputs finished together are put in place all or none: when the rename
// of one fails (a folder came to stand at its name after it was opened),
// whichever place it has in the list, the other keeps its older file, or
// stays absent where its name was new, and no temporary or backup is left.
TEST(OutputFile, OutputsFinishedTogetherAreReplacedAllOrNone) {
    for (const bool failingFirst : {false, true}) {
        for (const bool older : {true, false}) {
            SCOPED_TRACE(std::string(failingFirst ? "the failing one first" : "the failing one last") +
                         (older ? ", an older file" : ", a new name"));
            support::ScratchFolder folder;
            const std::string kept = folder.path() + "/picture.png";
            const std::string failing = folder.path() + "/run.webp";
            if (older) {
                std::ofstream(kept) << "older picture";
            }
            std::ofstream(failing) << "older animation";
            capture::OutputFile keptOut;
            capture::OutputFile failingOut;
            ASSERT_EQ(keptOut.open(kept), "");
            ASSERT_EQ(failingOut.open(failing), "");
            ASSERT_TRUE(keptOut.write("new picture", 11));
            ASSERT_TRUE(failingOut.write("new animation", 13));
            ASSERT_EQ(unlink(failing.c_str()), 0);
            ASSERT_EQ(mkdir(failing.c_str(), 0755), 0);
            const std::vector<capture::OutputFile*> outputs = failingFirst
                ? std::vector<capture::OutputFile*>{&failingOut, &keptOut}
                : std::vector<capture::OutputFile*>{&keptOut, &failingOut};
            EXPECT_EQ(capture::finishTogether(outputs),
                      "cannot write " + failing + ": cannot rename into place: Is a directory");
            std::vector<std::string> left = {"run.webp"};
            if (older) {
                left.insert(left.begin(), "picture.png");
                EXPECT_EQ(fileText(kept), "older picture");
            }
            EXPECT_EQ(folder.entries(), left);
        }
    }
}

// The same when they succeed: each name holds the new file, and no backup
// of an older one is left beside it.
TEST(OutputFile, OutputsFinishedTogetherLeaveNoBackup) {
    support::ScratchFolder folder;
    const std::string picture = folder.path() + "/picture.png";
    const std::string animation = folder.path() + "/run.webp";
    std::ofstream(picture) << "older picture";
    capture::OutputFile pictureOut;
    capture::OutputFile animationOut;
    ASSERT_EQ(pictureOut.open(picture), "");
    ASSERT_EQ(animationOut.open(animation), "");
    ASSERT_TRUE(pictureOut.write("new picture", 11));
    ASSERT_TRUE(animationOut.write("new animation", 13));
    EXPECT_EQ(capture::finishTogether({&pictureOut, &animationOut}), "");
    EXPECT_EQ(fileText(picture), "new picture");
    EXPECT_EQ(fileText(animation), "new animation");
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"picture.png", "run.webp"}));
}

}  // namespace
