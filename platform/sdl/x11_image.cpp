// The Xlib picture target. The window's visual names where each channel lies
// in a pixel; SDL knows the 32-bit formats with ten bits a channel, and its
// pixel conversion fills them from the page's eight (255 becomes 1023), so
// the display thread converts rows as it does for any other target, and only
// the transfer to the window is done here. Where the server shares memory
// with this process (MIT-SHM, a local server), the image lies in a segment
// both see and the server takes the rows from there: at 3840x2160 that costs
// a quarter of the time of sending them through the connection.
#include "x11_image.h"

#include "x11_desktop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace sdl {

struct X11Image {
    Display* display = nullptr;
    ::Window window = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    SDL_Surface* surface = nullptr;
    bool shared = false;  // the image's pixels are in `segment`, attached by the server
    XShmSegmentInfo segment{};
};

namespace {

// The SDL format of a true-colour visual's pixels of `bits` (16 or 32), or
// SDL_PIXELFORMAT_UNKNOWN.
Uint32 formatOf(const Visual* visual, int depth, int bits) {
    const Uint32 red = static_cast<Uint32>(visual->red_mask);
    const Uint32 green = static_cast<Uint32>(visual->green_mask);
    const Uint32 blue = static_cast<Uint32>(visual->blue_mask);
    // The bits of a 32-bit pixel that no colour takes: padding at depth 24;
    // at depth 30 the two that SDL names as alpha in its 10-bit formats, and
    // which the server ignores; at depth 32 the alpha channel that a
    // compositor shows the pixel by, which SDL's conversion then makes
    // opaque.
    const Uint32 spare = bits != 32 || depth == 24 ? 0 : ~(red | green | blue);
    Uint32 format = SDL_MasksToPixelFormatEnum(bits, red, green, blue, spare);
    if (format == SDL_PIXELFORMAT_UNKNOWN) {
        format = SDL_MasksToPixelFormatEnum(bits, red, green, blue, 0);
    }
    return format;
}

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

// Errors of the segment's attachment (a server on another machine cannot
// reach it), which Xlib's handler in force would otherwise receive.
int attachErrors = 0;
int countAttachError(Display* /*connection*/, XErrorEvent* /*error*/) {
    ++attachErrors;
    return 0;
}

// Makes `target`'s image and surface in a shared segment; false, with
// nothing made, where the server offers no shared memory or cannot attach it.
bool makeSharedImage(X11Image* target, const XWindowAttributes& attributes, int width, int height, int bits,
                     Uint32 format) {
    if (XShmQueryExtension(target->display) == False) {
        return false;
    }
    XImage* const image =
        XShmCreateImage(target->display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap, nullptr,
                        &target->segment, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (image == nullptr) {
        return false;
    }
    const auto bytes = static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height);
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
        const auto previous = XSetErrorHandler(countAttachError);
        attachErrors = 0;
        attached = XShmAttach(target->display, &target->segment) != False;
        XSync(target->display, False);
        XSetErrorHandler(previous);
        attached = attached && attachErrors == 0;
        if (attached) {
            target->surface =
                SDL_CreateRGBSurfaceWithFormatFrom(memory, width, height, bits, image->bytes_per_line, format);
        }
        if (attached && target->surface == nullptr) {
            XShmDetach(target->display, &target->segment);
            XSync(target->display, False);
            attached = false;
        }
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
    return true;
}

}  // namespace

X11Image* openX11Image(SDL_Window* window, int width, int height, std::string& failure) {
    const X11Window x = x11WindowOf(window);
    if (x.display == nullptr) {
        failure = "no X window to draw into";
        return nullptr;
    }
    return openX11ImageIn(x.display, x.window, width, height, failure);
}

X11Image* openX11ImageIn(Display* display, ::Window window, int width, int height, std::string& failure) {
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
    const Uint32 format = bits == 16 || bits == 32 ? formatOf(attributes.visual, attributes.depth, bits)
                                                   : static_cast<Uint32>(SDL_PIXELFORMAT_UNKNOWN);
    if (format == SDL_PIXELFORMAT_UNKNOWN) {
        failure = "the X screen's pixels of depth " + std::to_string(attributes.depth) + " are of no known format";
        return nullptr;
    }
    auto* const target = new X11Image();
    target->display = display;
    target->window = window;
    if (!makeSharedImage(target, attributes, width, height, bits, format)) {
        target->surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, bits, format);
    }
    if (target->surface != nullptr && target->image == nullptr) {
        target->image =
            XCreateImage(target->display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap, 0,
                         static_cast<char*>(target->surface->pixels), static_cast<unsigned>(width),
                         static_cast<unsigned>(height), 32, target->surface->pitch);
    }
    if (target->surface == nullptr || target->image == nullptr) {
        // Neither fails for anything but memory with the format checked.
        failure = "not enough memory for the window's picture";
        closeX11Image(target);
        return nullptr;
    }
    if (target->image->bits_per_pixel != bits) {
        failure = "cannot make an image of the X screen's pixels of depth " + std::to_string(attributes.depth);
        closeX11Image(target);
        return nullptr;
    }
    // The surface holds the pixels in this machine's byte order; Xlib swaps
    // them for a server of the other.
    target->image->byte_order = SDL_BYTEORDER == SDL_LIL_ENDIAN ? LSBFirst : MSBFirst;
    target->gc = XCreateGC(target->display, target->window, 0, nullptr);
    return target;
}

SDL_Surface* x11ImageSurface(X11Image* image) { return image->surface; }

void putX11Image(X11Image* image, int first, int count) {
    if (image->shared) {
        XShmPutImage(image->display, image->window, image->gc, image->image, 0, first, 0, first,
                     static_cast<unsigned>(image->surface->w), static_cast<unsigned>(count), False);
        // The server reads the rows from the segment as it carries out the
        // request: the next refresh may write into it only after that.
        XSync(image->display, False);
        return;
    }
    XPutImage(image->display, image->window, image->gc, image->image, 0, first, 0, first,
              static_cast<unsigned>(image->surface->w), static_cast<unsigned>(count));
    XFlush(image->display);
}

void closeX11Image(X11Image* image) {
    if (image == nullptr) {
        return;
    }
    if (image->shared) {
        XShmDetach(image->display, &image->segment);
        XSync(image->display, False);
    }
    if (image->image != nullptr) {
        image->image->data = nullptr;  // the surface's pixels, or the segment
        XDestroyImage(image->image);
    }
    SDL_FreeSurface(image->surface);
    image->surface = nullptr;
    if (image->shared) {
        shmdt(image->segment.shmaddr);
    }
    if (image->gc != nullptr) {
        XFreeGC(image->display, image->gc);
    }
    delete image;
}

}  // namespace sdl
