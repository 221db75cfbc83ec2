// The entry of the programs on the real platform: the command line is the
// platform's (where to draw), and the engine's main procedure runs as if
// there were none.
#include "command_line.h"
#include "program.h"
#include "standard_streams.h"

int main(int argc, char** argv) {
    // First: nothing has opened a descriptor yet that could stand on a
    // closed standard stream.
    display::takeStandardStreams();
    display::takeCommandLine(argc, argv);
    fountainMain();
}
