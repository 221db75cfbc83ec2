// The text of chords and characters, shared by every backend's key table.
#include "key_text.h"

namespace display {

std::string utf8Of(char32_t c) {
    std::string text;
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
    return text;
}

bool typesACharacter(char32_t c) { return c >= U' ' && c != 0x7F && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

std::string controlOf(char32_t c) {
    if (c >= U'a' && c <= U'z') {
        c -= U'a' - U'A';
    }
    if (c == U' ' || (c >= U'@' && c <= U'_') || c == U'`' || (c >= U'{' && c <= U'~')) {
        return std::string(1, static_cast<char>(c & 0x1F));
    }
    if (c == U'2') {
        return std::string(1, '\0');
    }
    if (c >= U'3' && c <= U'7') {
        return std::string(1, static_cast<char>(0x1B + (c - U'3')));
    }
    if (c == U'8') {
        return "\x7f";
    }
    if (c == U'/') {
        return "\x1f";
    }
    return utf8Of(c);
}

}  // namespace display
