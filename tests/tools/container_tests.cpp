// The animated WebP container's bytes, without frames of a run: the headers
// field by field, the frame header's fields at their limits, and the image
// chunks taken out of still files that libwebp made or that are malformed.
#include "webp_container.h"

#include <webp/encode.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

unsigned long long little(const Bytes& bytes, std::size_t at, int count) {
    unsigned long long value = 0;
    for (int i = 0; i < count; ++i) {
        value |= static_cast<unsigned long long>(bytes.at(at + i)) << (8 * i);
    }
    return value;
}

std::string fourCc(const Bytes& bytes, std::size_t at) { return std::string(bytes.begin() + at, bytes.begin() + at + 4); }

void putChunk(Bytes& to, const char* code, const Bytes& payload) {
    to.insert(to.end(), code, code + 4);
    for (int i = 0; i < 4; ++i) {
        to.push_back(static_cast<unsigned char>(payload.size() >> (8 * i)));
    }
    to.insert(to.end(), payload.begin(), payload.end());
    if (payload.size() % 2 == 1) {
        to.push_back(0);
    }
}

// A still file of the given chunks, its RIFF size right.
Bytes stillFile(const std::vector<std::pair<const char*, Bytes>>& chunks) {
    Bytes file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
    for (const auto& [code, payload] : chunks) {
        putChunk(file, code, payload);
    }
    const std::size_t size = file.size() - 8;
    for (int i = 0; i < 4; ++i) {
        file[4 + i] = static_cast<unsigned char>(size >> (8 * i));
    }
    return file;
}

int appendTo(const uint8_t* data, size_t size, const WebPPicture* picture) {
    auto* to = static_cast<Bytes*>(picture->custom_ptr);
    to->insert(to->end(), data, data + size);
    return 1;
}

// A 5x3 picture encoded by libwebp, lossless or lossy, with one pixel
// transparent or none.
Bytes encodedStill(bool lossless, bool transparent) {
    WebPConfig config;
    EXPECT_TRUE(WebPConfigInit(&config));
    config.lossless = lossless ? 1 : 0;
    config.exact = 1;
    WebPPicture picture;
    EXPECT_TRUE(WebPPictureInit(&picture));
    picture.use_argb = 1;
    picture.width = 5;
    picture.height = 3;
    EXPECT_TRUE(WebPPictureAlloc(&picture));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            picture.argb[y * picture.argb_stride + x] = 0xFF000000u | static_cast<std::uint32_t>(x * 0x350713 + y * 91);
        }
    }
    if (transparent) {
        picture.argb[0] = 0;
    }
    Bytes file;
    picture.writer = appendTo;
    picture.custom_ptr = &file;
    EXPECT_TRUE(WebPEncode(&config, &picture));
    WebPPictureFree(&picture);
    return file;
}

// The fourCCs of a run of chunks, checking that they fill it exactly.
std::vector<std::string> chunkCodes(const Bytes& chunks) {
    std::vector<std::string> codes;
    for (std::size_t at = 0; at < chunks.size();) {
        if (chunks.size() - at < 8) {
            ADD_FAILURE() << "a chunk header cut short at " << at;
            break;
        }
        const unsigned long long size = little(chunks, at + 4, 4);
        codes.push_back(fourCc(chunks, at));
        at += 8 + size + (size & 1);
        if (at > chunks.size()) {
            ADD_FAILURE() << codes.back() << " runs past the end";
        }
    }
    return codes;
}

TEST(WebpContainer, HeaderIsRiffVp8xAndAnim) {
    const Bytes header = capture::animationHeader(640, 480);
    ASSERT_EQ(header.size(), 12u + 18u + 14u);
    EXPECT_EQ(fourCc(header, 0), "RIFF");
    EXPECT_EQ(little(header, 4, 4), 0u) << "patched at the end";
    EXPECT_EQ(fourCc(header, 8), "WEBP");
    EXPECT_EQ(fourCc(header, 12), "VP8X");
    EXPECT_EQ(little(header, 16, 4), 10u);
    EXPECT_EQ(header[capture::vp8xFlagsOffset], 0x02u) << "animation, no alpha";
    EXPECT_EQ(little(header, 21, 3), 0u) << "reserved";
    EXPECT_EQ(little(header, 24, 3), 639u);
    EXPECT_EQ(little(header, 27, 3), 479u);
    EXPECT_EQ(fourCc(header, 30), "ANIM");
    EXPECT_EQ(little(header, 34, 4), 6u);
    EXPECT_EQ(little(header, 38, 4), 0xFF000000u) << "opaque black, as B, G, R, A";
    EXPECT_EQ(little(header, 42, 2), 0u) << "plays forever";

    EXPECT_EQ(capture::vp8xFlags(false), 0x02u);
    EXPECT_EQ(capture::vp8xFlags(true), 0x12u);
    EXPECT_EQ(capture::riffSize(44), (Bytes{36, 0, 0, 0}));
    EXPECT_EQ(capture::riffSize(capture::largestRiffPayload + 8), (Bytes{0xF6, 0xFF, 0xFF, 0xFF}));
}

