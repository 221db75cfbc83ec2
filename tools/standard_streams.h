// The capture tool's standard streams as it found them: which of descriptors
// 0 to 2 were closed when it started. Each closed one gets /dev/null, so that
// no descriptor the tool opens later (an output, its folder) takes its number
// and receives what was meant for that stream; outputs asked for on a stream
// that was closed are still refused as closed.
#pragma once

namespace capture {

// Notes which of descriptors 0 to 2 are closed and opens /dev/null on each;
// call first thing in main. With `onlyUntilExec`, those descriptors close
// again on exec, so that a program this one runs in its place finds the
// streams as they were given.
void takeStandardStreams(bool onlyUntilExec = false);

// Whether descriptor `fd` (0 to 2) was closed when takeStandardStreams ran;
// false for any other descriptor, or before it ran.
bool standardStreamWasClosed(int fd);

}  // namespace capture
