// The platform operations every fountain program calls: the paged framebuffer
// display with its lock, keyboard polling, the clock, the random generator,
// the numeric mode and the end of the program.
//
// Two implementations stand behind this one header and a target picks one by
// what it links: platform_real (a real window on X11 or Wayland, refreshed by
// a display thread of its own) and platform_memory (no window and no thread;
// clock, keys and generator are scripted by the caller, see
// memory_platform.h). Both share the display core (platform/core), which
// defines clearScreen, lockScreen, screenPixels, unlockScreen, plotPixel,
// randomUnit and setNumericMode once for both; each implementation defines
// openScreen, setPages, pollKey, secondsNow and endProgram around it.
//
// The program calls every operation here from one thread, its own; the
// display thread meets it only through the display lock.
#pragma once

#include <cstdint>
#include <string>

// A pixel value 0x00RRGGBB, written into a page unchanged.
using PackedColor = std::uint32_t;

inline constexpr int screenWidth = 640;
inline constexpr int screenHeight = 480;

// Sets the x87 unit to a 64-bit significand, round to nearest even, every
// exception masked (control word 0x037F), and SSE to round to nearest with
// every exception masked. The first thing each program does.
void setNumericMode();

// Opens the 640x480 32-bit screen with max(pages, 1) pages (at most 2), all
// black; page 0 becomes both work page and visible page. modeFlags 0 asks for
// a window, refreshRate 0 for the display's default. Returns 0; when no window
// can be had, the real platform reports the cause on stderr and ends the
// program with status 1 instead of returning.
int openScreen(int width, int height, int depth, int pages, int modeFlags, int refreshRate);

// From now on clearScreen, screenPixels and plotPixel address page `work`,
// and the window shows page `visible`; a change of the visible page brings the
// whole page to the window at the next refresh.
void setPages(int work, int visible);

// Sets every pixel of the work page to 0.
void clearScreen();

// Holds the display lock for direct writes to the work page until
// unlockScreen; taking it while the program already holds it does nothing.
void lockScreen();

// Address of pixel (0, 0) of the work page; pixel (u, v) is 640 * v + u words
// further on. Null while no screen is open.
PackedColor* screenPixels();

// Releases the display lock taken by lockScreen. Rows firstRow..lastRow (-1
// stands for the first or the last row) are marked for display only when the
// work page is also the visible page.
void unlockScreen(int firstRow, int lastRow);

// Writes one pixel of `target` (null: the work page) at column x, row y, each
// rounded half away from zero, clipped to the screen; with the display lock
// held for the one write and the row marked for display. Coordinate mode 4
// means absolute screen coordinates, the only mode there is.
void plotPixel(PackedColor* target, float x, float y, PackedColor color, int coordinateMode);

// Removes and returns the oldest pending key, or "" when none is pending. A
// request to close the window is pending as closeRequestKey.
std::string pollKey();

// The pending-key text of a request to close the window; no key types it.
inline constexpr const char* closeRequestKey = "Close";

// Seconds since the program started, as a double; never decreases.
double secondsNow();

// The next value of the never-seeded linear congruential generator times
// 2^-15: a multiple of 1/32768 from 0 to 32767/32768.
double randomUnit();

// Ends the program with `status`: stops the display, closes the window and
// releases the pages, also while the program holds the display lock.
[[noreturn]] void endProgram(int status);
