// The catch of the errors of a few requests.
#include "x11_errors.h"

namespace x11 {

namespace {

int caught = 0;
unsigned long firstSerial = 0;
XErrorHandler previous = nullptr;

int countError(Display* connection, XErrorEvent* error) {
    if (error->serial >= firstSerial) {
        ++caught;
        return 0;
    }
    return previous != nullptr ? previous(connection, error) : 0;
}

}  // namespace

ErrorCatch::ErrorCatch(Display* display) : display_(display) {
    caught = 0;
    firstSerial = NextRequest(display);
    previous = XSetErrorHandler(countError);
}

ErrorCatch::~ErrorCatch() { XSetErrorHandler(previous); }

bool ErrorCatch::failed() {
    XSync(display_, False);
    return caught != 0;
}

}  // namespace x11
