// The animation encoder and its timing, without an engine: synthetic pages
// through the encoder into a file, read back frame by frame through libwebp's
// demuxer, and the file's container read field by field.
#include "output_file.h"
#include "progress_line.h"
#include "scratch_folder.h"
#include "webp_animation.h"
#include "webp_reader.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <climits>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using capture::animationTimestamp;

// Page `n` of a sequence: mostly black like a fountain's, with a moving block
// whose colours differ in every channel and from pixel to pixel, and one
// pixel that changes alone (so that a frame differing from the one before in
// a single pixel still shows).
std::vector<PackedColor> sequencePage(int n) {
    std::vector<PackedColor> page(static_cast<std::size_t>(screenWidth) * screenHeight, 0);
    for (int y = 100; y < 180; ++y) {
        for (int x = 40 * n; x < 40 * n + 120 && x < screenWidth; ++x) {
            page[static_cast<std::size_t>(y) * screenWidth + x] =
                static_cast<PackedColor>((static_cast<unsigned>(x * 2654435761u) ^ (y * 40503u) ^ n) & 0xFFFFFFu);
        }
    }
    page.back() = static_cast<PackedColor>(0x010203u * (n + 1));
    return page;
}

// An encoder writing into a file of its own scratch folder.
class AnimationFile {
public:
    explicit AnimationFile(const capture::AnimationQuality& quality, int workers = 1) {
        opened_ = out_.open(path(), capture::OutputFile::Access::patchable);
        encoder_.emplace(quality, out_, workers);
    }
    std::string path() const { return folder_.path() + "/run.webp"; }
    // "" when the file could be opened.
    const std::string& opened() const { return opened_; }
    std::string add(const std::vector<PackedColor>& page, long long timestampMs) {
        return encoder_->add(page.data(), timestampMs);
    }
    std::string add(const PackedColor* page, long long timestampMs) { return encoder_->add(page, timestampMs); }
    // Ends the animation at `endMs` and the file: "" or the cause.
    std::string finish(long long endMs) {
        const std::string failure = encoder_->finish(endMs);
        return failure.empty() ? out_.finish() : failure;
    }
    long long picturesWritten() const { return encoder_->picturesWritten(); }
    // Ends the encoder and the file unfinished.
    void abandon() {
        encoder_.reset();
        out_.abandon();
    }
    const support::ScratchFolder& folder() const { return folder_; }
    // The file's bytes.
    std::string bytes() const {
        std::ifstream file(path(), std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    support::ScratchFolder folder_;
    capture::OutputFile out_;
    std::string opened_;
    std::optional<capture::AnimationEncoder> encoder_;
};

TEST(AnimationTiming, TimesAreRoundedOnceFromTheExactTime) {
    struct Case {
        long long index, every;
        double step;
        long long expected;
    };
    const std::vector<Case> cases = {
        {0, 1, 0.001, 0},         {1, 1, 0.001, 1},      {7, 3, 0.01, 210},     {1, 1, 0.0004, 0},
        {2, 1, 0.0004, 1},  // 0.8 ms
        {3, 1, 1.0 / 30, 100},    {4, 1, 1.0 / 30, 133}, {5, 1, 1.0 / 30, 167}, {1000000, 1, 0.04, 40000000},
        {1, 3, 1e-2 / 3, 10},  // 3 x (1/300 s): the double's error stays far below half a millisecond
        {1, 1, 1e300, LLONG_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " x " + std::to_string(c.every) + " x " + std::to_string(c.step));
        EXPECT_EQ(animationTimestamp(c.index, c.every, c.step), c.expected);
    }
}

// A 30-per-second animation an hour long ends at 3600 s to the millisecond:
// picture durations of 33 and 34 ms, never the 33 ms of each picture's own
// rounding that would end 72 s early.
TEST(AnimationTiming, LongAnimationsDoNotDrift) {
    const double step = 1.0 / 60;
    const long long every = 2;
    const long long pictures = 30 * 3600;
    EXPECT_EQ(animationTimestamp(pictures, every, step), 3600000);
    long long previous = 0;
    for (long long k = 1; k <= pictures; ++k) {
        const long long now = animationTimestamp(k, every, step);
        ASSERT_TRUE(now - previous == 33 || now - previous == 34) << "picture " << k;
        ASSERT_EQ(now, (k * 1000 + 15) / 30) << "picture " << k;
        previous = now;
    }
}

// Every frame after the first is only the rectangle that changed, here with
// its unchanged pixels transparent, blended onto the canvas: what the decoder
// composes from them is the page itself.
TEST(AnimationEncoder, LosslessFramesReadBackPixelForPixelWithTheirTimes) {
    AnimationFile encoder({true, 0.0f});
    ASSERT_EQ(encoder.opened(), "");
    const std::vector<long long> starts = {0, 33, 67, 100, 133, 167};
    for (std::size_t n = 0; n < starts.size(); ++n) {
        ASSERT_EQ(encoder.add(sequencePage(static_cast<int>(n)), starts[n]), "") << "page " << n;
    }
    ASSERT_EQ(encoder.finish(200), "");

    const std::string bytes = encoder.bytes();
    ASSERT_GT(bytes.size(), 20u);
    EXPECT_EQ(bytes[20], 0x12) << "VP8X: animation, and alpha in some frame";
    const ReadAnimation read = readAnimation(bytes);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.width, screenWidth);
    EXPECT_EQ(read.height, screenHeight);
    EXPECT_EQ(read.loopCount, 0u) << "plays forever";
    ASSERT_EQ(read.frames.size(), starts.size());
    for (std::size_t n = 0; n < starts.size(); ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const ReadFrame& frame = read.frames[n];
        const long long end = n + 1 < starts.size() ? starts[n + 1] : 200;
        EXPECT_EQ(frame.endMs, end);
        EXPECT_EQ(frame.durationMs, end - starts[n]);
        EXPECT_TRUE(frame.lossless);
        EXPECT_TRUE(frame.opaque);
        EXPECT_FALSE(frame.disposed);
        EXPECT_EQ(frame.hasAlpha, frame.blended) << "blended frames are the transparent form";
        if (n > 0) {
            EXPECT_LT(frame.width * frame.height, screenWidth * screenHeight) << "only what changed";
            // Most of the rectangle, from the block to the last pixel, is
            // black that stays black.
            EXPECT_TRUE(frame.blended) << "the transparent form is the smaller";
        }
        const std::vector<PackedColor> page = sequencePage(static_cast<int>(n));
        ASSERT_EQ(frame.pixels.size(), page.size());
        for (std::size_t i = 0; i < page.size(); ++i) {
            ASSERT_EQ(frame.pixels[i], page[i]) << "pixel " << i;
        }
    }
}

// A picture the same as the one before still takes its time: the encoder
// merges it into the one before. Pictures all the same, or just one, make an
// animation of one frame.
TEST(AnimationEncoder, UnchangedPicturesKeepTheirTime) {
    for (int changeAt : {3, 5, 1}) {
        SCOPED_TRACE(changeAt == 5 ? "all the same" : changeAt == 1 ? "one picture" : "the same three times");
        const int pictures = changeAt == 1 ? 1 : 5;
        AnimationFile encoder({true, 0.0f});
        for (int n = 0; n < pictures; ++n) {
            ASSERT_EQ(encoder.add(sequencePage(n < changeAt ? 2 : 3), 40 * n), "");
        }
        ASSERT_EQ(encoder.finish(40 * pictures), "");
        const ReadAnimation read = readAnimation(encoder.bytes());
        ASSERT_TRUE(read.ok);
        ASSERT_FALSE(read.frames.empty());
        if (changeAt < pictures) {
            ASSERT_EQ(read.frames.size(), 2u);
            EXPECT_EQ(read.frames.front().endMs, 40 * changeAt);
            EXPECT_EQ(read.frames.back().endMs, 40 * pictures);
        } else {
            EXPECT_EQ(read.frames.size(), 1u);
            EXPECT_EQ(read.frames.front().endMs, 40 * pictures);
        }
        EXPECT_EQ(read.frames.front().pixels, sequencePage(2));
        EXPECT_EQ(read.frames.back().pixels, sequencePage(changeAt < pictures ? 3 : 2));
    }
}

TEST(AnimationEncoder, LossyFramesAreLossyAndClose) {
    AnimationFile encoder({false, 90.0f});
    for (int n = 0; n < 3; ++n) {
        ASSERT_EQ(encoder.add(sequencePage(n), 100 * n), "");
    }
    ASSERT_EQ(encoder.finish(300), "");
    const ReadAnimation read = readAnimation(encoder.bytes());
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.frames.size(), 3u);
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const ReadFrame& frame = read.frames[n];
        EXPECT_FALSE(frame.lossless);
        EXPECT_EQ(frame.endMs, 100 * (n + 1));
        // Far from the moving block the black stays black.
        const std::vector<PackedColor> page = sequencePage(n);
        for (int y = 300; y < 400; ++y) {
            for (int x = 0; x < screenWidth; ++x) {
                ASSERT_EQ(frame.pixels[static_cast<std::size_t>(y) * screenWidth + x], 0u) << x << "," << y;
            }
        }
    }
}

