// The animated picture: 640x480 pages handed over one by one as the run makes
// them, each encoded at once (the rectangle that changed since the one
// before) and written out as a frame of an animated WebP, so that memory
// stays the same however long the animation.
#pragma once

#include "output_file.h"
#include "platform.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace capture {

// How the frames are compressed: exactly (every pixel kept) or lossily at
// `quality` from 0 (smallest) to 100 (best).
struct AnimationQuality {
    bool lossless = false;
    float quality = 0.0f;
};

// The longest animation a WebP file can time, in milliseconds.
inline constexpr long long longestAnimation = 2147483647;

// The longest a WebP frame can be shown, in milliseconds (24 bits); a picture
// shown longer is written as more frames.
inline constexpr long long longestFrame = 0xFFFFFF;

// When picture `index` (from 0) of an animation starts, in milliseconds, when
// it shows every `every`-th frame of a run at `step` seconds a frame:
// index * every * step rounded to the nearest millisecond once, so that the
// rounding of one picture's time never adds to the next (LLONG_MAX when
// beyond any millisecond count).
long long animationTimestamp(long long index, long long every, double step);

struct AnimationPictures;

// An animation being encoded into `out`, an output opened patchable with
// nothing written yet. Pages are added in order, each with the timestamp it
// starts at; finish() ends the last one and completes the file's bytes (the
// caller then finishes `out`). The encoder holds the previous page and one
// encoded frame, never more.
class AnimationEncoder {
public:
    AnimationEncoder(const AnimationQuality& quality, OutputFile& out);
    ~AnimationEncoder();
    AnimationEncoder(const AnimationEncoder&) = delete;
    AnimationEncoder& operator=(const AnimationEncoder&) = delete;

    // Adds the 640x480 `page` (0x00RRGGBB words), shown from `timestampMs`
    // (not earlier than the previous page's) until the next one. Returns ""
    // or the cause of the failure (a failed write: out.failure() names it);
    // after a failure the encoder takes nothing more.
    std::string add(const PackedColor* page, long long timestampMs);

    // Ends the last page at `endMs` and writes what remains of the file.
    // Returns "" or the cause, as add().
    std::string finish(long long endMs);

private:
    // One encoded frame whose duration is not known yet.
    struct Frame {
        int x = 0, y = 0, width = 0, height = 0;
        bool blend = false;
        long long startMs = 0;
        std::vector<unsigned char> chunks;  // its ALPH/VP8/VP8L chunks as they stand in the file
    };

    std::string fail(const std::string& cause);
    std::string encode(int x, int y, int width, int height, bool transparent, std::vector<unsigned char>& chunks);
    std::string writeHeader();
    std::string writeFrame(const Frame& frame, long long durationMs);
    std::string writeHeld(long long endMs);
    std::string append(const std::vector<unsigned char>& bytes);

    OutputFile& out_;
    std::unique_ptr<AnimationPictures> pictures_;
    std::string failure_;
    bool started_ = false;  // the header is written and a frame is held
    bool finished_ = false;
    bool alpha_ = false;  // some frame has transparent pixels
    bool lossless_ = false;
    bool blending_ = false;  // the transparent form was the smaller at the last trial
    int untilTrial_ = 0;     // frames until both forms are tried again
    long long lastMs_ = 0;   // the latest page's timestamp
    unsigned long long written_ = 0;
    Frame held_;
    std::vector<unsigned char> other_;        // the other form's chunks, at a trial
    std::vector<unsigned char> stillChunks_;  // a 1x1 transparent frame: the canvas shown on, unchanged
};

}  // namespace capture
