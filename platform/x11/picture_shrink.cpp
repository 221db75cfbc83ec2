// The picture made smaller for a small window.
#include "picture_shrink.h"

#include <algorithm>

namespace x11 {

namespace {

int brightness(PackedColor c) { return static_cast<int>((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF)); }

}  // namespace

int shrinkDivisorFor(int width, int height) {
    if (width <= 0 || height <= 0) {
        return std::max(screenWidth, screenHeight);  // nothing fits; a single pixel shows what it can
    }
    int divisor = 1;
    while (shrunkWidth(divisor) > width || shrunkHeight(divisor) > height) {
        ++divisor;
    }
    return divisor;
}

int shrunkWidth(int divisor) { return (screenWidth + divisor - 1) / divisor; }
int shrunkHeight(int divisor) { return (screenHeight + divisor - 1) / divisor; }

void shrinkRow(const PackedColor* page, int divisor, int row, PackedColor* out) {
    const int firstRow = row * divisor;
    const int endRow = std::min(screenHeight, firstRow + divisor);
    const int columns = shrunkWidth(divisor);
    for (int column = 0; column < columns; ++column) {
        const int firstColumn = column * divisor;
        const int endColumn = std::min(screenWidth, firstColumn + divisor);
        PackedColor brightest = page[firstRow * screenWidth + firstColumn];
        int most = brightness(brightest);
        for (int v = firstRow; v < endRow; ++v) {
            const PackedColor* const line = page + v * screenWidth;
            for (int u = firstColumn; u < endColumn; ++u) {
                const int b = brightness(line[u]);
                if (b > most) {
                    most = b;
                    brightest = line[u];
                }
            }
        }
        out[column] = brightest;
    }
}

}  // namespace x11
