// The entry of the programs on the real platform: the command line is the
// platform's (where to draw), and the engine's main procedure runs as if
// there were none.
#include "command_line.h"
#include "program.h"
#include "standard_streams.h"

#include <malloc.h>

int main(int argc, char** argv) {
    // One heap for every thread: the C library would otherwise reserve
    // 128 MB of address space for each further thread's own heap as it
    // first allocates, which under a limit of address space (ulimit -v) can
    // take the room that a thread of the title bar's libraries (pango's, on
    // Wayland) needs a moment later, and GLib then aborts. The program's few
    // threads allocate little and seldom.
    mallopt(M_ARENA_MAX, 1);
    // First: nothing has opened a descriptor yet that could stand on a
    // closed standard stream.
    display::takeStandardStreams();
    display::takeCommandLine(argc, argv);
    fountainMain();
}
