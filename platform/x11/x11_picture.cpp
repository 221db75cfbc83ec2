// The transfer of the visible page to an X window. The program's thread
// waits for the display lock while rows are copied, so only the copy of the
// changed rows happens under it; the scaling, the conversion to the
// screen's pixels and the transfer work on the display thread's own copy.
//
// Scaled up, the picture is many times the pixels the page holds (at
// 3840x2160, 16 times): drawing them here and sending them cost both this
// thread and the server more than the page itself. Where the server has
// RENDER, only the page's rows go to it, into a pixmap, and the server
// draws them scaled into the window, each picture pixel a square of
// `scale` pixels as drawRow makes them.
#include "x11_picture.h"

#include "display_core.h"
#include "picture_shrink.h"
#include "x11_errors.h"

#include <X11/extensions/Xrender.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

// Black, opaque where the window's pixels hold an alpha channel.
const XRenderColor opaqueBlack = {0, 0, 0, 0xFFFF};

// The transform's step in the picture for one pixel of the window at
// `scale`, in 16.16 fixed point, rounded: exact where `scale` is a power of
// two.
XFixed sourceStepOf(int scale) { return static_cast<XFixed>(std::lround(65536.0 / scale)); }

// Whether the server's nearest sampling with that step gives each window
// pixel the picture pixel drawRow gives it. The centre c of a window pixel
// (c < 640 * scale) maps to c / scale, at least 1 / (2 * scale) from the
// edge of a picture pixel; the step's error moves it by
// c * |1 / scale - step / 65536|, and the server's rounding of the point and
// of its nearest pixel by under 2 / 65536. Times 65536 * scale, exact while
// c * |65536 - step * scale| + 2 * scale < 32768: at every scale up to 18.
bool samplesExactly(int scale) {
    const long error = std::labs(65536L - static_cast<long>(sourceStepOf(scale)) * scale);
    return static_cast<long>(screenWidth) * scale * error + 2L * scale < 32768L;
}

// Frees the server's pictures and pixmap, if any.
void releaseServerScaling(Picture& p) {
    if (p.target != 0) {
        XRenderFreePicture(p.display, p.target);
    }
    if (p.source != 0) {
        XRenderFreePicture(p.display, p.source);
    }
    if (p.pixmap != 0) {
        XFreePixmap(p.display, p.pixmap);
    }
    p.target = 0;
    p.source = 0;
    p.pixmap = 0;
    p.serverScale = 0;
}

// Has the server scale the picture into the window by `scale`: a black
// pixmap of the picture's size and the window's depth, the pictures that
// draw it into the window; false, with nothing made, where the server has
// no RENDER of transforms and filters (0.6), no format of the window's
// visual, or refuses any of it.
bool startServerScaling(Picture& p, int scale) {
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!samplesExactly(scale) || XRenderQueryExtension(p.display, &eventBase, &errorBase) == False ||
        XRenderQueryVersion(p.display, &major, &minor) == 0 || (major == 0 && minor < 6)) {
        return false;
    }
    XWindowAttributes attributes;
    if (XGetWindowAttributes(p.display, p.window, &attributes) == 0) {
        return false;
    }
    XRenderPictFormat* const format = XRenderFindVisualFormat(p.display, attributes.visual);
    if (format == nullptr) {
        return false;
    }
    ErrorCatch errors(p.display);
    p.pixmap = XCreatePixmap(p.display, p.window, screenWidth, screenHeight, static_cast<unsigned>(attributes.depth));
    p.source = XRenderCreatePicture(p.display, p.pixmap, format, 0, nullptr);
    p.target = XRenderCreatePicture(p.display, p.window, format, 0, nullptr);
    const XFixed step = sourceStepOf(scale);
    XTransform shrinking = {{{step, 0, 0}, {0, step, 0}, {0, 0, XDoubleToFixed(1)}}};
    XRenderSetPictureTransform(p.display, p.source, &shrinking);
    XRenderSetPictureFilter(p.display, p.source, FilterNearest, nullptr, 0);
    // Black until the first rows come, as the window's own image starts.
    XRenderFillRectangle(p.display, PictOpSrc, p.source, &opaqueBlack, 0, 0, screenWidth, screenHeight);
    if (errors.failed()) {
        releaseServerScaling(p);
        XSync(p.display, False);  // the frees' errors, of what was never made, caught too
        return false;
    }
    p.serverScale = scale;
    return true;
}

