// Entry of fountain_a, fountain_b and fountain_c: the spine's main sequence.
#include "program.h"

int main() { fountainMain(); }
