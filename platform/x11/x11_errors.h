// The errors of a few requests that may fail (a look-up of another program's
// window, the attachment of shared memory, the server's scaling), caught for
// the caller to act on instead of reaching Xlib's handler in force, which
// would end the process or report the window lost. Internal to platform/x11.
#pragma once

#include <X11/Xlib.h>

namespace x11 {

// Catches the errors of the requests made on `display` from its making to
// its end; the errors of earlier requests still go to the handler in force.
// One at a time in the process, as Xlib's handler is the process's own.
class ErrorCatch {
public:
    explicit ErrorCatch(Display* display);
    ~ErrorCatch();
    ErrorCatch(const ErrorCatch&) = delete;
    ErrorCatch& operator=(const ErrorCatch&) = delete;

    // Whether any of those requests failed, once the server has answered
    // them all (a round trip).
    bool failed();

private:
    Display* display_;
};

}  // namespace x11
