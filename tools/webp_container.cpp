// The animated WebP container, byte by byte.
#include "webp_container.h"

#include <cstring>

namespace capture {

namespace {

constexpr unsigned char animationFlag = 0x02;
constexpr unsigned char alphaFlag = 0x10;
constexpr unsigned char noBlending = 0x02;  // ANMF flags; disposal (bit 0) is never asked for

void putFourCc(std::vector<unsigned char>& to, const char* code) {
    for (int i = 0; i < 4; ++i) {
        to.push_back(static_cast<unsigned char>(code[i]));
    }
}

void putLittle(std::vector<unsigned char>& to, unsigned long long value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        to.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

unsigned long readLittle32(const unsigned char* from) {
    return from[0] | (static_cast<unsigned long>(from[1]) << 8) | (static_cast<unsigned long>(from[2]) << 16) |
        (static_cast<unsigned long>(from[3]) << 24);
}

bool isFourCc(const unsigned char* at, const char* code) { return std::memcmp(at, code, 4) == 0; }

}  // namespace

std::vector<unsigned char> animationHeader(int width, int height) {
    std::vector<unsigned char> header;
    putFourCc(header, "RIFF");
    putLittle(header, 0, 4);
    putFourCc(header, "WEBP");
    putFourCc(header, "VP8X");
    putLittle(header, 10, 4);
    putLittle(header, animationFlag, 4);  // the flags, then three reserved bytes
    putLittle(header, static_cast<unsigned long long>(width - 1), 3);
    putLittle(header, static_cast<unsigned long long>(height - 1), 3);
    putFourCc(header, "ANIM");
    putLittle(header, 6, 4);
    putLittle(header, 0xFF000000u, 4);  // opaque black, as B, G, R, A
    putLittle(header, 0, 2);            // loops: 0 plays forever
    return header;
}

std::vector<unsigned char> frameHeader(const FramePlacement& frame, std::size_t chunksSize) {
    std::vector<unsigned char> header;
    putFourCc(header, "ANMF");
    putLittle(header, 16 + chunksSize, 4);
    putLittle(header, static_cast<unsigned>(frame.x / 2), 3);
    putLittle(header, static_cast<unsigned>(frame.y / 2), 3);
    putLittle(header, static_cast<unsigned>(frame.width - 1), 3);
    putLittle(header, static_cast<unsigned>(frame.height - 1), 3);
    putLittle(header, static_cast<unsigned long long>(frame.durationMs), 3);
    header.push_back(frame.blend ? 0 : noBlending);
    return header;
}

std::vector<unsigned char> riffSize(unsigned long long fileSize) {
    std::vector<unsigned char> size;
    putLittle(size, fileSize - 8, 4);
    return size;
}

unsigned char vp8xFlags(bool alpha) { return animationFlag | (alpha ? alphaFlag : 0); }

bool takeImageChunks(const std::vector<unsigned char>& file, std::vector<unsigned char>& chunks, bool& alpha) {
    chunks.clear();
    alpha = false;
    if (file.size() < 12 || !isFourCc(file.data(), "RIFF") || !isFourCc(file.data() + 8, "WEBP")) {
        return false;
    }
    for (std::size_t at = 12; at < file.size();) {
        if (file.size() - at < 8) {
            return false;
        }
        const unsigned char* chunk = file.data() + at;
        const unsigned long size = readLittle32(chunk + 4);
        const std::size_t whole = 8 + static_cast<std::size_t>(size) + (size & 1);
        if (whole > file.size() - at) {
            return false;
        }
        const bool vp8l = isFourCc(chunk, "VP8L");
        const bool alph = isFourCc(chunk, "ALPH");
        if (alph) {
            alpha = true;
        } else if (vp8l && size >= 5) {
            // After the signature byte: 14 bits of width - 1, 14 of height -
            // 1, then the bit that says whether alpha is used.
            alpha = alpha || ((readLittle32(chunk + 9) >> 28) & 1) != 0;
        }
        if (vp8l || alph || isFourCc(chunk, "VP8 ")) {
            chunks.insert(chunks.end(), chunk, chunk + whole);
        }
        at += whole;
    }
    return !chunks.empty();
}

}  // namespace capture
