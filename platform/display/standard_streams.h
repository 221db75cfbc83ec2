// The programs' standard streams as they found them. A descriptor 0, 1 or 2
// that was closed at the start gets /dev/null, so that nothing opened later
// (the X connection, above all) takes its number: a message meant for a
// closed standard error would otherwise be written into the X socket, and
// the program wait on the server for ever. Internal to platform/.
#pragma once

namespace display {

// Notes which of descriptors 0 to 2 are closed and opens /dev/null on each;
// the programs' entry calls it before anything else.
void takeStandardStreams();

// Whether descriptor `fd` (0 to 2) was closed when takeStandardStreams ran.
bool standardStreamWasClosed(int fd);

}  // namespace display
