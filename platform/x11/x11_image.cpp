// The Xlib picture target. The window's visual names where each channel lies
// in a pixel: where that is the page's own 0x00RRGGBB in 32 bits (depth 24),
// the picture is drawn straight into the image; at any other depth it is
// drawn into a canvas of that format and each band is converted as it goes
// out, a table per channel (ten bits from eight: 255 becomes 1023). Where
// the server shares memory with this process (MIT-SHM, a local server), the
// image lies in a segment both see and the server takes the rows from
// there: at 3840x2160 that costs a quarter of the time of sending them
// through the connection.
#include "x11_image.h"

#include "x11_errors.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace x11 {

struct X11Image {
    Display* display = nullptr;
    Drawable destination = 0;  // where the puts go
    GC gc = nullptr;
    XImage* image = nullptr;
    int width = 0;
    int height = 0;
    bool direct = false;                 // the image's pixels are 0x00RRGGBB: drawn into at once
    std::vector<PackedColor> canvas;     // otherwise, where the picture is drawn
    std::uint32_t channel[3][256] = {};  // each channel's 8-bit values in the visual's pixels
    std::uint32_t spare = 0;             // bits set in every pixel: opaque alpha at depth 32
    bool shared = false;                 // the image's pixels are in `segment`, attached by the server
    int completionType = -1;             // the event type of a shared put's completion
    bool busy = false;                   // a shared put's completion has not come back yet
    XShmSegmentInfo segment{};
};

namespace {

// The bits of a pixel in the server's images of `depth`; 0 when it has none.
int bitsPerPixelOf(Display* display, int depth) {
    int count = 0;
    XPixmapFormatValues* const formats = XListPixmapFormats(display, &count);
    int bits = 0;
    for (int k = 0; k < count; ++k) {
        if (formats[k].depth == depth) {
            bits = formats[k].bits_per_pixel;
        }
    }
    if (formats != nullptr) {
        XFree(formats);
    }
    return bits;
}

// Fills `table` with the pixel bits of each 8-bit value of the channel
// `mask` (contiguous bits); false when the mask is empty or not contiguous.
bool makeChannelTable(unsigned long mask, std::uint32_t* table) {
    if (mask == 0 || mask > 0xFFFFFFFFul || std::popcount(mask) > 16) {
        return false;
    }
    const auto bits32 = static_cast<std::uint32_t>(mask);
    const int shift = std::countr_zero(bits32);
    const int width = std::popcount(bits32);
    if ((bits32 >> shift) != (std::uint32_t{1} << width) - 1) {
        return false;
    }
    for (std::uint32_t v = 0; v < 256; ++v) {
        std::uint32_t scaled = 0;
        if (width <= 8) {
            scaled = v >> (8 - width);
        } else {
            // The high bits repeated into the low ones keep black black and
            // full intensity full.
            scaled = (v << (width - 8)) | (v >> (16 - width));
        }
        table[v] = scaled << shift;
    }
    return true;
}

// Makes `target`'s image in a shared segment; false, with nothing made,
// where the server offers no shared memory or cannot attach it.
bool makeSharedImage(X11Image* target, const XWindowAttributes& attributes, int bits) {
    if (XShmQueryExtension(target->display) == False) {
        return false;
    }
    XImage* const image =
        XShmCreateImage(target->display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap, nullptr,
                        &target->segment, static_cast<unsigned>(target->width), static_cast<unsigned>(target->height));
    if (image == nullptr) {
        return false;
    }
    const auto bytes = static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(target->height);
    target->segment.shmid = image->bits_per_pixel == bits ? shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600) : -1;
    void* const memory = target->segment.shmid >= 0 ? shmat(target->segment.shmid, nullptr, 0) : nullptr;
    if (target->segment.shmid >= 0) {
        // Marked for removal at once, before the server is asked to attach
        // it (Linux lets a process attach a segment so marked): freed once
        // both sides have let go of it, also where this process dies while
        // the server holds back its answer.
        shmctl(target->segment.shmid, IPC_RMID, nullptr);
    }
    bool attached = false;
    if (memory != nullptr && memory != reinterpret_cast<void*>(-1)) {
        target->segment.shmaddr = image->data = static_cast<char*>(memory);
        target->segment.readOnly = False;
        // A server on another machine cannot reach the segment.
        ErrorCatch errors(target->display);
        attached = XShmAttach(target->display, &target->segment) != False;
        attached = !errors.failed() && attached;
        if (!attached) {
            shmdt(memory);
        }
    }
    if (!attached) {
        image->data = nullptr;
        XDestroyImage(image);
        target->segment = {};
        return false;
    }
    target->image = image;
    target->shared = true;
    target->completionType = XShmGetEventBase(target->display) + ShmCompletion;
    return true;
}

