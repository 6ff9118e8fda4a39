/*
 * Turns a pane's bytes into shown characters, and a find text back into bytes. One walk over the
 * bytes decides what each shows as; the UTF-16 and UTF-8 forms differ just in how they store the
 * characters it hands them.
 */
#include "present/PaneDisplay.h"

namespace {

// Calls put(code point) for each character shown.
template <typename Put>
void ForEachShown(std::string_view bytes, Put put)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\r') {
            // The LF is taken along with its CR, so "a\r\nb" shows three characters; a CR that is
            // the last byte counts as lone.
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                put(u'\n');
                ++i;
            } else {
                put(PANE_LONE_CR_GLYPH);
            }
        } else if (byte == 0) {
            put(PANE_NUL_GLYPH);
        } else {
            put(static_cast<char16_t>(byte));
        }
    }
}

}  // namespace

std::size_t PaneDisplayUtf16(std::string_view bytes, char16_t* out)
{
    char16_t* at = out;
    ForEachShown(bytes, [&at](char16_t c) { *at++ = c; });
    return static_cast<std::size_t>(at - out);
}

std::u16string PaneDisplayText16(std::string_view bytes)
{
    // No byte gives more than one code unit, so this is room enough; the resize drops what CR LF
    // pairs saved.
    std::u16string text(bytes.size(), u'\0');
    text.resize(PaneDisplayUtf16(bytes, text.data()));
    return text;
}

std::string PaneDisplayUtf8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    ForEachShown(bytes, [&text](char16_t c) {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Reached by the two marks alone: U+240D becomes E2 90 8D.
            text += static_cast<char>(0xE0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    });
    return text;
}

bool PaneNeedleBytes(std::u16string_view text, std::string& bytes)
{
    bytes.clear();
    bool representable = true;
    for (const char16_t c : text) {
        if (c == PANE_LONE_CR_GLYPH)
            bytes += '\r';
        else if (c == PANE_NUL_GLYPH)
            bytes += '\0';
        else if (c <= 0xFF)
            bytes += static_cast<char>(c);
        else
            representable = false;
    }
    // On false, `bytes` still holds the rest of the text without the characters that had no byte.
    return representable;
}
