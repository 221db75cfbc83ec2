// The standard streams found closed at the start, each given /dev/null.
#include "standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace display {

namespace {

bool closedAtStart[3] = {false, false, false};

}  // namespace

void takeStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        closedAtStart[fd] = true;
        // Those below are open, so the lowest free descriptor is this one.
        // Without /dev/null the stream stays closed, as it was given.
        const int opened = open("/dev/null", O_RDWR | O_NOCTTY);
        if (opened >= 0 && opened != fd) {
            close(opened);
        }
    }
}

bool standardStreamWasClosed(int fd) { return fd >= 0 && fd <= 2 && closedAtStart[fd]; }

}  // namespace display
