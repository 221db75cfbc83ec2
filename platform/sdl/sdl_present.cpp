// The window, the transfer of the visible page to it on the display thread,
// and the window's two sizes. The program's thread waits for the display lock
// while rows are copied, so only the copy of the changed rows happens under
// it; the scaling, the conversion to the target's format and the presenting
// work on the display thread's own copy. Each picture pixel becomes a square
// of whole target pixels (widened once per row, the row then copied down),
// so the picture stays sharp and costs one pass over the rows that changed.
#include "sdl_present.h"

#include "display_core.h"
#include "given_window.h"
#include "picture_shrink.h"
#include "screen_saver.h"
#include "window_icon.h"
#include "x11_desktop.h"
#include "x11_placement.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

namespace sdl {

namespace {

// The largest whole scale at which the picture fits the target, at least 1,
// and where it lands, centred.
void placePicture(Presenter& p) {
    const int width = p.surface->w;
    const int height = p.surface->h;
    p.scale = std::max(1, std::min(width / screenWidth, height / screenHeight));
    p.shrink = p.target == Target::givenWindow ? shrinkDivisorFor(width, height) : 1;
    p.left = (width - shrunkWidth(p.shrink) * p.scale) / 2;
    p.top = (height - shrunkHeight(p.shrink) * p.scale) / 2;
}

// Draws row `row` of the picture made smaller, from the staged page, onto
// the target.
void drawShrunkRow(Presenter& p, int row) {
    SDL_Surface* const target = p.surface;
    const int columns = shrunkWidth(p.shrink);
    shrinkRow(p.staged.data(), p.shrink, row, p.wide.data());
    auto* const line = static_cast<unsigned char*>(target->pixels) +
        static_cast<std::ptrdiff_t>(p.top + row) * target->pitch +
        static_cast<std::ptrdiff_t>(p.left) * target->format->BytesPerPixel;
    SDL_ConvertPixels(columns, 1, SDL_PIXELFORMAT_RGB888, p.wide.data(), columns * 4, target->format->format, line,
                      target->pitch);
}

// Draws row `row` of the picture, whose pixels start at `rowPixels`, onto
// the target at the picture's scale, clipped to the target (which is smaller
// than the picture only at scale 1).
void drawRow(Presenter& p, int row, const PackedColor* rowPixels) {
    SDL_Surface* const target = p.surface;
    const int k = p.scale;
    const int firstColumn = std::max(0, -p.left);
    const int endColumn = std::min(screenWidth, target->w - p.left);
    const int y = p.top + row * k;
    if (endColumn <= firstColumn || y < 0 || y >= target->h) {
        return;
    }
    const int bytesPerPixel = target->format->BytesPerPixel;
    auto* const line = static_cast<unsigned char*>(target->pixels) + static_cast<std::ptrdiff_t>(y) * target->pitch +
        static_cast<std::ptrdiff_t>(p.left + firstColumn * k) * bytesPerPixel;
    const PackedColor* const from = rowPixels + firstColumn;
    const int columns = endColumn - firstColumn;
    const int pixels = columns * k;
    if (k == 1) {
        if (p.direct) {
            std::memcpy(line, from, static_cast<std::size_t>(columns) * sizeof(PackedColor));
        } else {
            SDL_ConvertPixels(columns, 1, SDL_PIXELFORMAT_RGB888, from, columns * 4, target->format->format, line,
                              target->pitch);
        }
        return;
    }
    PackedColor* const widened = p.direct ? reinterpret_cast<PackedColor*>(line) : p.wide.data();
    for (int column = 0; column < columns; ++column) {
        std::fill_n(widened + column * k, k, from[column]);
    }
    if (!p.direct) {
        SDL_ConvertPixels(pixels, 1, SDL_PIXELFORMAT_RGB888, widened, pixels * 4, target->format->format, line,
                          target->pitch);
    }
    const std::size_t bytes = static_cast<std::size_t>(pixels) * static_cast<std::size_t>(bytesPerPixel);
    for (int copy = 1; copy < k && y + copy < target->h; ++copy) {
        std::memcpy(line + static_cast<std::ptrdiff_t>(copy) * target->pitch, line, bytes);
    }
}

// Shows the band of target rows [first, first + count) (all of it when
// count is the target's height).
void presentBand(Presenter& p, int first, int count) {
    switch (p.target) {
    case Target::xImage:
    case Target::givenWindow:
        putX11Image(p.xImage, first, count);
        break;
    case Target::windowSurface:
        if (first == 0 && count == p.surface->h) {
            SDL_UpdateWindowSurface(p.window);
        } else {
            const SDL_Rect band = {0, first, p.surface->w, count};
            SDL_UpdateWindowSurfaceRects(p.window, &band, 1);
        }
        break;
    }
}

// The display the window is on, as it is now; false when SDL cannot say.
bool screenNow(Presenter& p, SDL_Rect& screen) {
    if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(p.window)), &screen) != 0) {
        return false;
    }
    // With one display on the X screen, the screen is the display, at the
    // size it has now.
    if (SDL_GetNumVideoDisplays() == 1) {
        x11ScreenSize(p.window, screen.w, screen.h);
    }
    return true;
}

