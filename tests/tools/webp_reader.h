// Reads an animated WebP back frame by frame through libwebp's demux API, to
// compare a written animation with the pages it came from.
#pragma once

#include "platform.h"

#include <string>
#include <vector>

struct ReadFrame {
    int endMs = 0;                    // the animation's time when this frame ends
    int durationMs = 0;               // how long it is shown
    bool lossless = false;            // its bitstream is lossless (VP8L), not lossy (VP8)
    std::vector<PackedColor> pixels;  // the whole canvas as shown, 0x00RRGGBB
    bool opaque = true;               // every pixel of the canvas has alpha 255
    int x = 0, y = 0;                 // the rectangle the frame covers, as the demuxer reads it
    int width = 0, height = 0;
    bool blended = false;   // alpha-blended onto the canvas (else it replaces the rectangle)
    bool disposed = false;  // disposed to the background after its time
    bool hasAlpha = false;  // its bitstream has transparency
};

struct ReadAnimation {
    bool ok = false;
    int width = 0;
    int height = 0;
    unsigned loopCount = 0;  // 0: plays forever
    std::vector<ReadFrame> frames;
};

// Reads the animation in `bytes`; `ok` is false when libwebp cannot.
ReadAnimation readAnimation(const std::string& bytes);

// Reads the file at `path` and then as readAnimation.
ReadAnimation readAnimationFile(const std::string& path);
