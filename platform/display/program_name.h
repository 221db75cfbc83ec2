// The program's name as its messages and its window's title give it.
// Internal to platform/.
#pragma once

#include <string>

namespace display {

// The program file's name without directory and extension.
std::string programName();

}  // namespace display
