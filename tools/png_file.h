// The picture as a PNG file: 640x480, 8-bit RGB, written so that the file
// named appears complete or not at all.
#pragma once

#include "platform.h"

#include <string>

namespace capture {

// Checks before a run that `path` can be written: its folder takes a new file
// and `path` is not a folder. Leaves nothing behind. Returns the cause of the
// failure, or "" when the path can be written.
std::string checkWritable(const std::string& path);

// Writes the 640x480 `page` (0x00RRGGBB words) to `path` as an 8-bit RGB PNG,
// through a temporary file in the same folder that is renamed over `path`.
// Returns the cause of a failure ("" on success); on failure no file is left.
std::string writePng(const std::string& path, const PackedColor* page);

}  // namespace capture