// Copies the staged row `row` into the image, one pixel for one.
void copyRow(Picture& p, int row) {
    std::memcpy(x11ImagePixels(p.image) + static_cast<std::ptrdiff_t>(row) * x11ImageStride(p.image),
                p.staged.data() + static_cast<std::ptrdiff_t>(row) * screenWidth,
                static_cast<std::size_t>(screenWidth) * sizeof(PackedColor));
}

// Fills the window black around the picture.
void drawMargins(Picture& p) {
    const display::Placement& at = p.placement;
    const int width = at.targetWidth;
    const int height = at.targetHeight;
    const int right = at.left + screenWidth * p.serverScale;
    const int bottom = at.top + screenHeight * p.serverScale;
    XRectangle margins[4];
    int count = 0;
    const auto add = [&](int x, int y, int w, int h) {
        if (w > 0 && h > 0) {
            margins[count++] = {static_cast<short>(x), static_cast<short>(y), static_cast<unsigned short>(w),
                                static_cast<unsigned short>(h)};
        }
    };
    add(0, 0, width, at.top);
    add(0, bottom, width, height - bottom);
    add(0, at.top, at.left, bottom - at.top);
    add(right, at.top, width - right, bottom - at.top);
    if (count > 0) {
        XRenderFillRectangles(p.display, PictOpSrc, p.target, &opaqueBlack, margins, count);
    }
}

// Has the server draw picture rows [first, end) scaled into the window.
void drawScaledRows(Picture& p, int first, int end) {
    const int scale = p.serverScale;
    // The source's coordinates are those of the window's pixels, before the
    // transform takes them into the picture.
    XRenderComposite(p.display, PictOpSrc, p.source, 0, p.target, 0, first * scale, 0, 0, p.placement.left,
                     p.placement.top + first * scale, static_cast<unsigned>(screenWidth * scale),
                     static_cast<unsigned>((end - first) * scale));
    XFlush(p.display);
}

// The refresh where the server scales: the changed rows into the image and
// from there into the pixmap, then the band they make into the window.
void refreshScaledByServer(Picture& p, int first, int last) {
    for (int row = first; row <= last; ++row) {
        if (p.rowPending[row]) {
            copyRow(p, row);
            p.rowPending[row] = false;
        }
    }
    if (first <= last) {
        putX11Image(p.image, first, last - first + 1);
    }
    if (p.presentAll) {
        drawMargins(p);
        drawScaledRows(p, 0, screenHeight);
        p.presentAll = false;
    } else if (first <= last) {
        drawScaledRows(p, first, last + 1);
    }
}

}  // namespace

bool fitPicture(Picture& p, int width, int height, std::string& failure) {
    releaseServerScaling(p);
    closeX11Image(p.image);
    p.image = nullptr;
    try {
        p.staged.resize(static_cast<std::size_t>(display::pixelsPerPage));
        p.shrunk.resize(static_cast<std::size_t>(screenWidth));
    } catch (const std::bad_alloc&) {
        failure = "not enough memory for the window's picture";
        return false;
    }
    p.shrink = p.mayShrink ? shrinkDivisorFor(width, height) : 1;
    p.placement = display::wholeScalePlacement(width, height);
    const int scale = p.placement.columnScale;
    if (p.shrink == 1 && scale > 1 && startServerScaling(p, scale)) {
        p.image = openX11Image(p.display, p.window, p.pixmap, screenWidth, screenHeight, failure);
        if (p.image == nullptr) {
            releaseServerScaling(p);
        }
    }
    if (p.image == nullptr) {
        p.image = openX11Image(p.display, p.window, p.window, std::max(1, width), std::max(1, height), failure);
    }
    if (p.image == nullptr) {
        return false;
    }
    p.copyAll = true;
    p.presentAll = true;
    std::fill(std::begin(p.rowPending), std::end(p.rowPending), false);
    p.pendingFirst = screenHeight;
    p.pendingLast = -1;
    return true;
}

bool pictureFits(const Picture& p, int width, int height) {
    return p.image != nullptr && p.placement.targetWidth == width && p.placement.targetHeight == height;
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
    if (p.serverScale != 0) {
        refreshScaledByServer(p, first, last);
        return;
    }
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
    releaseServerScaling(p);
    closeX11Image(p.image);
    p.image = nullptr;
}

}  // namespace x11
