// The console's texts are bytes. On screen each byte is the character of
// the same value (Latin-1), so every byte the instrument sends stays visible
// and comes back unchanged from a box the operator did not touch.
#pragma once

#include <QString>

#include <string_view>

#include "platform/CString.h"
#include "present/PaneDisplay.h"

// Text of an edit box: one character per byte.
QString EditTextOf(const CString& text);
// The bytes an edit box holds; a character beyond Latin-1 becomes '?'.
CString BytesOfEditText(const QString& text);

// Text of a pane as PaneDisplayUtf16 shows it: CR LF (and a lone LF) is one
// line break, a lone CR and a NUL show as visible marks (PANE_LONE_CR_GLYPH,
// PANE_NUL_GLYPH), every other byte as its Latin-1 character.
QString PaneTextOf(std::string_view bytes);
