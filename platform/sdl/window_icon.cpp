// The program's icon on its window, through SDL: on X11 it becomes the
// window's _NET_WM_ICON; Wayland has no such property (the compositor finds
// the icon through the desktop entry that the app_id names).
#include "window_icon.h"

#include <SDL.h>

namespace sdl {

void showWindowIcon(SDL_Window* window) {
    const WindowIcon& icon = programWindowIcon;
    if (icon.width == 0 || icon.height == 0) {
        return;
    }
    // SDL copies the pixels; the surface only borrows them.
    SDL_Surface* const surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint32_t*>(icon.pixels), static_cast<int>(icon.width), static_cast<int>(icon.height), 32,
        static_cast<int>(icon.width * sizeof(std::uint32_t)), SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) {
        return;  // no memory for a surface header: the window keeps the desktop's default icon
    }
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

}  // namespace sdl
