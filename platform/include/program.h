// The program's main procedure, defined by whichever engine a target links
// (the paged spine or the plotted fountain: start-up, seeding, screen, frame
// loop, and the end of the program through endProgram), and, for runs that
// step the frames themselves, its start-up alone and the engine's reset.
#pragma once

[[noreturn]] void fountainMain();

// The engine's state back to that of program start, as in a fresh process.
void resetFountain();

// The main sequence up to its frame loop: the numeric mode, the start time,
// the whole store seeded with it and the screen open.
void startFountain();
