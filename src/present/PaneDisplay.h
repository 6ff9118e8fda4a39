// A pane's bytes as the windows show them: CR LF (and a lone LF) is one line
// break, a lone CR and a NUL show as visible marks, every other byte as its
// Latin-1 character, so every byte the instrument sends stays visible. One
// character a byte, but for the CR of a CR LF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Shown where a pane holds a carriage return that no line feed follows,
// and where it holds a NUL byte: both would otherwise vanish or break lines.
inline constexpr char16_t PANE_LONE_CR_GLYPH = u'\u240D';
inline constexpr char16_t PANE_NUL_GLYPH = u'\u2400';

// Writes the text of `bytes` as UTF-16 to `out`, which has room for
// bytes.size() code units; returns how many it wrote.
std::size_t PaneDisplayUtf16(std::string_view bytes, char16_t* out);
std::u16string PaneDisplayText16(std::string_view bytes);
std::string PaneDisplayUtf8(std::string_view bytes);

// The bytes a find text stands for, what the operator sees being what is
// found: the marks stand for their CR and NUL, a Latin-1 character for its
// byte. False when the text holds a character no byte shows as.
bool PaneNeedleBytes(std::u16string_view text, std::string& bytes);
