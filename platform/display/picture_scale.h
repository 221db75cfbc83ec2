// Where the 640x480 picture lands on a target of any size, and the drawing
// of its rows there: each picture pixel a block of whole target pixels,
// nearest neighbour, so that the picture stays sharp and keeps its colours
// exactly. Internal to platform/.
#pragma once

#include "platform.h"

#include <cstddef>
#include <vector>

namespace display {

// The picture's box on a target: `left`, `top`, and where each picture
// column and row ends, counted from the box's corner.
struct Placement {
    int targetWidth = 0;
    int targetHeight = 0;
    int left = 0;
    int top = 0;
    int columnScale = 0;  // every column's width, where they are all alike; 0 where not
    int columnEnd[screenWidth] = {};
    int rowEnd[screenHeight] = {};
};

// At the largest whole scale at which the picture fits the target (at least
// 1, clipped where even that does not fit), centred.
Placement wholeScalePlacement(int targetWidth, int targetHeight);

// Filling the target, each picture pixel a block of floor or ceiling of the
// target's share of it: for a window whose pixels are a fractional multiple
// of the picture's.
Placement fillingPlacement(int targetWidth, int targetHeight);

// The target rows [first, end) that picture row `row` covers, clipped.
int targetRowOf(const Placement& placement, int row);
int targetRowEndOf(const Placement& placement, int row);

// Draws picture row `row`, from `pixels`, onto a 32-bit target of
// `stride` pixels a row, whose pixels take the page's 0x00RRGGBB unchanged
// (an X image or a shared-memory buffer of that format).
void drawRow(const Placement& placement, int row, const PackedColor* pixels, PackedColor* target, std::size_t stride);

}  // namespace display
