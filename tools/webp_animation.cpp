// Animated WebP output, written as it is made: which frames to write and in
// which form. libwebp encodes each frame (WebPEncode, into memory); the
// container around the frames (webp_container) is written by this program,
// because libwebp's own writers of animations (its animation encoder and its
// mux library) assemble the whole file in memory at the end, so that a long
// run would keep every frame until then. The RIFF size and the alpha flag are
// known at the end only and patched in.
//
// Each frame is the rectangle that changed since the page before, its corner
// moved up and left to even coordinates (ANMF stores them halved), shown
// without disposal, in one of two forms: opaque, replacing that rectangle of
// the canvas, or (lossless only) with the rectangle's unchanged pixels
// transparent, blended onto the canvas. Which is smaller depends on how much
// of the rectangle changes: the opaque one by a quarter for pictures 0.1 s
// apart, the transparent one by a few percent for pictures 0.01 s apart.
// Trying both for every frame takes half as long again, so both are tried
// every few frames and the smaller form is kept until the next trial (a run's
// pictures change slowly).
//
// A page the same as the one before adds its time to the frame before, so a
// frame is held back until the next page that differs (or the end) gives its
// duration.
#include "webp_animation.h"

#include "webp_container.h"

#include <webp/encode.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace capture {

namespace {

const char* encodingErrorText(WebPEncodingError error) {
    switch (error) {
    case VP8_ENC_OK:
        return "no error";
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
        return "out of memory";
    default:
        return "the encoder failed";
    }
}

constexpr std::uint32_t clearPixel = 0x00000000u;
constexpr int framesBetweenTrials = 7;  // of the two forms

// WebPEncode's output goes here: the picture's custom_ptr is the vector.
int appendEncoded(const uint8_t* data, size_t size, const WebPPicture* picture) {
    auto* to = static_cast<std::vector<unsigned char>*>(picture->custom_ptr);
    to->insert(to->end(), data, data + size);
    return 1;
}

// A 640x480 (or smaller) ARGB picture owned by libwebp's allocator.
struct Picture {
    WebPPicture picture;
    bool ok = false;
    Picture(int width, int height) {
        ok = WebPPictureInit(&picture) != 0;
        picture.use_argb = 1;
        picture.width = width;
        picture.height = height;
        ok = ok && WebPPictureAlloc(&picture) != 0;
    }
    ~Picture() { WebPPictureFree(&picture); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    std::uint32_t* row(int y) { return picture.argb + static_cast<std::size_t>(y) * picture.argb_stride; }
};

}  // namespace

// What encoding needs across frames: the configurations, built once, the
// page being encoded, the one before, and room for the transparent form.
struct AnimationPictures {
    WebPConfig config;
    WebPConfig stillConfig;  // lossless, for the 1x1 frame that only shows time passing
    Picture canvas{screenWidth, screenHeight};
    Picture blended{screenWidth, screenHeight};
    std::vector<std::uint32_t> previous =
        std::vector<std::uint32_t>(static_cast<std::size_t>(screenWidth) * screenHeight);
    std::vector<unsigned char> encoded;  // WebPEncode's still file
};

long long animationTimestamp(long long index, long long every, double step) {
    // Extended precision holds index * every exactly (it is below 2^64) and
    // its product with the step to a relative 2^-63, far below half a
    // millisecond for any time that fits in a long long.
    const long double ms = static_cast<long double>(index) * static_cast<long double>(every) * step * 1000.0L;
    return ms >= 9.2e18L ? LLONG_MAX : std::llround(ms);
}

AnimationEncoder::AnimationEncoder(const AnimationQuality& quality, OutputFile& out)
    : out_(out), pictures_(std::make_unique<AnimationPictures>()) {
    AnimationPictures& p = *pictures_;
    if (!WebPConfigInit(&p.config) || !WebPConfigInit(&p.stillConfig)) {
        failure_ = "libwebp is not the version this program was built with";
        return;
    }
    lossless_ = quality.lossless;
    if (quality.lossless) {
        // Level 3 of 9: on these pictures the higher levels save 3% at most
        // and take twice the time.
        WebPConfigLosslessPreset(&p.config, 3);
        p.config.exact = 1;
    } else {
        p.config.quality = quality.quality;
    }
    WebPConfigLosslessPreset(&p.stillConfig, 0);
    p.stillConfig.exact = 1;
    if (!p.canvas.ok || !p.blended.ok) {
        failure_ = "out of memory";
    }
}

AnimationEncoder::~AnimationEncoder() = default;

std::string AnimationEncoder::fail(const std::string& cause) {
    failure_ = cause;
    return failure_;
}

std::string AnimationEncoder::append(const std::vector<unsigned char>& bytes) {
    if (written_ + bytes.size() - 8 > largestRiffPayload) {
        return fail("the animation is larger than a WebP file can be (4 GiB)");
    }
    if (!out_.write(bytes.data(), bytes.size())) {
        return fail(out_.failure());
    }
    written_ += bytes.size();
    return "";
}

std::string AnimationEncoder::writeHeader() { return append(animationHeader(screenWidth, screenHeight)); }

std::string AnimationEncoder::writeFrame(const Frame& frame, long long durationMs) {
    const FramePlacement placement{frame.x, frame.y, frame.width, frame.height, durationMs, frame.blend};
    const std::string failure = append(frameHeader(placement, frame.chunks.size()));
    return failure.empty() ? append(frame.chunks) : failure;
}

// Writes the held frame, shown until `endMs`. Beyond the 24 bits of one
// frame's duration the canvas is shown on by 1x1 transparent frames.
std::string AnimationEncoder::writeHeld(long long endMs) {
    long long left = endMs - held_.startMs;
    std::string failure = writeFrame(held_, std::min(left, longestFrame));
    left -= longestFrame;
    if (left > 0 && failure.empty() && stillChunks_.empty()) {
        Picture pixel(1, 1);
        if (!pixel.ok) {
            return fail("out of memory");
        }
        pixel.row(0)[0] = clearPixel;
        std::vector<unsigned char>& encoded = pictures_->encoded;
        encoded.clear();
        pixel.picture.writer = appendEncoded;
        pixel.picture.custom_ptr = &encoded;
        bool alpha = false;
        if (!WebPEncode(&pictures_->stillConfig, &pixel.picture) || !takeImageChunks(encoded, stillChunks_, alpha)) {
            return fail(std::string("libwebp: ") + encodingErrorText(pixel.picture.error_code));
        }
        alpha_ = alpha_ || alpha;
    }
    Frame still;
    still.width = 1;
    still.height = 1;
    still.blend = true;
    for (; left > 0 && failure.empty(); left -= longestFrame) {
        still.chunks = stillChunks_;
        failure = writeFrame(still, std::min(left, longestFrame));
    }
    return failure;
}

// Encodes the rectangle of the canvas into `chunks`; with `transparent`,
// its pixels that equal the previous page's made transparent (no chunks when
// there are none).
std::string AnimationEncoder::encode(int x, int y, int width, int height, bool transparent,
                                     std::vector<unsigned char>& chunks) {
    AnimationPictures& p = *pictures_;
    Picture& source = transparent ? p.blended : p.canvas;
    chunks.clear();
    if (transparent) {
        bool unchanged = false;
        for (int row = y; row < y + height; ++row) {
            const std::uint32_t* now = p.canvas.row(row);
            const std::uint32_t* before = p.previous.data() + static_cast<std::size_t>(row) * screenWidth;
            std::uint32_t* to = p.blended.row(row);
            for (int column = x; column < x + width; ++column) {
                const bool same = now[column] == before[column];
                to[column] = same ? clearPixel : now[column];
                unchanged = unchanged || same;
            }
        }
        if (!unchanged) {
            return "";
        }
    }
    WebPPicture view;
    if (!WebPPictureView(&source.picture, x, y, width, height, &view)) {
        return fail("libwebp: cannot take a rectangle of the picture");
    }
    p.encoded.clear();
    view.writer = appendEncoded;
    view.custom_ptr = &p.encoded;
    const int encoded = WebPEncode(&p.config, &view);
    const WebPEncodingError error = view.error_code;
    WebPPictureFree(&view);  // what lossy encoding made of it; the pixels stay the source's
    bool alpha = false;
    if (!encoded) {
        return fail(std::string("libwebp: ") + encodingErrorText(error));
    }
    if (!takeImageChunks(p.encoded, chunks, alpha) || alpha != transparent) {
        return fail("libwebp made a picture this program cannot read");
    }
    return "";
}

std::string AnimationEncoder::add(const PackedColor* page, long long timestampMs) {
    if (!failure_.empty()) {
        return failure_;
    }
    if (finished_) {
        return fail("the animation is finished");
    }
    if (timestampMs < 0 || timestampMs > longestAnimation) {
        return fail("a frame's time is beyond what a WebP animation can hold");
    }
    if (started_ && timestampMs < lastMs_) {
        return fail("a frame's time is earlier than the one before");
    }
    lastMs_ = timestampMs;
    AnimationPictures& p = *pictures_;
    // The page into the canvas, finding the rectangle where it differs from
    // the one before: rows top to bottom, columns left to right.
    int top = screenHeight, bottom = -1, left = screenWidth, right = -1;
    for (int y = 0; y < screenHeight; ++y) {
        const PackedColor* from = page + static_cast<std::size_t>(y) * screenWidth;
        const std::uint32_t* before = p.previous.data() + static_cast<std::size_t>(y) * screenWidth;
        std::uint32_t* to = p.canvas.row(y);
        int first = screenWidth, last = -1;
        for (int x = 0; x < screenWidth; ++x) {
            to[x] = 0xFF000000u | (from[x] & 0xFFFFFFu);
            if (to[x] != before[x]) {
                first = std::min(first, x);
                last = x;
            }
        }
        if (last >= 0) {
            top = std::min(top, y);
            bottom = y;
            left = std::min(left, first);
            right = std::max(right, last);
        }
    }
    std::string failure;
    if (!started_) {
        failure = writeHeader();
        top = 0, bottom = screenHeight - 1, left = 0, right = screenWidth - 1;
    } else if (bottom < 0) {
        return "";  // the same picture: the held frame is shown on
    } else {
        failure = writeHeld(timestampMs);
    }
    if (!failure.empty()) {
        return failure;
    }
    left &= ~1;
    top &= ~1;
    const int width = right - left + 1;
    const int height = bottom - top + 1;
    Frame& frame = held_;
    frame.x = left;
    frame.y = top;
    frame.width = width;
    frame.height = height;
    frame.startMs = timestampMs;
    bool blend = false;
    if (!lossless_ || !started_) {
        failure = encode(left, top, width, height, false, frame.chunks);
    } else if (untilTrial_ == 0) {
        failure = encode(left, top, width, height, false, frame.chunks);
        if (failure.empty()) {
            failure = encode(left, top, width, height, true, other_);
        }
        blending_ = !other_.empty() && other_.size() < frame.chunks.size();
        if (blending_) {
            frame.chunks.swap(other_);
        }
        blend = blending_;
        untilTrial_ = framesBetweenTrials;
    } else {
        --untilTrial_;
        frame.chunks.clear();
        if (blending_) {
            failure = encode(left, top, width, height, true, frame.chunks);
            blend = !frame.chunks.empty();
        }
        if (failure.empty() && frame.chunks.empty()) {
            failure = encode(left, top, width, height, false, frame.chunks);
        }
    }
    frame.blend = blend;
    alpha_ = alpha_ || blend;  // a transparent form has a transparent pixel
    if (!failure.empty()) {
        return failure;
    }
    for (int y = top; y <= bottom; ++y) {
        std::memcpy(p.previous.data() + static_cast<std::size_t>(y) * screenWidth + left, p.canvas.row(y) + left,
                    static_cast<std::size_t>(width) * sizeof(std::uint32_t));
    }
    started_ = true;
    return "";
}

std::string AnimationEncoder::finish(long long endMs) {
    if (!failure_.empty()) {
        return failure_;
    }
    if (finished_) {
        return fail("the animation is finished");
    }
    if (!started_) {
        return fail("the animation has no pictures");
    }
    if (endMs < lastMs_) {
        return fail("the animation ends before its last frame begins");
    }
    if (endMs > longestAnimation) {
        return fail("the animation is longer than a WebP animation can be");
    }
    std::string failure = writeHeld(endMs);
    if (!failure.empty()) {
        return failure;
    }
    const std::vector<unsigned char> size = riffSize(written_);
    const unsigned char flags = vp8xFlags(alpha_);
    if (!out_.patch(riffSizeOffset, size.data(), size.size()) || !out_.patch(vp8xFlagsOffset, &flags, 1)) {
        return fail(out_.failure());
    }
    finished_ = true;
    return "";
}

}  // namespace capture
