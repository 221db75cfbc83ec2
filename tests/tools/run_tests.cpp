// The scripted run against a stand-in for a two-page program: which clock
// readings each frame gets, how many frames run, and which page is the
// picture after each frame.
#include "capture_run.h"
#include "frame_hash.h"
#include "png_file.h"
#include "png_reader.h"
#include "scratch_folder.h"

#include "memory_platform.h"
#include "program.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// What the stand-in saw: every clock reading, in order, and which frame read it.
struct Reading {
    long long frame;  // 0 for the start-up reading
    double seconds;
};
std::vector<Reading> readings;

}  // namespace

// A two-page program like the paged fountain: it reads the clock once at
// start-up, then in every frame swaps pages, reads the clock twice and writes
// its frame number into pixel 0 of the page it draws. Pixel 1 holds the frame
// number of the page's previous drawing, so a picture taken from the wrong
// page shows; row 1 gets colours that differ in every channel.
void fountainMain() {
    setNumericMode();
    readings.push_back({0, secondsNow()});
    openScreen(640, 480, 32, 2, 0, 0);
    int work = 0;
    long long frame = 0;
    for (;;) {
        if (!pollKey().empty()) {
            endProgram(0);
        }
        setPages(work, work ^ 1);
        work ^= 1;
        ++frame;
        readings.push_back({frame, secondsNow()});
        readings.push_back({frame, secondsNow()});
        PackedColor* page = screenPixels();
        const PackedColor drawnBefore = page[0];
        clearScreen();
        page[0] = static_cast<PackedColor>(frame);
        page[1] = drawnBefore;
        for (int x = 0; x < 640; ++x) {
            page[640 + x] = static_cast<PackedColor>((frame * 2654435761u + x * 40503u) & 0xFFFFFFu);
        }
    }
}

namespace {

struct Picture {
    long long frame;
    PackedColor pixel0;
    std::uint64_t hash;
};

struct CapturedRun {
    capture::RunResult result;
    std::vector<Picture> pictures;
};

CapturedRun run(const capture::CaptureOptions& options) {
    readings.clear();
    CapturedRun r;
    r.result = capture::runCapture(options, [&r](long long frame, const PackedColor* page) {
        r.pictures.push_back({frame, page[0], capture::hashPage(page)});
        return true;
    });
    return r;
}

TEST(CaptureRun, ClockFollowsStartStepAndPauses) {
    capture::CaptureOptions options;
    options.program = "fountain_a";
    options.start = 100.0;
    options.step = 0.25;
    options.frames = 4;
    options.pauses = {{3, 10.0}, {2, 1.0}, {3, 0.5}, {9, 1000.0}};
    const CapturedRun r = run(options);
    EXPECT_EQ(r.result.status, 0);
    EXPECT_TRUE(r.result.screenOpened);

    const double expected[] = {100.0, 100.25, 100.5 + 1.0, 100.75 + 11.5, 101.0 + 11.5};
    ASSERT_EQ(readings.size(), 1u + 2u * 4u);
    EXPECT_EQ(readings[0].seconds, expected[0]);
    for (std::size_t i = 1; i < readings.size(); ++i) {
        EXPECT_EQ(readings[i].seconds, expected[readings[i].frame]) << "reading " << i;
        EXPECT_EQ(readings[i].seconds, capture::frameReading(options, readings[i].frame));
    }
}

TEST(CaptureRun, ReadingsAreSumsInDouble) {
    capture::CaptureOptions options;
    options.start = 0.1;
    options.step = 0.2;
    options.frames = 1;
    options.pauses = {{1, 0.3}};
    run(options);
    ASSERT_EQ(readings.size(), 3u);
    // (start + step) + pause, not start + (step + pause), which gives 0.6.
    EXPECT_EQ(readings[1].seconds, 0.6000000000000001);

    options.start = 86400.0;
    options.step = 0.001;
    options.frames = 7;
    options.pauses = {};
    run(options);
    EXPECT_EQ(readings.back().seconds, 86400.007);
}

TEST(CaptureRun, PictureAfterFrameKIsThePageDrawnInFrameK) {
    capture::CaptureOptions options;
    options.frames = 5;
    const CapturedRun r = run(options);
    ASSERT_EQ(r.pictures.size(), 5u);
    for (long long k = 1; k <= 5; ++k) {
        EXPECT_EQ(r.pictures[k - 1].frame, k);
        EXPECT_EQ(r.pictures[k - 1].pixel0, static_cast<PackedColor>(k));
    }
    ASSERT_EQ(r.result.lastPicture.size(), static_cast<std::size_t>(screenWidth) * screenHeight);
    EXPECT_EQ(r.result.lastPicture[0], 5u);
    EXPECT_EQ(r.result.lastPicture[1], 3u);  // that page was drawn in frames 3 and 5
    EXPECT_EQ(capture::hashPage(r.result.lastPicture.data()), r.pictures.back().hash);
    // Exactly five frames ran: the start-up reading and two per frame.
    EXPECT_EQ(r.result.framesRun, 5);
    EXPECT_EQ(readings.size(), 11u);
    // The run leaves the platform as it found it.
    EXPECT_EQ(memory::page(0), nullptr);
}

// The chain from the page to the file: the PNG of the last picture, read
// back, holds the page that was hashed after the last frame, pixel for pixel.
TEST(CaptureRun, PngHoldsTheHashedPage) {
    capture::CaptureOptions options;
    options.frames = 3;
    std::vector<PackedColor> hashedPage;
    std::uint64_t lastHash = 0;
    readings.clear();
    const capture::RunResult result = capture::runCapture(options, [&](long long, const PackedColor* page) {
        hashedPage.assign(page, page + 640 * 480);
        lastHash = capture::hashPage(page);
        return true;
    });
    support::ScratchFolder folder;
    const std::string path = folder.path() + "/last.png";
    ASSERT_EQ(capture::writePng(path, result.lastPicture.data()), "");
    const ReadPicture read = readPng(path);
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.pixels.size(), hashedPage.size());
    for (std::size_t i = 0; i < hashedPage.size(); ++i) {
        ASSERT_EQ(read.pixels[i], hashedPage[i]) << "pixel " << i;
    }
    EXPECT_EQ(capture::hashPage(read.pixels.data()), lastHash);
}

TEST(CaptureRun, NoFramesGiveNoPicturesAndABlackPage) {
    capture::CaptureOptions options;
    options.start = 42.0;
    options.frames = 0;
    const CapturedRun r = run(options);
    EXPECT_EQ(r.result.status, 0);
    EXPECT_TRUE(r.pictures.empty());
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings[0].seconds, 42.0);
    ASSERT_EQ(r.result.lastPicture.size(), static_cast<std::size_t>(screenWidth) * screenHeight);
    for (PackedColor pixel : r.result.lastPicture) {
        ASSERT_EQ(pixel, 0u);
    }
}

// A picture callback that returns false ends the run after that frame: no
// later frame runs or reads the clock.
TEST(CaptureRun, FalseFromThePictureEndsTheRun) {
    capture::CaptureOptions options;
    options.frames = 1000;
    readings.clear();
    long long calls = 0;
    const capture::RunResult result = capture::runCapture(options, [&](long long frame, const PackedColor*) {
        ++calls;
        return frame < 3;
    });
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.framesRun, 3);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(readings.size(), 1u + 2u * 3u);
    EXPECT_EQ(result.status, 0);
}

}  // namespace
