// The screen operations that both platforms share unchanged: the display
// core does all of their work, under the display lock as platform.h says.
// Each platform defines the rest (openScreen, setPages, pollKey, the clock
// and the end of the program) around the same core.
#include "display_core.h"
#include "platform.h"

void clearScreen() { display::clearScreenStep(); }

void lockScreen() { display::lockScreenStep(); }

PackedColor* screenPixels() { return display::screenPixelsStep(); }

void unlockScreen(int firstRow, int lastRow) { display::unlockScreenStep(firstRow, lastRow); }

void plotPixel(PackedColor* target, float x, float y, PackedColor color, int /*coordinateMode*/) {
    display::plotPixelStep(target, x, y, color);
}
