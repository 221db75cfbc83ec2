// Animated WebP reading: the animation decoder gives each frame composed onto
// the canvas as a viewer shows it; the demuxer gives each frame's duration
// and bitstream, whose features say whether it is lossless.
#include "webp_reader.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <fstream>
#include <sstream>

ReadAnimation readAnimation(const std::string& bytes) {
    ReadAnimation animation;
    const WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        return animation;
    }
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (decoder == nullptr) {
        return animation;
    }
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder, &info)) {
        WebPAnimDecoderDelete(decoder);
        return animation;
    }
    animation.width = static_cast<int>(info.canvas_width);
    animation.height = static_cast<int>(info.canvas_height);
    animation.loopCount = info.loop_count;
    const WebPDemuxer* demuxer = WebPAnimDecoderGetDemuxer(decoder);
    bool ok = true;
    for (int index = 1; ok && WebPAnimDecoderHasMoreFrames(decoder); ++index) {
        uint8_t* rgba = nullptr;
        ReadFrame frame;
        if (!WebPAnimDecoderGetNext(decoder, &rgba, &frame.endMs)) {
            ok = false;
            break;
        }
        WebPIterator iterator;
        if (!WebPDemuxGetFrame(demuxer, index, &iterator)) {
            ok = false;
            break;
        }
        frame.durationMs = iterator.duration;
        frame.x = iterator.x_offset;
        frame.y = iterator.y_offset;
        frame.width = iterator.width;
        frame.height = iterator.height;
        frame.blended = iterator.blend_method == WEBP_MUX_BLEND;
        frame.disposed = iterator.dispose_method == WEBP_MUX_DISPOSE_BACKGROUND;
        WebPBitstreamFeatures features;
        ok = WebPGetFeatures(iterator.fragment.bytes, iterator.fragment.size, &features) == VP8_STATUS_OK;
        frame.lossless = features.format == 2;
        frame.hasAlpha = features.has_alpha != 0;
        WebPDemuxReleaseIterator(&iterator);
        const std::size_t count = static_cast<std::size_t>(animation.width) * animation.height;
        frame.pixels.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const uint8_t* p = rgba + 4 * i;
            frame.pixels[i] = (PackedColor{p[0]} << 16) | (PackedColor{p[1]} << 8) | p[2];
            frame.opaque = frame.opaque && p[3] == 255;
        }
        animation.frames.push_back(std::move(frame));
    }
    WebPAnimDecoderDelete(decoder);
    animation.ok = ok;
    return animation;
}

ReadAnimation readAnimationFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return {};
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return readAnimation(bytes.str());
}