// Moves and resizes the window over `screen`, by hand.
void coverByHand(Presenter& p, const SDL_Rect& screen) {
    p.covered = screen;
    SDL_SetWindowSize(p.window, screen.w, screen.h);
    x11PlaceWindow(p.window, screen.x, screen.y);
}

// Full screen through SDL (the window manager's or compositor's state), or
// by hand on an X display whose window manager offers none.
void coverScreen(Presenter& p, bool on) {
    if (on) {
        p.coveredByHand = x11FullScreenByHand(p.window);
        if (p.coveredByHand) {
            SDL_Rect screen;
            if (!screenNow(p, screen)) {
                return;
            }
            if (!x11WindowOrigin(p.window, p.windowed.x, p.windowed.y)) {
                SDL_GetWindowPosition(p.window, &p.windowed.x, &p.windowed.y);
            }
            SDL_GetWindowSize(p.window, &p.windowed.w, &p.windowed.h);
            coverByHand(p, screen);
            SDL_RaiseWindow(p.window);
        } else if (SDL_SetWindowFullscreen(p.window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
            return;
        }
    } else if (p.coveredByHand) {
        SDL_SetWindowSize(p.window, p.windowed.w, p.windowed.h);
        x11PlaceWindow(p.window, p.windowed.x, p.windowed.y);
    } else if (SDL_SetWindowFullscreen(p.window, 0) != 0) {
        return;
    }
    p.fullScreen = on;
}

void setFullScreen(Presenter& p, bool on) {
    // Held off before the picture covers the screen, so that it never shows
    // there with the screensaver still due.
    if (on) {
        followScreenSaverPolicy(p.window, true);
    }
    coverScreen(p, on);
    followScreenSaverPolicy(p.window, p.fullScreen);
}

// Releases what fetchSurface made (before the window is destroyed).
void releaseSurface(Presenter& p) {
    closeX11Image(p.xImage);
    p.xImage = nullptr;
    p.surface = nullptr;
}

// The Xlib target in the window's present size, made again when that changed;
// false, with SDL's error set to the cause, when the screen has none.
bool fetchX11Image(Presenter& p) {
    const bool given = p.target == Target::givenWindow;
    int width = 0;
    int height = 0;
    if (!given) {
        SDL_GetWindowSize(p.window, &width, &height);
    } else if (!givenWindowSize(width, height)) {
        SDL_SetError("the window is gone");
        return false;
    }
    if (p.xImage != nullptr && p.surface != nullptr && p.surface->w == width && p.surface->h == height) {
        return true;
    }
    closeX11Image(p.xImage);
    p.surface = nullptr;
    std::string failure;
    const GivenWindow window = givenWindow();
    p.xImage = given ? openX11ImageIn(window.display, window.window, width, height, failure)
                     : openX11Image(p.window, width, height, failure);
    if (p.xImage == nullptr) {
        // The next fetch tries SDL's window surface first again.
        if (!given) {
            p.target = Target::windowSurface;
        }
        SDL_SetError("%s", failure.c_str());
        return false;
    }
    p.surface = x11ImageSurface(p.xImage);
    return true;
}

// fetchSurface, which may run out of memory on the way.
bool fetchTarget(Presenter& p) {
    switch (p.target) {
    case Target::windowSurface:
        p.surface = SDL_GetWindowSurface(p.window);
        if (p.surface != nullptr) {
            break;
        }
        // SDL's window surface knows no pixels of this screen's depth.
        p.target = Target::xImage;
        [[fallthrough]];
    case Target::xImage:
    case Target::givenWindow:
        if (!fetchX11Image(p)) {
            return false;
        }
        break;
    }
    p.direct = p.surface->format->format == SDL_PIXELFORMAT_RGB888;
    p.staged.resize(static_cast<std::size_t>(display::pixelsPerPage));
    placePicture(p);
    p.wide.resize(static_cast<std::size_t>(screenWidth * p.scale));
    // Black, opaque where the pixels hold an alpha channel.
    SDL_FillRect(p.surface, nullptr, SDL_MapRGB(p.surface->format, 0, 0, 0));
    p.copyAll = true;
    p.presentAll = true;
    return true;
}

// What refresh takes from the page under the display lock.
struct Taking {
    Presenter& p;
    bool straight;
    int first = screenHeight;
    int last = -1;
};

void takeRow(void* context, int row, const PackedColor* pixels) {
    auto* const t = static_cast<Taking*>(context);
    t->p.rowPending[row] = true;
    if (t->straight) {
        drawRow(t->p, row, pixels);
    } else {
        std::memcpy(t->p.staged.data() + row * screenWidth, pixels,
                    static_cast<std::size_t>(screenWidth) * sizeof(PackedColor));
    }
    t->first = std::min(t->first, row);
    t->last = row;
}

}  // namespace

