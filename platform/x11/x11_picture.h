// How the visible page reaches an X window, on the display thread: the copy
// of the page's changed rows taken under the display lock, their drawing
// onto the window's X image outside it (at the largest whole scale that
// fits, centred; or, on a window another program made that is too small for
// the picture, made smaller by a whole divisor), and the band of the image
// that changed put into the window. Where the picture is scaled up and the
// server offers RENDER, the image holds the picture's own 640x480 pixels
// and the server scales the band into the window. Internal to platform/x11.
#pragma once

#include "picture_scale.h"
#include "platform.h"
#include "x11_image.h"

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace x11 {

// What the display thread keeps of the window's picture between refreshes;
// written only by the procedures below.
struct Picture {
    Display* display = nullptr;
    ::Window window = 0;
    bool mayShrink = false;     // a window of another program's, which may be smaller than the picture
    X11Image* image = nullptr;  // null until made, or while the last making failed
    display::Placement placement;
    int shrink = 1;  // the divisor of the picture made smaller, 1 for none
    // Where the server scales the picture: the image's puts go into
    // `pixmap`, which `source` (transformed, sampled nearest) draws into the
    // window through `target`; all 0 where the image is the window's size.
    int serverScale = 0;
    XID pixmap = 0;
    XID source = 0;
    XID target = 0;
    std::vector<PackedColor> staged;  // the display thread's copy of the page
    std::vector<PackedColor> shrunk;  // one row of the picture made smaller
    bool rowPending[screenHeight] = {};  // copied and not yet drawn
    int pendingFirst = screenHeight;     // the first and last of them
    int pendingLast = -1;
    bool copyAll = true;     // every row must be copied again
    bool presentAll = true;  // the window needs the whole image again
};

// Makes (again) the image for the window at `width` x `height`, black, and
// marks the whole picture for the next refresh; false with `failure` set
// when it cannot be made (refresh then tries again at the same size).
bool fitPicture(Picture& p, int width, int height, std::string& failure);

// Whether the picture is made for a window of `width` x `height`.
bool pictureFits(const Picture& p, int width, int height);

// Copies the changed rows of the visible page under the display lock, then
// draws them onto the image and puts the changed band into the window.
void refreshPicture(Picture& p);

// An event came on the window's connection: the completion of a put, if it
// is one.
void notePictureEvent(Picture& p, int eventType);

// Releases the image and the server's pictures and pixmap (before the
// window is destroyed or its connection closed).
void closePicture(Picture& p);

}  // namespace x11
