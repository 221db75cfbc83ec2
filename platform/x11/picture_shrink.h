// The picture made smaller by a whole divisor for a window too small for it
// (a screensaver daemon's preview): each shown pixel is the brightest of its
// square of divisor x divisor picture pixels, so that the fountain's single
// lit pixels on black stay visible, in their own colours, instead of being
// dropped (sampling) or dimmed into grey (averaging). Internal to
// platform/x11.
#pragma once

#include "platform.h"

namespace x11 {

// The smallest divisor at which the picture, ceil(640 / d) x ceil(480 / d)
// pixels, fits a target of width x height: 1 when the picture fits whole.
int shrinkDivisorFor(int width, int height);

// Pixels in a row and rows of the picture shrunk by `divisor`.
int shrunkWidth(int divisor);
int shrunkHeight(int divisor);

// Row `row` of the picture shrunk by `divisor`, from the page `page`
// (640x480, row by row), into `out` (shrunkWidth(divisor) pixels): each the
// brightest (largest sum of the three channels; the first of equals, row by
// row) of the picture pixels of its square, which the picture's edge may
// cut.
void shrinkRow(const PackedColor* page, int divisor, int row, PackedColor* out);

}  // namespace x11
