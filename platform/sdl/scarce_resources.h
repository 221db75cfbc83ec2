// What the window needs of the process's own resources before SDL and Xlib
// set it up, and which of them ran short when they fail: libraries that
// crash where a memory allocation fails in their set-up must not be entered
// without room, and a connection refused for lack of a file descriptor or
// memory is reported as that, not as a display that is not there. Internal
// to platform/sdl.
#pragma once

#include <cstddef>
#include <string>

namespace sdl {

// The address space that opening the window takes beyond what the process
// holds already, its thread's stack made (SDL's video set-up, Xlib's locale
// and connection, the window's picture and its images): some 10 MB on X11,
// with a little room. The libraries crash only when less than 3 MB is left
// at their start.
inline constexpr std::size_t windowSetUpBytes = std::size_t{12} << 20;

// The address space a window on Wayland takes beyond what the process holds
// when SDL starts: the GL renderer's threads and their stacks and heaps, and
// the decorations' cairo, pango, fontconfig and GLib with threads of their
// own, some 1 GB in all (Mesa's software renderer held to four threads).
// Those libraries crash, or GLib aborts, where a mapping fails in their
// set-up, anywhere from 400 MB to 1.1 GB of limit.
inline constexpr std::size_t waylandSetUpBytes = std::size_t{1100} << 20;

// The file descriptors that opening the window takes on X11.
inline constexpr int windowSetUpDescriptors = 2;

// Whether `bytes` more of address space and private memory can be had now
// (a mapping made and given back at once).
bool memoryLeft(std::size_t bytes);

// Whether `bytes` more of address space can be had now, whatever memory
// there is (a reservation without access, made and given back at once): what
// the limit of address space (ulimit -v) leaves.
bool addressSpaceLeft(std::size_t bytes);

// The resource that has run out, as words for a message ("too many open
// files", "not enough memory"), or "" when none has.
std::string exhaustedResource();

// Whether SDL's video driver `name` shows nothing on any screen (the dummy,
// evdev and offscreen drivers).
bool showsNoWindow(const char* name);

}  // namespace sdl