TEST(AnimationEncoder, TimesBeyondAWebPFileAreRefused) {
    const std::vector<PackedColor> page = sequencePage(0);
    AnimationFile early({true, 0.0f});
    EXPECT_NE(early.add(page, -1), "");
    EXPECT_NE(early.add(page, 0), "") << "nothing is taken after a failure";
    AnimationFile late({true, 0.0f});
    ASSERT_EQ(late.add(page, 0), "");
    EXPECT_NE(late.finish(capture::longestAnimation + 1), "");
    AnimationFile backwards({true, 0.0f});
    ASSERT_EQ(backwards.add(page, 100), "");
    EXPECT_NE(backwards.add(sequencePage(1), 99), "");
}

// A frame shows for 2^24 - 1 ms (4.66 h) at most: a picture shown longer
// (11 h, then 5 h counting the unchanged page merged into it) goes on as 1x1
// transparent frames over it, so that every moment shows that picture.
TEST(AnimationEncoder, PicturesLongerThanAFrameCanBeGoOnInMoreFrames) {
    AnimationFile encoder({true, 0.0f});
    const long long longest = capture::longestFrame;
    const std::vector<PackedColor> first = sequencePage(0);
    const std::vector<PackedColor> second = sequencePage(1);
    ASSERT_EQ(encoder.add(first, 0), "");
    ASSERT_EQ(encoder.add(second, 40000000), "");
    ASSERT_EQ(encoder.add(second, 40000001), "");
    ASSERT_EQ(encoder.finish(58000000), "");
    const ReadAnimation read = readAnimation(encoder.bytes());
    ASSERT_TRUE(read.ok);
    const std::vector<int> ends = {static_cast<int>(longest), static_cast<int>(2 * longest), 40000000,
                                   static_cast<int>(40000000 + longest), 58000000};
    ASSERT_EQ(read.frames.size(), ends.size());
    for (std::size_t n = 0; n < ends.size(); ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        EXPECT_EQ(read.frames[n].endMs, ends[n]);
        EXPECT_EQ(read.frames[n].pixels, n < 3 ? first : second);
        EXPECT_TRUE(read.frames[n].opaque);
        if (n == 1 || n == 2 || n == 4) {
            EXPECT_EQ(read.frames[n].width * read.frames[n].height, 1);
            EXPECT_TRUE(read.frames[n].blended);
        }
    }
}

