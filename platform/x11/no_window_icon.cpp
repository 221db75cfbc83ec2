// No icon of its own, for executables on the real platform that are not one
// of the programs (probes, tests, benchmarks): their windows keep the
// desktop's default icon.
#include "window_icon.h"

namespace x11 {

const WindowIcon programWindowIcon{0, 0, nullptr};

}  // namespace x11
