// The transfer of the visible page to an X window. The program's thread
// waits for the display lock while rows are copied, so only the copy of the
// changed rows happens under it; the scaling, the conversion to the
// screen's pixels and the transfer work on the display thread's own copy.
#include "x11_picture.h"

#include "display_core.h"
#include "picture_shrink.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

namespace x11 {

namespace {

// What refresh takes from the page under the display lock.
void takeRow(void* context, int row, const PackedColor* pixels) {
    auto* const p = static_cast<Picture*>(context);
    p->rowPending[row] = true;
    std::memcpy(p->staged.data() + static_cast<std::ptrdiff_t>(row) * screenWidth, pixels,
                static_cast<std::size_t>(screenWidth) * sizeof(PackedColor));
    p->pendingFirst = std::min(p->pendingFirst, row);
    p->pendingLast = std::max(p->pendingLast, row);
}

// Draws row `row` of the picture made smaller, centred on the image.
void drawShrunkRow(Picture& p, int row) {
    const int width = x11ImageWidth(p.image);
    const int height = x11ImageHeight(p.image);
    const int columns = shrunkWidth(p.shrink);
    const int left = (width - columns) / 2;
    const int y = (height - shrunkHeight(p.shrink)) / 2 + row;
    if (y < 0 || y >= height) {
        return;
    }
    shrinkRow(p.staged.data(), p.shrink, row, p.shrunk.data());
    PackedColor* const line = x11ImagePixels(p.image) + static_cast<std::ptrdiff_t>(y) * x11ImageStride(p.image);
    const int first = std::max(0, -left);
    const int end = std::min(columns, width - left);
    if (end > first) {
        std::memcpy(line + left + first, p.shrunk.data() + first,
                    static_cast<std::size_t>(end - first) * sizeof(PackedColor));
    }
}

}  // namespace

bool fitPicture(Picture& p, int width, int height, std::string& failure) {
    closeX11Image(p.image);
    p.image = nullptr;
    try {
        p.staged.resize(static_cast<std::size_t>(display::pixelsPerPage));
        p.shrunk.resize(static_cast<std::size_t>(screenWidth));
    } catch (const std::bad_alloc&) {
        failure = "not enough memory for the window's picture";
        return false;
    }
    p.image = openX11Image(p.display, p.window, std::max(1, width), std::max(1, height), failure);
    if (p.image == nullptr) {
        return false;
    }
    p.shrink = p.mayShrink ? shrinkDivisorFor(width, height) : 1;
    p.placement = display::wholeScalePlacement(width, height);
    p.copyAll = true;
    p.presentAll = true;
    std::fill(std::begin(p.rowPending), std::end(p.rowPending), false);
    p.pendingFirst = screenHeight;
    p.pendingLast = -1;
    return true;
}

void notePictureEvent(Picture& p, int eventType) {
    if (p.image != nullptr && eventType == x11ImageCompletionType(p.image)) {
        x11ImageCompleted(p.image);
    }
}

void refreshPicture(Picture& p) {
    if (p.image == nullptr) {
        return;
    }
    if (display::takeChangedRows(p.copyAll, takeRow, &p)) {
        p.copyAll = false;
    }
    // The rows wait in the staged copy while the server still reads the
    // image; the next refresh draws them.
    if (x11ImageBusy(p.image)) {
        return;
    }
    const int first = p.pendingFirst;
    const int last = p.pendingLast;
    p.pendingFirst = screenHeight;
    p.pendingLast = -1;
    PackedColor* const pixels = x11ImagePixels(p.image);
    const std::size_t stride = x11ImageStride(p.image);
    int shrunkDrawn = -1;  // the last row of the smaller picture drawn
    for (int row = first; row <= last; ++row) {
        if (!p.rowPending[row]) {
            continue;
        }
        if (p.shrink == 1) {
            display::drawRow(p.placement, row, p.staged.data() + static_cast<std::ptrdiff_t>(row) * screenWidth, pixels,
                             stride);
        } else if (row / p.shrink != shrunkDrawn) {
            shrunkDrawn = row / p.shrink;
            drawShrunkRow(p, shrunkDrawn);
        }
        p.rowPending[row] = false;
    }
    const int height = x11ImageHeight(p.image);
    if (p.presentAll) {
        putX11Image(p.image, 0, height);
        p.presentAll = false;
        return;
    }
    if (first > last) {
        return;
    }
    int bandTop = 0;
    int bandEnd = 0;
    if (p.shrink == 1) {
        bandTop = display::targetRowOf(p.placement, first);
        bandEnd = display::targetRowEndOf(p.placement, last);
    } else {
        const int top = (height - shrunkHeight(p.shrink)) / 2;
        bandTop = std::clamp(top + first / p.shrink, 0, height);
        bandEnd = std::clamp(top + last / p.shrink + 1, 0, height);
    }
    if (bandEnd > bandTop) {
        putX11Image(p.image, bandTop, bandEnd - bandTop);
    }
}

void closePicture(Picture& p) {
    closeX11Image(p.image);
    p.image = nullptr;
}

}  // namespace x11
