/*
 * Builds JSON string text by appending byte after byte to the caller's string; AppendJsonString
 * hands each byte that needs no escape to AppendLatin1, which writes one or two bytes.
 */
#include "format/JsonText.h"

void AppendLatin1(std::string& out, unsigned char byte)
{
    if (byte < 0x80) {
        out += static_cast<char>(byte);
    } else {
        // Byte 0xE9 becomes 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
        out += static_cast<char>(0xC0 | (byte >> 6));
        out += static_cast<char>(0x80 | (byte & 0x3F));
    }
}

void AppendJsonString(std::string& out, std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        // Where char is signed, a byte from 0x80 up would be negative and pass for a control
        // character below.
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0x0F];
            } else {
                AppendLatin1(out, byte);
            }
        }
    }
    out += '"';
}

std::string JsonString(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    AppendJsonString(out, text);
    return out;
}