unsigned long little(const std::string& bytes, std::size_t at, int count) {
    unsigned long value = 0;
    for (int i = 0; i < count; ++i) {
        value |= static_cast<unsigned long>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

struct Chunk {
    std::string fourCc;
    std::size_t at = 0;  // where its payload starts in the file
    std::size_t size = 0;
};

// The chunks that fill bytes [from, to) exactly, each of odd size followed
// by a zero byte.
::testing::AssertionResult splitChunks(const std::string& bytes, std::size_t from, std::size_t to,
                                       std::vector<Chunk>& chunks) {
    chunks.clear();
    while (from < to) {
        if (to - from < 8) {
            return ::testing::AssertionFailure() << "a chunk header cut short at " << from;
        }
        Chunk chunk{bytes.substr(from, 4), from + 8, little(bytes, from + 4, 4)};
        const std::size_t end = chunk.at + chunk.size + (chunk.size & 1);
        if (end > to) {
            return ::testing::AssertionFailure() << chunk.fourCc << " at " << from << " runs past its end";
        }
        if ((chunk.size & 1) != 0 && bytes[end - 1] != '\0') {
            return ::testing::AssertionFailure() << chunk.fourCc << " at " << from << ": its padding is not 0";
        }
        chunks.push_back(chunk);
        from = end;
    }
    return ::testing::AssertionSuccess();
}

// The container as a reader of the format sees it, byte by byte: RIFF size,
// VP8X (animation, canvas 640x480), ANIM (opaque black, forever), then one
// ANMF per picture that differs from the one before, its rectangle's corner
// stored halved (so even), width and height less one, the duration in 24
// bits, no blending and no disposal, holding the image chunk whose own size
// says the same. The rectangles: the whole first page, then 3x5 changed at
// (100, 50), 3x5 at (201, 151) (its corner moved to (200, 150)), and the last
// pixel alone (from (638, 478)).
TEST(AnimationEncoder, ContainerFieldsAreWrittenAsTheFormatHasThem) {
    struct Expected {
        int x, y, width, height, duration;
    };
    const std::vector<Expected> expected = {
        {0, 0, 640, 480, 40}, {100, 50, 3, 5, 80}, {200, 150, 4, 5, 40}, {638, 478, 2, 2, 30}};
    for (const bool lossless : {true, false}) {
        SCOPED_TRACE(lossless ? "lossless" : "lossy");
        std::vector<PackedColor> page(static_cast<std::size_t>(screenWidth) * screenHeight, 0);
        auto paint = [&](int left, int top, int width, int height) {
            for (int y = top; y < top + height; ++y) {
                for (int x = left; x < left + width; ++x) {
                    page[static_cast<std::size_t>(y) * screenWidth + x] =
                        0x80FF40u ^ static_cast<PackedColor>(x * 7 + y);
                }
            }
        };
        AnimationFile encoder({lossless, 80.0f});
        ASSERT_EQ(encoder.add(page, 0), "");
        paint(100, 50, 3, 5);
        ASSERT_EQ(encoder.add(page, 40), "");
        ASSERT_EQ(encoder.add(page, 80), "") << "the same page: its time goes to the frame before";
        paint(201, 151, 3, 4);
        ASSERT_EQ(encoder.add(page, 120), "");
        paint(639, 479, 1, 1);
        ASSERT_EQ(encoder.add(page, 160), "");
        ASSERT_EQ(encoder.finish(190), "");
        const std::string bytes = encoder.bytes();

        ASSERT_GE(bytes.size(), 12u);
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(little(bytes, 4, 4), bytes.size() - 8);
        EXPECT_EQ(bytes.substr(8, 4), "WEBP");
        std::vector<Chunk> chunks;
        ASSERT_TRUE(splitChunks(bytes, 12, bytes.size(), chunks));
        ASSERT_EQ(chunks.size(), 2 + expected.size());
        EXPECT_EQ(chunks[0].fourCc, "VP8X");
        ASSERT_EQ(chunks[0].size, 10u);
        EXPECT_EQ(little(bytes, chunks[0].at, 4), 0x02u) << "animation; no alpha, no reserved bit";
        EXPECT_EQ(little(bytes, chunks[0].at + 4, 3), 639u);
        EXPECT_EQ(little(bytes, chunks[0].at + 7, 3), 479u);
        EXPECT_EQ(chunks[1].fourCc, "ANIM");
        ASSERT_EQ(chunks[1].size, 6u);
        EXPECT_EQ(little(bytes, chunks[1].at, 4), 0xFF000000u) << "opaque black, as B, G, R, A";
        EXPECT_EQ(little(bytes, chunks[1].at + 4, 2), 0u) << "plays forever";
        for (std::size_t n = 0; n < expected.size(); ++n) {
            SCOPED_TRACE("frame " + std::to_string(n));
            const Chunk& frame = chunks[2 + n];
            const Expected& e = expected[n];
            EXPECT_EQ(frame.fourCc, "ANMF");
            ASSERT_GE(frame.size, 16u);
            EXPECT_EQ(little(bytes, frame.at, 3), static_cast<unsigned long>(e.x / 2));
            EXPECT_EQ(little(bytes, frame.at + 3, 3), static_cast<unsigned long>(e.y / 2));
            EXPECT_EQ(little(bytes, frame.at + 6, 3), static_cast<unsigned long>(e.width - 1));
            EXPECT_EQ(little(bytes, frame.at + 9, 3), static_cast<unsigned long>(e.height - 1));
            EXPECT_EQ(little(bytes, frame.at + 12, 3), static_cast<unsigned long>(e.duration));
            EXPECT_EQ(little(bytes, frame.at + 15, 1), 0x02u) << "no blending, no disposal, no reserved bit";
            std::vector<Chunk> image;
            ASSERT_TRUE(splitChunks(bytes, frame.at + 16, frame.at + frame.size, image));
            ASSERT_EQ(image.size(), 1u) << "no ALPH: the frames are opaque";
            const std::size_t at = image[0].at;
            if (lossless) {
                EXPECT_EQ(image[0].fourCc, "VP8L");
                ASSERT_GE(image[0].size, 5u);
                const unsigned long header = little(bytes, at + 1, 4);
                EXPECT_EQ(header & 0x3FFF, static_cast<unsigned long>(e.width - 1));
                EXPECT_EQ((header >> 14) & 0x3FFF, static_cast<unsigned long>(e.height - 1));
                EXPECT_EQ((header >> 28) & 1, 0u) << "no alpha";
            } else {
                EXPECT_EQ(image[0].fourCc, "VP8 ");
                ASSERT_GE(image[0].size, 10u);
                EXPECT_EQ(bytes.substr(at + 3, 3), "\x9d\x01\x2a");
                EXPECT_EQ(little(bytes, at + 6, 2) & 0x3FFF, static_cast<unsigned long>(e.width));
                EXPECT_EQ(little(bytes, at + 8, 2) & 0x3FFF, static_cast<unsigned long>(e.height));
            }
        }

        // And libwebp reads the same, composing the pages.
        const ReadAnimation read = readAnimation(bytes);
        ASSERT_TRUE(read.ok);
        ASSERT_EQ(read.frames.size(), expected.size());
        for (std::size_t n = 0; n < expected.size(); ++n) {
            const ReadFrame& frame = read.frames[n];
            EXPECT_EQ(frame.x, expected[n].x);
            EXPECT_EQ(frame.y, expected[n].y);
            EXPECT_EQ(frame.width, expected[n].width);
            EXPECT_EQ(frame.height, expected[n].height);
            EXPECT_EQ(frame.durationMs, expected[n].duration);
            EXPECT_FALSE(frame.blended);
            EXPECT_FALSE(frame.disposed);
        }
        if (lossless) {
            EXPECT_EQ(read.frames.back().pixels, page);
        }
    }
}

// Page `n` of a run that changes its character: a small block moving (the
// transparent form is the smaller), then a rectangle of noise that changes
// almost everywhere (the opaque one), then the block again; some pages
// repeat the one before.
std::vector<PackedColor> changingPage(int n) {
    if (n >= 24 && n < 48) {
        std::vector<PackedColor> page(static_cast<std::size_t>(screenWidth) * screenHeight, 0);
        std::uint32_t seed = 2166136261u ^ static_cast<std::uint32_t>(n / 2);  // pairs of pages the same
        for (int y = 40; y < 300; ++y) {
            for (int x = 60; x < 500; ++x) {
                seed = seed * 1664525u + 1013904223u;
                page[static_cast<std::size_t>(y) * screenWidth + x] =
                    (seed >> 8) % 16 == 0 ? 0x102030u : (seed >> 8) & 0xFFFFFFu;
            }
        }
        return page;
    }
    return sequencePage(n % 12);
}

struct Encoded {
    std::string bytes;
    long long picturesWritten = 0;
};

// The pages 0..count-1 of changingPage, 40 ms apart, through `workers`
// workers.
Encoded encodeChanging(int count, int workers, bool lossless) {
    AnimationFile encoder({lossless, 75.0f}, workers);
    EXPECT_EQ(encoder.opened(), "");
    for (int n = 0; n < count; ++n) {
        EXPECT_EQ(encoder.add(changingPage(n), 40 * n), "") << "page " << n;
    }
    EXPECT_EQ(encoder.finish(40 * count), "");
    return {encoder.bytes(), encoder.picturesWritten()};
}

// However many workers encode, each frame has the form one worker gives it,
// its trial's or its own: the same file, frame by frame the same pictures,
// times and forms, with both forms among them.
TEST(AnimationEncoder, WorkersMakeTheFileOfOneWorker) {
    const int count = 72;
    for (const bool lossless : {true, false}) {
        SCOPED_TRACE(lossless ? "lossless" : "lossy");
        const Encoded alone = encodeChanging(count, 1, lossless);
        const ReadAnimation one = readAnimation(alone.bytes);
        ASSERT_TRUE(one.ok);
        EXPECT_EQ(alone.picturesWritten, count);
        if (lossless) {
            std::size_t blended = 0;
            for (std::size_t n = 1; n < one.frames.size(); ++n) {
                blended += one.frames[n].blended ? 1 : 0;
            }
            ASSERT_GT(blended, 0u) << "the transparent form is kept at some trials";
            ASSERT_LT(blended, one.frames.size() - 1) << "and the opaque form at others";
        }
        for (const int workers : {2, 5, 16}) {
            SCOPED_TRACE(std::to_string(workers) + " workers");
            const Encoded together = encodeChanging(count, workers, lossless);
            EXPECT_EQ(together.picturesWritten, count);
            const ReadAnimation many = readAnimation(together.bytes);
            ASSERT_TRUE(many.ok);
            ASSERT_EQ(many.frames.size(), one.frames.size());
            for (std::size_t n = 0; n < one.frames.size(); ++n) {
                SCOPED_TRACE("frame " + std::to_string(n));
                EXPECT_EQ(many.frames[n].durationMs, one.frames[n].durationMs);
                EXPECT_EQ(many.frames[n].endMs, one.frames[n].endMs);
                EXPECT_EQ(many.frames[n].blended, one.frames[n].blended);
                EXPECT_EQ(many.frames[n].width * many.frames[n].height, one.frames[n].width * one.frames[n].height);
                ASSERT_TRUE(many.frames[n].pixels == one.frames[n].pixels);
            }
            EXPECT_TRUE(together.bytes == alone.bytes) << "byte for byte";
        }
    }
}

// Pages closer together than the millisecond a frame's time counts in: of
// those with one timestamp only the last shows, for the time to the next
// timestamp, so that the animation keeps the run's own speed and no frame
// shows for 0 ms. A last page at the end's own time shows for no time and
// is left out; an animation that lasts no time at all is refused.
TEST(AnimationEncoder, PicturesShorterThanAMillisecondAddUp) {
    struct Case {
        const char* what;
        std::vector<long long> starts;  // of pages 0, 1, ...
        long long end;
        std::vector<int> shown;         // the pages the frames show
        std::vector<int> ends;          // when each frame ends
    };
    const std::vector<Case> cases = {
        {"ten pages a millisecond", {0, 0, 0, 1, 1, 2, 2, 2}, 3, {2, 4, 7}, {1, 2, 3}},
        {"the last at the end", {0, 1, 1}, 1, {0}, {1}},
        {"one page a millisecond after many", {0, 0, 0, 0, 5}, 6, {3, 4}, {5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnimationFile encoder({true, 0.0f}, 3);
        for (std::size_t n = 0; n < c.starts.size(); ++n) {
            ASSERT_EQ(encoder.add(sequencePage(static_cast<int>(n)), c.starts[n]), "") << "page " << n;
        }
        ASSERT_EQ(encoder.finish(c.end), "");
        EXPECT_EQ(encoder.picturesWritten(), static_cast<long long>(c.starts.size()));
        const ReadAnimation read = readAnimation(encoder.bytes());
        ASSERT_TRUE(read.ok);
        ASSERT_EQ(read.frames.size(), c.shown.size());
        for (std::size_t k = 0; k < c.shown.size(); ++k) {
            SCOPED_TRACE("frame " + std::to_string(k));
            EXPECT_EQ(read.frames[k].endMs, c.ends[k]);
            EXPECT_GE(read.frames[k].durationMs, 1);
            EXPECT_TRUE(read.frames[k].pixels == sequencePage(c.shown[k]));
        }
    }
    AnimationFile instant({true, 0.0f}, 2);
    ASSERT_EQ(instant.add(sequencePage(0), 0), "");
    ASSERT_EQ(instant.add(sequencePage(1), 0), "");
    const std::string refused = instant.finish(0);
    EXPECT_NE(refused.find("shorter than a millisecond"), std::string::npos) << refused;
}

// A write that fails while workers are busy (here the file size limit, with
// SIGXFSZ ignored) stops the encoder at the next page with the cause; every
// worker stops, nothing more is taken, and abandoning the file leaves
// nothing behind.
TEST(AnimationEncoder, FailedWriteWithWorkersBusyStopsEverything) {
    struct sigaction ignore {};
    struct sigaction saved {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &saved), 0);
    rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    limited.rlim_cur = 300 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::string failure;
    int added = 0;
    {
        AnimationFile encoder({true, 0.0f}, 6);
        // Noise pages of some 500 kB each: the second frame's write fails.
        for (; added < 200 && failure.empty(); ++added) {
            failure = encoder.add(changingPage(24 + 2 * (added % 12)), 40 * added);
        }
        if (failure.empty()) {
            failure = encoder.finish(40 * added);
        }
        EXPECT_NE(encoder.add(changingPage(0), 40 * added), "") << "nothing is taken after a failure";
        EXPECT_NE(encoder.finish(40 * added + 40), "");
        encoder.abandon();
        EXPECT_EQ(encoder.folder().entries(), std::vector<std::string>{});
    }
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    ASSERT_EQ(sigaction(SIGXFSZ, &saved, nullptr), 0);
    EXPECT_NE(failure.find("file too large (the process's file size limit, ulimit -f, is reached)"), std::string::npos)
        << failure;
    EXPECT_LT(added, 40) << "stopped soon after the failed write";
}

TEST(ProgressLine, SaysWhereTheRunIsAndWhatIsLeft) {
    EXPECT_EQ(capture::progressText(0, 2000, 3.2), "fountain-capture: picture 0 of 2000 (0%), 3 s");
    EXPECT_EQ(capture::progressText(500, 2000, 4.0), "fountain-capture: picture 500 of 2000 (25%), 4 s, about 12 s left");
    EXPECT_EQ(capture::progressText(1999, 2000, 100.0),
              "fountain-capture: picture 1999 of 2000 (99%), 1 min 40 s, about 0 s left");
    EXPECT_EQ(capture::progressText(2000, 2000, 7300.0), "fountain-capture: picture 2000 of 2000 (100%), 2 h 1 min");
}

}  // namespace
