// Reads a PNG back into 0x00RRGGBB words, to compare a written picture with
// the page it came from.
#pragma once

#include "platform.h"

#include <string>
#include <vector>

struct ReadPicture {
    bool ok = false;
    int width = 0;
    int height = 0;
    bool rgb8 = false;                // the file itself is 8-bit RGB with no alpha
    std::vector<PackedColor> pixels;  // row by row from the top left
};

// Reads the PNG at `path`, converted to 8-bit RGB; `ok` is false when it cannot.
ReadPicture readPng(const std::string& path);
