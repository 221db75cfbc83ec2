// The standard streams found closed at the start, each given /dev/null.
#include "standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace capture {

namespace {

bool closedAtStart[3] = {false, false, false};

}  // namespace

void takeStandardStreams(bool onlyUntilExec) {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        closedAtStart[fd] = true;
        // The lowest free descriptor is this one: those below it are open.
        // Should /dev/null be missing, nothing can be done; the stream stays
        // closed as it was given.
        const int opened = open("/dev/null", O_RDWR | O_NOCTTY | (onlyUntilExec ? O_CLOEXEC : 0));
        if (opened >= 0 && opened != fd) {
            close(opened);
        }
    }
}

bool standardStreamWasClosed(int fd) { return fd >= 0 && fd <= 2 && closedAtStart[fd]; }

}  // namespace capture
