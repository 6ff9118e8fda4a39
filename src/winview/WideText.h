// The console's texts are bytes; the Win32 controls hold UTF-16. Each byte is
// shown as the character of the same value (Latin-1), as the Qt window does,
// so every byte the instrument sends stays visible and a box the operator
// did not touch gives back the bytes it was given.
#pragma once

#include <string>
#include <string_view>

#include "platform/CString.h"

// Shown where a pane holds a carriage return that no line feed follows, and
// where it holds a NUL byte (which would end the control's text).
inline constexpr wchar_t PANE_LONE_CR_MARK = L'\u240D';
inline constexpr wchar_t PANE_NUL_MARK = L'\u2400';

// Text of an edit box: one character per byte.
std::wstring EditTextOf(const CString& text);
// The bytes an edit box holds; a character beyond Latin-1 becomes '?'.
CString BytesOfEditText(const std::wstring& text);

// Text of a pane as Windows text (the clipboard's, a multi-line edit
// control's): CR LF and a lone LF become CR LF (its line break), a lone CR
// and a NUL their marks, every other byte its Latin-1 character.
std::wstring PaneTextOf(std::string_view bytes);