// Makes `target`'s image in this process's memory alone.
bool makePlainImage(X11Image* target, const XWindowAttributes& attributes, int bits) {
    const std::size_t stride =
        (static_cast<std::size_t>(target->width) * static_cast<std::size_t>(bits) / 8 + 3) & ~std::size_t{3};
    char* const data = static_cast<char*>(std::calloc(stride * static_cast<std::size_t>(target->height), 1));
    if (data == nullptr) {
        return false;
    }
    target->image = XCreateImage(target->display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap,
                                 0, data, static_cast<unsigned>(target->width), static_cast<unsigned>(target->height),
                                 32, static_cast<int>(stride));
    if (target->image == nullptr) {
        std::free(data);
        return false;
    }
    return true;
}

// Converts rows [first, first + count) of the canvas into the image.
void convertRows(X11Image* target, int first, int count) {
    XImage* const image = target->image;
    const std::uint32_t* const red = target->channel[0];
    const std::uint32_t* const green = target->channel[1];
    const std::uint32_t* const blue = target->channel[2];
    for (int row = first; row < first + count; ++row) {
        const PackedColor* from = target->canvas.data() + static_cast<std::size_t>(row) * target->width;
        char* const line = image->data + static_cast<std::ptrdiff_t>(row) * image->bytes_per_line;
        if (image->bits_per_pixel == 16) {
            auto* const to = reinterpret_cast<std::uint16_t*>(line);
            for (int x = 0; x < target->width; ++x) {
                const PackedColor c = from[x];
                to[x] = static_cast<std::uint16_t>(red[c >> 16 & 0xFF] | green[c >> 8 & 0xFF] | blue[c & 0xFF]);
            }
        } else {
            auto* const to = reinterpret_cast<std::uint32_t*>(line);
            for (int x = 0; x < target->width; ++x) {
                const PackedColor c = from[x];
                to[x] = red[c >> 16 & 0xFF] | green[c >> 8 & 0xFF] | blue[c & 0xFF] | target->spare;
            }
        }
    }
}

}  // namespace

