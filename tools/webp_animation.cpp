// Animated WebP output through libwebp's animation encoder (libwebpmux). The
// encoder compares each page with the one before, encodes only the rectangle
// that changed and keeps the encoded frames until the file is assembled, so
// memory grows with the compressed animation, not with the pages.
#include "webp_animation.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <climits>
#include <cmath>

namespace capture {

namespace {

const char* encodingErrorText(WebPEncodingError error) {
    switch (error) {
    case VP8_ENC_OK:
        return "no error";
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
        return "out of memory";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
        return "the animation is larger than a WebP file can be (4 GiB)";
    default:
        return "the encoder failed";
    }
}

}  // namespace

long long animationTimestamp(long long index, long long every, double step) {
    // Extended precision holds index * every exactly (it is below 2^64) and
    // its product with the step to a relative 2^-63, far below half a
    // millisecond for any time that fits in a long long.
    const long double ms = static_cast<long double>(index) * static_cast<long double>(every) * step * 1000.0L;
    return ms >= 9.2e18L ? LLONG_MAX : std::llround(ms);
}

AnimationEncoder::AnimationEncoder(const AnimationQuality& quality) : quality_(quality) {
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) {
        failure_ = "libwebp is not the version this program was built with";
        return;
    }
    options.anim_params.loop_count = 0;         // play forever
    options.anim_params.bgcolor = 0xFF000000u;  // opaque black, the programs' own background
    options.allow_mixed = 0;
    encoder_ = WebPAnimEncoderNew(screenWidth, screenHeight, &options);
    picture_ = new WebPPicture;
    if (encoder_ == nullptr || !WebPPictureInit(picture_)) {
        failure_ = "libwebp could not start its animation encoder";
        return;
    }
    picture_->use_argb = 1;
    picture_->width = screenWidth;
    picture_->height = screenHeight;
    if (!WebPPictureAlloc(picture_)) {
        failure_ = "out of memory";
    }
}

AnimationEncoder::~AnimationEncoder() {
    if (picture_ != nullptr) {
        WebPPictureFree(picture_);
        delete picture_;
    }
    WebPAnimEncoderDelete(encoder_);
    WebPFree(bytes_);
}

std::string AnimationEncoder::fail(const std::string& cause) {
    failure_ = cause;
    return failure_;
}

std::string AnimationEncoder::add(const PackedColor* page, long long timestampMs) {
    if (!failure_.empty()) {
        return failure_;
    }
    if (timestampMs < 0 || timestampMs > longestAnimation) {
        return fail("a frame's time is beyond what a WebP animation can hold");
    }
    for (int y = 0; y < screenHeight; ++y) {
        const PackedColor* from = page + static_cast<std::size_t>(y) * screenWidth;
        uint32_t* to = picture_->argb + static_cast<std::size_t>(y) * picture_->argb_stride;
        for (int x = 0; x < screenWidth; ++x) {
            to[x] = 0xFF000000u | (from[x] & 0xFFFFFFu);
        }
    }
    WebPConfig config;
    if (!WebPConfigInit(&config)) {
        return fail("libwebp is not the version this program was built with");
    }
    if (quality_.lossless) {
        // Level 3 of 9: on these pictures the higher levels save 3% at most
        // and take twice the time.
        WebPConfigLosslessPreset(&config, 3);
        config.exact = 1;
    } else {
        config.quality = quality_.quality;
    }
    if (!WebPAnimEncoderAdd(encoder_, picture_, static_cast<int>(timestampMs), &config)) {
        const char* cause = WebPAnimEncoderGetError(encoder_);
        return fail(std::string("libwebp: ") +
                    (cause != nullptr && *cause != '\0' ? cause : encodingErrorText(picture_->error_code)));
    }
    return "";
}

std::string AnimationEncoder::finish(long long endMs) {
    if (!failure_.empty()) {
        return failure_;
    }
    if (endMs < 0 || endMs > longestAnimation) {
        return fail("the animation is longer than a WebP animation can be");
    }
    if (!WebPAnimEncoderAdd(encoder_, nullptr, static_cast<int>(endMs), nullptr)) {
        return fail(std::string("libwebp: ") + WebPAnimEncoderGetError(encoder_));
    }
    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAssemble(encoder_, &data)) {
        return fail(std::string("libwebp: ") + WebPAnimEncoderGetError(encoder_));
    }

    bytes_ = const_cast<unsigned char*>(data.bytes);
    size_ = data.size;
    // The encoded frames are in the file now; the encoder's copies can go.
    WebPAnimEncoderDelete(encoder_);
    encoder_ = nullptr;
    return "";
}

}  // namespace capture
