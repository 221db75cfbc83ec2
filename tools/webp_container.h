// The byte layout of an animated WebP file, apart from what goes in it: the
// headers before the first frame, the header of each frame, the fields
// patched in at the end, and the image chunks taken out of a still WebP file
// as libwebp's encoder writes one.
//
// The file: RIFF header, VP8X (animation, canvas size), ANIM (background,
// loop count), then one ANMF per frame holding the frame's image chunks (VP8L,
// or VP8 with ALPH). Every field is little-endian; a chunk of odd size is
// followed by a zero byte that its size leaves out.
#pragma once

#include <cstddef>
#include <vector>

namespace capture {

// The largest RIFF payload a WebP file can have (as libwebp reads them).
inline constexpr unsigned long long largestRiffPayload = 0xFFFFFFFFull - 8 - 1;

// Where the RIFF size (4 bytes) and VP8X's flags byte lie in the file.
inline constexpr std::size_t riffSizeOffset = 4;
inline constexpr std::size_t vp8xFlagsOffset = 20;

// The file's first bytes: RIFF with its size 0 (patched by riffSize), VP8X
// saying animation and no alpha (patched by vp8xFlags) on a `width` x
// `height` canvas, ANIM with an opaque black background, played forever.
std::vector<unsigned char> animationHeader(int width, int height);

// Where a frame lies on the canvas and how it is composed there. The corner
// must be even (the format stores it halved), the size 1 to 2^24.
struct FramePlacement {
    int x = 0, y = 0, width = 0, height = 0;
    long long durationMs = 0;  // 0 to 2^24 - 1 (24 bits)
    bool blend = false;        // alpha-blended onto the canvas, else replacing the rectangle
};

// The ANMF chunk's header (24 bytes) for a frame whose image chunks, as
// takeImageChunks gives them, are `chunksSize` bytes; the chunks follow it.
// Never disposed to the background.
std::vector<unsigned char> frameHeader(const FramePlacement& frame, std::size_t chunksSize);

// The RIFF size field's 4 bytes for a file of `fileSize` bytes in all.
std::vector<unsigned char> riffSize(unsigned long long fileSize);

// VP8X's flags byte: animation, and alpha when some frame has transparency.
unsigned char vp8xFlags(bool alpha);

// Takes the image chunks (ALPH, VP8, VP8L, each with its padding) out of the
// still WebP file `file` into `chunks`, leaving out any other chunk; `alpha`
// says whether they carry transparency (an ALPH chunk, or VP8L's alpha bit).
// False when the file is not a well-formed WebP or holds no image chunk.
bool takeImageChunks(const std::vector<unsigned char>& file, std::vector<unsigned char>& chunks, bool& alpha);

}  // namespace capture
