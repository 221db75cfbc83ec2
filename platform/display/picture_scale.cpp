// The placement of the picture on a target and the drawing of its rows.
#include "picture_scale.h"

#include <algorithm>
#include <cstring>

namespace display {

Placement wholeScalePlacement(int targetWidth, int targetHeight) {
    Placement p;
    p.targetWidth = targetWidth;
    p.targetHeight = targetHeight;
    const int scale = std::max(1, std::min(targetWidth / screenWidth, targetHeight / screenHeight));
    p.left = (targetWidth - screenWidth * scale) / 2;
    p.top = (targetHeight - screenHeight * scale) / 2;
    p.columnScale = scale;
    for (int column = 0; column < screenWidth; ++column) {
        p.columnEnd[column] = (column + 1) * scale;
    }
    for (int row = 0; row < screenHeight; ++row) {
        p.rowEnd[row] = (row + 1) * scale;
    }
    return p;
}

Placement fillingPlacement(int targetWidth, int targetHeight) {
    Placement p;
    p.targetWidth = targetWidth;
    p.targetHeight = targetHeight;
    // Rounded to the nearest target pixel: blocks of the two whole sizes
    // around the share, spread evenly.
    for (int column = 0; column < screenWidth; ++column) {
        p.columnEnd[column] = static_cast<int>((2LL * (column + 1) * targetWidth + screenWidth) / (2 * screenWidth));
    }
    for (int row = 0; row < screenHeight; ++row) {
        p.rowEnd[row] = static_cast<int>((2LL * (row + 1) * targetHeight + screenHeight) / (2 * screenHeight));
    }
    return p;
}

int targetRowOf(const Placement& placement, int row) {
    return std::clamp(placement.top + (row == 0 ? 0 : placement.rowEnd[row - 1]), 0, placement.targetHeight);
}

int targetRowEndOf(const Placement& placement, int row) {
    return std::clamp(placement.top + placement.rowEnd[row], 0, placement.targetHeight);
}

void drawRow(const Placement& placement, int row, const PackedColor* pixels, PackedColor* target, std::size_t stride) {
    const int first = targetRowOf(placement, row);
    const int end = targetRowEndOf(placement, row);
    if (first >= end) {
        return;
    }
    PackedColor* const line = target + static_cast<std::size_t>(first) * stride;
    const int scale = placement.columnScale;
    if (scale > 0 && placement.left >= 0 && placement.left + screenWidth * scale <= placement.targetWidth) {
        // The whole row inside the target at one width a column: the way a
        // refresh of every row 60 times a second takes.
        PackedColor* out = line + placement.left;
        if (scale == 1) {
            std::memcpy(out, pixels, sizeof(PackedColor) * screenWidth);
        } else {
            for (int column = 0; column < screenWidth; ++column, out += scale) {
                std::fill(out, out + scale, pixels[column]);
            }
        }
    } else {
        int x = placement.left;
        for (int column = 0; column < screenWidth; ++column) {
            const int columnEnd = std::min(placement.left + placement.columnEnd[column], placement.targetWidth);
            for (x = std::max(x, 0); x < columnEnd; ++x) {
                line[x] = pixels[column];
            }
            x = placement.left + placement.columnEnd[column];
        }
    }
    const int from = std::max(placement.left, 0);
    const int to = std::min(placement.left + placement.columnEnd[screenWidth - 1], placement.targetWidth);
    if (to <= from) {
        return;
    }
    const std::size_t bytes = static_cast<std::size_t>(to - from) * sizeof(PackedColor);
    for (int y = first + 1; y < end; ++y) {
        std::memcpy(target + static_cast<std::size_t>(y) * stride + from, line + from, bytes);
    }
}

}  // namespace display
