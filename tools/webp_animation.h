// The animated picture: 640x480 pages handed over one by one as the run makes
// them and encoded into an animated WebP through libwebp's animation encoder,
// which keeps the frames compressed, never the pages themselves.
#pragma once

#include "platform.h"

#include <cstddef>
#include <string>

struct WebPAnimEncoder;
struct WebPPicture;

namespace capture {

// How the frames are compressed: exactly (every pixel kept) or lossily at
// `quality` from 0 (smallest) to 100 (best).
struct AnimationQuality {
    bool lossless = false;
    float quality = 0.0f;
};

// The longest animation a WebP file can time, in milliseconds.
inline constexpr long long longestAnimation = 2147483647;

// When picture `index` (from 0) of an animation starts, in milliseconds, when
// it shows every `every`-th frame of a run at `step` seconds a frame:
// index * every * step rounded to the nearest millisecond once, so that the
// rounding of one picture's time never adds to the next (LLONG_MAX when
// beyond any millisecond count).
long long animationTimestamp(long long index, long long every, double step);

// An animation being encoded. Pages are added in order, each with the
// timestamp it starts at; finish() gives the bytes of the whole file.
class AnimationEncoder {
public:
    explicit AnimationEncoder(const AnimationQuality& quality);
    ~AnimationEncoder();
    AnimationEncoder(const AnimationEncoder&) = delete;
    AnimationEncoder& operator=(const AnimationEncoder&) = delete;

    // Adds the 640x480 `page` (0x00RRGGBB words), shown from `timestampMs`
    // (not earlier than the previous page's) until the next one. Returns ""
    // or the cause of the failure; after a failure the encoder takes nothing more.
    std::string add(const PackedColor* page, long long timestampMs);

    // Ends the last page at `endMs` and assembles the file; its bytes stay
    // valid until the encoder is destroyed. Returns "" or the cause.
    std::string finish(long long endMs);
    const unsigned char* bytes() const { return bytes_; }
    std::size_t size() const { return size_; }

private:
    std::string fail(const std::string& cause);

    AnimationQuality quality_;
    WebPAnimEncoder* encoder_ = nullptr;
    WebPPicture* picture_ = nullptr;
    std::string failure_;
    unsigned char* bytes_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace capture
