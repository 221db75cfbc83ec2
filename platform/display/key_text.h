// The text a key press stands for where the display gives none of its own:
// the control characters of chords with Ctrl, as a terminal makes them, and
// characters in UTF-8. Internal to platform/.
#pragma once

#include <string>

namespace display {

// The UTF-8 form of the character `c`.
std::string utf8Of(char32_t c);

// Whether `c` is a character a key types: not a control character (nor
// Delete's 0x7F), and a code point.
bool typesACharacter(char32_t c);

// What Ctrl with the typing character `c` gives, as a terminal gives it: with
// letters, @ to _ and Space the control characters 0 to 31, with 2 to 8 and
// / those of xterm, with any other character that character itself.
std::string controlOf(char32_t c);

}  // namespace display
