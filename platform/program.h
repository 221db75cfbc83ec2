// What the two engines share beside the platform: the program's main
// procedure, defined by whichever engine a target links (the paged spine or
// the plotted fountain: start-up, seeding, screen, frame loop, and the end of
// the program through endProgram), and the fountains' gravity.
#pragma once

[[noreturn]] void fountainMain();

// Half the downward acceleration of both fountains, pixels per second
// squared: the double nearest 4.903325, widened where extended arithmetic
// uses it.
inline constexpr double halfGravity = 4.903325;
