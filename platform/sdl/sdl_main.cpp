// The entry of the programs on the SDL platform: the command line is the
// platform's (where to draw), and the engine's main procedure runs as if
// there were none.
#include "command_line.h"
#include "program.h"

int main(int argc, char** argv) {
    sdl::takeCommandLine(argc, argv);
    fountainMain();
}
