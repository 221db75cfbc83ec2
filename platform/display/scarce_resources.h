// What the window needs of the process's own resources before the display
// libraries set it up, and which of them ran short when they fail: libraries
// that crash where a memory allocation fails in their set-up must not be
// entered without room, and a connection refused for lack of a file
// descriptor or memory is reported as that, not as a display that is not
// there. Internal to platform/.
#pragma once

#include <cstddef>
#include <string>

namespace display {

// The address space that opening the window takes beyond what the process
// holds already, its thread's stack made (Xlib's locale and connection, the
// keymap, the window's picture and its images): some 10 MB on X11,
// with a little room. The libraries crash only when less than 3 MB is left
// at their start.
inline constexpr std::size_t windowSetUpBytes = std::size_t{12} << 20;

// The file descriptors that opening the window takes on X11: its one
// connection.
inline constexpr int windowSetUpDescriptors = 1;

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

}  // namespace display
