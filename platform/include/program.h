// The program's main procedure, defined by whichever engine a target links
// (the paged spine or the plotted fountain: start-up, seeding, screen, frame
// loop, and the end of the program through endProgram).
#pragma once

[[noreturn]] void fountainMain();
