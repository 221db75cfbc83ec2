// The transfer of the visible page to the window on the display thread. The
// program's thread waits for the display lock while rows are copied, so only
// the copy of the changed rows happens under it; everything else is done on
// the display thread's own copy.
#include "sdl_present.h"

#include "display_core.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace sdl {

bool fetchSurface(Presenter& p) {
    p.surface = SDL_GetWindowSurface(p.window);
    if (p.surface == nullptr) {
        return false;
    }
    p.direct = p.surface->format->format == SDL_PIXELFORMAT_RGB888;
    if (!p.direct) {
        p.staged.assign(static_cast<std::size_t>(display::pixelsPerPage), 0);
    }
    p.copyAll = true;
    p.presentAll = true;
    return true;
}

void refresh(Presenter& p) {
    if (p.surface == nullptr) {
        return;
    }
    const int width = std::min(p.surface->w, screenWidth);
    const int height = std::min(p.surface->h, screenHeight);
    auto* const surfacePixels = static_cast<unsigned char*>(p.surface->pixels);
    int first = screenHeight;
    int last = -1;
    display::DisplayState& s = display::state();
    display::acquire(s.lock);
    if (s.open) {
        const PackedColor* const page = s.pages[s.visiblePage];
        const bool all = s.wholePage || p.copyAll;
        for (int row = 0; row < height; ++row) {
            if (all || s.rowChanged[row]) {
                const PackedColor* const from = page + row * screenWidth;
                void* const to = p.direct ? static_cast<void*>(surfacePixels + row * p.surface->pitch)
                                          : static_cast<void*>(p.staged.data() + row * screenWidth);
                std::memcpy(to, from, static_cast<std::size_t>(width) * sizeof(PackedColor));
                first = std::min(first, row);
                last = row;
            }
        }
        std::fill(std::begin(s.rowChanged), std::end(s.rowChanged), false);
        s.wholePage = false;
        p.copyAll = false;
    }
    display::release(s.lock);

    if (first <= last && !p.direct) {
        SDL_ConvertPixels(width, last - first + 1, SDL_PIXELFORMAT_RGB888, p.staged.data() + first * screenWidth,
                          screenWidth * static_cast<int>(sizeof(PackedColor)), p.surface->format->format,
                          surfacePixels + first * p.surface->pitch, p.surface->pitch);
    }
    if (p.presentAll) {
        SDL_UpdateWindowSurface(p.window);
        p.presentAll = false;
    } else if (first <= last) {
        const SDL_Rect band = {0, first, width, last - first + 1};
        SDL_UpdateWindowSurfaceRects(p.window, &band, 1);
    }
}

}  // namespace sdl