bool fetchSurface(Presenter& p) {
    try {
        return fetchTarget(p);
    } catch (const std::bad_alloc&) {
        // The staged rows, a row widened to scale, an image's record.
        SDL_SetError("not enough memory for the window's picture");
        return false;
    }
}

void refresh(Presenter& p) {
    if (p.surface == nullptr) {
        // The last fetch failed (SDL had no memory for the target, or the
        // display none for the window's new size): each refresh tries again
        // until one succeeds, instead of leaving the window unrefreshed until
        // its size changes once more.
        if (!fetchSurface(p)) {
            return;
        }
    }
    // A surface of the page's own format at scale 1 takes the changed rows
    // straight from the page, in one copy under the lock that costs what the
    // copy into the staged rows would; any other target is drawn from the
    // staged rows, outside the lock.
    Taking taking{p, p.direct && p.scale == 1 && p.shrink == 1};
    std::fill(std::begin(p.rowPending), std::end(p.rowPending), false);
    if (display::takeChangedRows(p.copyAll, takeRow, &taking)) {
        p.copyAll = false;
    }
    const bool straight = taking.straight;
    const int first = taking.first;
    const int last = taking.last;

    int shrunkDrawn = -1;  // the last row of the smaller picture drawn
    for (int row = first; row <= last && !straight; ++row) {
        if (!p.rowPending[row]) {
            continue;
        }
        if (p.shrink == 1) {
            drawRow(p, row, p.staged.data() + row * screenWidth);
        } else if (row / p.shrink != shrunkDrawn) {
            shrunkDrawn = row / p.shrink;
            drawShrunkRow(p, shrunkDrawn);
        }
    }
    if (p.presentAll) {
        presentBand(p, 0, p.surface->h);
        p.presentAll = false;
    } else if (first <= last) {
        // In target rows: a picture row of `scale` rows, or a part of one.
        const int bandTop = std::clamp(p.top + first / p.shrink * p.scale, 0, p.surface->h);
        const int bandEnd = std::clamp(p.top + (last / p.shrink + 1) * p.scale, 0, p.surface->h);
        if (bandEnd > bandTop) {
            presentBand(p, bandTop, bandEnd - bandTop);
        }
    }
}

bool openPresenter(Presenter& p, const std::string& title) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && std::strcmp(driver, "x11") == 0) {
        // The plain window surface goes through X shared memory; the default
        // path would take a hidden GL context and dozens of threads.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    p.target = Target::windowSurface;
    p.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, screenWidth,
                                screenHeight, SDL_WINDOW_HIDDEN);
    if (p.window == nullptr) {
        return false;
    }
    showWindowIcon(p.window);
    // SDL's video has held the saver off from its start where the switch in
    // the environment is set but empty (SDL's own default then), which the
    // policy reads as unset: the window starts under the policy, not SDL's.
    followScreenSaverPolicy(p.window, false);
    applyX11DesktopScale(p.window);
    SDL_GetWindowSize(p.window, &p.windowSize.w, &p.windowSize.h);
    return fetchSurface(p);
}

bool openGivenPresenter(Presenter& p) {
    p.target = Target::givenWindow;
    return fetchSurface(p);
}

void keepWindowSize(Presenter& p) {
    // The window manager's own full-screen state is its business, and a
    // given window its owner's.
    if (p.target == Target::givenWindow || (p.fullScreen && !p.coveredByHand)) {
        return;
    }
    const SDL_Rect& wanted = p.fullScreen ? p.covered : p.windowSize;
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(p.window, &width, &height);
    if (width != wanted.w || height != wanted.h) {
        SDL_SetWindowSize(p.window, wanted.w, wanted.h);
    }
}

void followScreenSize(Presenter& p) {
    SDL_Rect screen;
    if (!p.fullScreen || !p.coveredByHand || !screenNow(p, screen)) {
        return;
    }
    if (!SDL_RectEquals(&screen, &p.covered)) {
        coverByHand(p, screen);
    }
}

void closePresenter(Presenter& p) {
    releaseSurface(p);
    if (p.window != nullptr) {
        SDL_DestroyWindow(p.window);
        p.window = nullptr;
    }
}

void presentAllAgain(Presenter& p) { p.presentAll = true; }

void onMouseButton(Presenter& p, const SDL_MouseButtonEvent& button) {
    // SDL counts the presses of one button close together in time and place;
    // a third press is not a second double-click.
    if (button.type == SDL_MOUSEBUTTONDOWN && button.button == SDL_BUTTON_LEFT && button.clicks == 2) {
        setFullScreen(p, !p.fullScreen);
    }
}

}  // namespace sdl
