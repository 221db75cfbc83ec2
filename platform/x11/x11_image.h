// The picture's target on an X window: an X image in the window's visual,
// drawn into as 0x00RRGGBB pixels and put with Xlib into the window, or
// into a pixmap of the window's depth that the server scales into it, at
// every true-colour depth a desktop runs (15, 16, 24, 30, and 32 for a
// window another program made). Internal to platform/x11.
#pragma once

#include "platform.h"

#include <X11/Xlib.h>

#include <cstddef>
#include <string>

namespace x11 {

struct X11Image;

// Makes the target for the X window `window` of `display`, `width` x
// `height` pixels in the window's visual, black, whose puts go into
// `destination`: the window itself, or a pixmap of its depth at least that
// big. Null with `failure` set when the window's visual has too few colours
// (depth 8) or pixels of no known format, or memory runs short.
X11Image* openX11Image(Display* display, ::Window window, Drawable destination, int width, int height,
                       std::string& failure);

// Where the picture is drawn: `width` x `height` 0x00RRGGBB pixels, a row
// every x11ImageStride pixels.
PackedColor* x11ImagePixels(X11Image* image);
std::size_t x11ImageStride(X11Image* image);
int x11ImageWidth(X11Image* image);
int x11ImageHeight(X11Image* image);

// Puts rows [first, first + count) into the destination at the same rows, in
// the visual's format.
// From shared memory the server reads the rows as it carries the request
// out: the image is busy until its completion event comes back, and must not
// be drawn into meanwhile.
void putX11Image(X11Image* image, int first, int count);

// Whether the server may still be reading the image's shared memory.
bool x11ImageBusy(const X11Image* image);

// The type of the completion event of the image's puts, or -1 where none
// comes (an image in this process's memory alone).
int x11ImageCompletionType(const X11Image* image);

// The completion event came: the image may be drawn into again.
void x11ImageCompleted(X11Image* image);

// Frees the target (before the window, or the destination, is destroyed);
// null does nothing.
void closeX11Image(X11Image* image);

}  // namespace x11
