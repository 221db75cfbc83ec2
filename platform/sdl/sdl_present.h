// How the visible page reaches SDL's window on X11, on the display thread:
// the window and the picture's target (the window's surface, or an X image
// where that cannot hold the screen's pixels), the copy of the page's changed
// rows taken under the display lock, their transfer to the window outside it
// at the largest whole scale that fits, and the switch between the window
// and full screen. Internal to platform/.
#pragma once

#include "platform.h"
#include "x11_image.h"

#include <SDL.h>

#include <string>
#include <vector>

namespace sdl {

// What the picture is drawn into, and how it reaches the window.
enum class Target {
    windowSurface,  // SDL's surface of the window, presented by SDL
    xImage,         // an X image in the window's visual (`xImage`), put into the window with Xlib
    givenWindow,    // an X image in the visual of a window another program made (given_window.h); no SDL window
};

// The window and what the display thread keeps of its picture between
// refreshes; touched by the display thread alone, and written only by the
// procedures below.
struct Presenter {
    SDL_Window* window = nullptr;
    Target target = Target::windowSurface;
    // Where rows are drawn: the window's surface or the X image's; null
    // while the last fetch failed.
    SDL_Surface* surface = nullptr;
    // On an X screen whose pixels SDL's window surface cannot hold (depth
    // 30), the surface is this image's, put into the window with Xlib.
    X11Image* xImage = nullptr;
    bool direct = false;  // the target is 0x00RRGGBB: rows go in without conversion
    // The picture lands at (left, top) on the target, each pixel a square of
    // scale x scale target pixels; or, on a given window too small for it,
    // made smaller by `shrink` (picture_shrink.h).
    int scale = 1;
    int shrink = 1;
    int left = 0;
    int top = 0;
    // The display thread's copy of the changed rows, for a target drawn
    // outside the lock, and one row of it widened to scale.
    std::vector<PackedColor> staged;
    std::vector<PackedColor> wide;
    bool rowPending[screenHeight] = {};
    bool copyAll = true;     // every row must be copied again
    bool presentAll = true;  // the window needs the whole target again
    // Full screen, and how it was reached: through the window manager's
    // full-screen state, or (an X display whose window manager offers none)
    // by moving and resizing the window over the screen, from `windowed`.
    bool fullScreen = false;
    bool coveredByHand = false;
    SDL_Rect windowed = {0, 0, 0, 0};
    SDL_Rect covered = {0, 0, 0, 0};     // the screen covered by hand
    SDL_Rect windowSize = {0, 0, 0, 0};  // the window's own size (w, h): 640x480 at the desktop's scale
};

// Makes the window titled `title`, hidden, for the video driver SDL runs
// (at the desktop's scale on X), and its target, black; false, with SDL's
// error set to the cause, when SDL gives no window or no target
// (closePresenter then releases what was made).
bool openPresenter(Presenter& p, const std::string& title);

// After the window's size changed: on X, a size other than the window's own
// (or, covering the screen by hand, the screen's) that another client gave
// it is undone, as a window manager that keeps to the window's fixed size
// would; in the window manager's full-screen state, or in a given window
// (another program's), nothing.
void keepWindowSize(Presenter& p);

// After the X screen's size may have changed: a window covering the screen
// by hand covers it as it is now (its new size then brings the picture's
// new scale and place); a window manager's full-screen state is the window
// manager's to follow, and a window stays as it is.
void followScreenSize(Presenter& p);

// Releases the target and the window, whatever openPresenter or
// openGivenPresenter made of them (a given window itself stays).
void closePresenter(Presenter& p);

// Makes the target for the window found by connectGivenWindow, black, in
// place of a window of the program's own; false, with SDL's error set to the
// cause, when there is none.
bool openGivenPresenter(Presenter& p);

// Takes the target for the window's present size and pixels (again, after
// they changed), black, and marks the whole picture for the next refresh;
// false, with no target, when SDL gives none (refresh then tries again).
bool fetchSurface(Presenter& p);

// Copies the changed rows of the visible page under the display lock, then
// scales them onto the target and presents the changed band outside it.
void refresh(Presenter& p);

// The window lost what it showed (it was exposed): the next refresh presents
// the whole target.
void presentAllAgain(Presenter& p);

// A mouse button press in the window: the second press of a double-click of
// the left button switches between the window and full screen; every other
// press does nothing.
void onMouseButton(Presenter& p, const SDL_MouseButtonEvent& button);

}  // namespace sdl
