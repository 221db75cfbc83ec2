// The picture as a PNG file: 640x480, 8-bit RGB, written through an output
// file, so that a regular file appears complete or not at all.
#pragma once

#include "output_file.h"
#include "platform.h"

#include <string>

namespace capture {

// Encodes the 640x480 `page` (0x00RRGGBB words) as an 8-bit RGB PNG into
// `out`, which is open, and leaves it open for the caller to finish. Returns
// "" or the cause of the first failure, naming it ("No space left on
// device", ...); on failure `out` is abandoned.
std::string encodePng(OutputFile& out, const PackedColor* page);

// encodePng, then finishes `out`.
std::string writePng(OutputFile& out, const PackedColor* page);

// Opens `path` as an output file and writes the PNG of `page` to it.
std::string writePng(const std::string& path, const PackedColor* page);

}  // namespace capture