X11Image* openX11Image(Display* display, ::Window window, Drawable destination, int width, int height,
                       std::string& failure) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        failure = "the X window is gone";
        return nullptr;
    }
    const int visualClass = attributes.visual->c_class;
    if ((visualClass != TrueColor && visualClass != DirectColor) || attributes.depth < 15) {
        failure = "the X screen has depth " + std::to_string(attributes.depth) +
            " (at most 256 colours); the window needs a screen of depth 15, 16, 24 or 30";
        return nullptr;
    }
    const int bits = bitsPerPixelOf(display, attributes.depth);
    auto* const target = new (std::nothrow) X11Image();
    if (target == nullptr) {
        failure = "not enough memory for the window's picture";
        return nullptr;
    }
    target->display = display;
    target->destination = destination;
    target->width = width;
    target->height = height;
    const Visual* const visual = attributes.visual;
    const bool known = (bits == 16 || bits == 32) && makeChannelTable(visual->red_mask, target->channel[0]) &&
        makeChannelTable(visual->green_mask, target->channel[1]) &&
        makeChannelTable(visual->blue_mask, target->channel[2]);
    if (!known) {
        failure = "the X screen's pixels of depth " + std::to_string(attributes.depth) + " are of no known format";
        delete target;
        return nullptr;
    }
    const unsigned long colours = visual->red_mask | visual->green_mask | visual->blue_mask;
    // At depth 32 the bits no colour takes are the alpha channel a compositor
    // shows the pixel by: opaque. At 30 the server ignores them.
    target->spare = attributes.depth == 32 ? ~static_cast<std::uint32_t>(colours) : 0;
    target->direct = bits == 32 && visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 &&
        visual->blue_mask == 0xFF && target->spare == 0;
    try {
        if (!target->direct) {
            target->canvas.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
        }
    } catch (const std::bad_alloc&) {
        failure = "not enough memory for the window's picture";
        delete target;
        return nullptr;
    }
    if (!makeSharedImage(target, attributes, bits) && !makePlainImage(target, attributes, bits)) {
        failure = "not enough memory for the window's picture";
        closeX11Image(target);
        return nullptr;
    }
    if (target->image->bits_per_pixel != bits) {
        failure = "cannot make an image of the X screen's pixels of depth " + std::to_string(attributes.depth);
        closeX11Image(target);
        return nullptr;
    }
    // The pixels are in this machine's byte order; Xlib swaps them for a
    // server of the other.
    target->image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    std::memset(target->image->data, 0,
                static_cast<std::size_t>(target->image->bytes_per_line) * static_cast<std::size_t>(height));
    if (!target->direct) {
        convertRows(target, 0, height);
    }
    // A GC serves every drawable of its depth on the screen: the window's
    // pixmap too.
    target->gc = XCreateGC(display, window, 0, nullptr);
    return target;
}

PackedColor* x11ImagePixels(X11Image* image) {
    return image->direct ? reinterpret_cast<PackedColor*>(image->image->data) : image->canvas.data();
}

std::size_t x11ImageStride(X11Image* image) {
    return image->direct ? static_cast<std::size_t>(image->image->bytes_per_line) / sizeof(PackedColor)
                         : static_cast<std::size_t>(image->width);
}

int x11ImageWidth(X11Image* image) { return image->width; }

int x11ImageHeight(X11Image* image) { return image->height; }

void putX11Image(X11Image* image, int first, int count) {
    if (!image->direct) {
        convertRows(image, first, count);
    }
    const auto width = static_cast<unsigned>(image->width);
    if (image->shared) {
        // The completion event, read with every other event, says when the
        // server is done with the segment: waiting for it with a round trip
        // here would take in at once every event queued before it, however
        // many another client sent.
        XShmPutImage(image->display, image->destination, image->gc, image->image, 0, first, 0, first, width,
                     static_cast<unsigned>(count), True);
        image->busy = true;
        XFlush(image->display);
        return;
    }
    XPutImage(image->display, image->destination, image->gc, image->image, 0, first, 0, first, width,
              static_cast<unsigned>(count));
    XFlush(image->display);
}

bool x11ImageBusy(const X11Image* image) { return image->busy; }

int x11ImageCompletionType(const X11Image* image) { return image->completionType; }

void x11ImageCompleted(X11Image* image) { image->busy = false; }

void closeX11Image(X11Image* image) {
    if (image == nullptr) {
        return;
    }
    if (image->shared) {
        XShmDetach(image->display, &image->segment);
        XSync(image->display, False);
    }
    if (image->image != nullptr) {
        if (image->shared) {
            image->image->data = nullptr;  // the segment's, detached below
        }
        XDestroyImage(image->image);  // frees a plain image's pixels too
    }
    if (image->shared) {
        shmdt(image->segment.shmaddr);
    }
    if (image->gc != nullptr) {
        XFreeGC(image->display, image->gc);
    }
    delete image;
}

}  // namespace x11
