/*
 * Replaces each byte outside 0x20 to 0x7e with '?', keeping the length unchanged.
 */
#include "serial/PrintableAscii.h"

std::string PrintableAscii(std::string_view text)
{
    std::string shown(text);
    for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7e)
            c = '?';
    }
    return shown;
}
