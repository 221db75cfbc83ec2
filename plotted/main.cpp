// fountain_plot: the plotted fountain in a window.
#include "program.h"

int main() { fountainMain(); }
