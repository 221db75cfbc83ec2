// How the visible page reaches the window, on the display thread: the
// window's surface, the copy of the page's changed rows taken under the
// display lock, and their transfer to the window outside it. Internal to
// platform/.
#pragma once

#include "platform.h"

#include <SDL.h>

#include <vector>

namespace sdl {

// The window and what the display thread keeps of its picture between
// refreshes; touched by the display thread alone.
struct Presenter {
    SDL_Window* window = nullptr;
    SDL_Surface* surface = nullptr;
    bool direct = false;              // the surface is 0x00RRGGBB: copy rows straight in
    std::vector<PackedColor> staged;  // otherwise rows are copied here, then converted
    bool copyAll = true;              // the surface needs every row again
    bool presentAll = true;           // the window needs the whole surface again
};

// Takes the window's surface (again, after its size changed) and marks the
// whole picture for the next refresh; false when SDL gives none.
bool fetchSurface(Presenter& p);

// Copies the changed rows of the visible page under the display lock, then
// presents the changed band outside it.
void refresh(Presenter& p);

}  // namespace sdl