TEST(WebpContainer, FrameHeaderHoldsEveryFieldAtItsLimits) {
    struct Case {
        capture::FramePlacement frame;
        std::size_t chunks;
    };
    const std::vector<Case> cases = {
        {{0, 0, 640, 480, 40, false}, 1234},
        {{638, 478, 2, 2, 0, true}, 20},
        {{100, 50, 1, 1, 0xFFFFFF, false}, 0},
        {{2 * 0xFFFFFF, 2 * 0xFFFFFF, 0x1000000, 0x1000000, 1, true}, 7},  // the largest the fields hold
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frame.x) + "," + std::to_string(c.frame.y) + " " + std::to_string(c.frame.width) +
                     "x" + std::to_string(c.frame.height));
        const Bytes header = capture::frameHeader(c.frame, c.chunks);
        ASSERT_EQ(header.size(), 24u);
        EXPECT_EQ(fourCc(header, 0), "ANMF");
        EXPECT_EQ(little(header, 4, 4), 16 + c.chunks) << "the chunks follow within ANMF";
        EXPECT_EQ(little(header, 8, 3), static_cast<unsigned long long>(c.frame.x / 2)) << "stored halved";
        EXPECT_EQ(little(header, 11, 3), static_cast<unsigned long long>(c.frame.y / 2));
        EXPECT_EQ(little(header, 14, 3), static_cast<unsigned long long>(c.frame.width - 1));
        EXPECT_EQ(little(header, 17, 3), static_cast<unsigned long long>(c.frame.height - 1));
        EXPECT_EQ(little(header, 20, 3), static_cast<unsigned long long>(c.frame.durationMs));
        EXPECT_EQ(header[23], c.frame.blend ? 0x00u : 0x02u) << "blending bit; never disposed";
    }
}

// What libwebp writes: VP8L alone (its alpha bit telling transparency), or
// VP8 with ALPH before it when some pixel is transparent; VP8X is left out.
TEST(WebpContainer, ImageChunksOfLibwebpsStillFiles) {
    struct Case {
        bool lossless, transparent;
        std::vector<std::string> codes;
    };
    const std::vector<Case> cases = {
        {true, false, {"VP8L"}},
        {true, true, {"VP8L"}},
        {false, false, {"VP8 "}},
        {false, true, {"ALPH", "VP8 "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lossless ? "lossless" : "lossy") + (c.transparent ? ", transparent" : ", opaque"));
        const Bytes file = encodedStill(c.lossless, c.transparent);
        Bytes chunks = {1, 2, 3};  // replaced, not appended to
        bool alpha = !c.transparent;
        ASSERT_TRUE(capture::takeImageChunks(file, chunks, alpha));
        EXPECT_EQ(alpha, c.transparent);
        EXPECT_EQ(chunkCodes(chunks), c.codes);
        // The chunks are the file's own bytes, in the file's order.
        const std::string whole(file.begin(), file.end());
        EXPECT_NE(whole.find(std::string(chunks.begin(), chunks.end())), std::string::npos);
    }
}

// Other chunks are skipped, each with its padding; a file that is not a
// WebP, a chunk that runs past the end or a header cut short is refused.
TEST(WebpContainer, ImageChunksOfHandMadeFiles) {
    const Bytes image = {0x2F, 0, 0, 0, 0, 0xAA, 0xBB};  // odd: a padding byte follows
    const Bytes good = stillFile({{"VP8X", Bytes(10, 0)}, {"ICCP", Bytes(3, 9)}, {"VP8L", image}, {"EXIF", {1}}});
    Bytes chunks;
    bool alpha = true;
    ASSERT_TRUE(capture::takeImageChunks(good, chunks, alpha));
    EXPECT_FALSE(alpha);
    Bytes expected;
    putChunk(expected, "VP8L", image);
    EXPECT_EQ(chunks, expected);

    Bytes withAlphaBit = image;
    withAlphaBit[4] = 0x10;  // bit 28 of the four bytes after the signature
    ASSERT_TRUE(capture::takeImageChunks(stillFile({{"VP8L", withAlphaBit}}), chunks, alpha));
    EXPECT_TRUE(alpha);

    Bytes cutShort = good;
    cutShort.resize(good.size() - 3);
    Bytes notWebp = good;
    notWebp[8] = 'X';
    Bytes notRiff = good;
    notRiff[0] = 'X';
    Bytes headerCut = stillFile({{"VP8L", image}});
    headerCut.insert(headerCut.end(), {'E', 'X', 'I'});
    const std::vector<std::pair<const char*, Bytes>> bad = {
        {"cut short inside a chunk", cutShort},
        {"not WEBP", notWebp},
        {"not RIFF", notRiff},
        {"a chunk header cut short", headerCut},
        {"no image chunk", stillFile({{"VP8X", Bytes(10, 0)}})},
        {"shorter than a RIFF header", Bytes{'R', 'I', 'F', 'F'}},
    };
    for (const auto& [what, file] : bad) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(capture::takeImageChunks(file, chunks, alpha));
    }
}

}  // namespace
