// The end of the process.
#include "process_end.h"

#include <cstdio>
#include <cstdlib>

namespace display {

void endProcess(int status, ExitHandlers handlers) {
    if (handlers == ExitHandlers::skip) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    std::exit(status);
}

}  // namespace display
