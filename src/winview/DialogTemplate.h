// Dialog templates built in memory, in the extended form (DLGTEMPLATEEX and
// DLGITEMTEMPLATEEX) that the dialog manager reads: the console's dialog 102
// from the shared control table, and the about box, dialog 100. The dialog
// manager then does what it does for a template in the program's resources:
// creates every control, converts dialog units with the template's font, and
// sends WM_INITDIALOG.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dialog/ClientTemplate.h"

// Styles of each kind of control in dialog 102 (WS_CHILD | WS_VISIBLE are
// added to every one).
DWORD ControlStyleOf(char kind);
// The window class of each kind: "Button", "Edit", "Static", or the panes'
// own (PANE_CONTROL_CLASS, src/winview/PaneControl.h).
const wchar_t* ControlClassOf(char kind);

class DialogTemplateWriter {
public:
    // The template's own fields; the font is the one the console's dialogs
    // name, "MS Shell Dlg" at 8 points.
    DialogTemplateWriter(DWORD style, DWORD exStyle, short x, short y, short cx, short cy,
                         const std::wstring& caption);

    // One control. `text` may be an ordinal (a resource number, for an icon
    // control): pass it as textOrdinal with an empty text.
    void AddControl(DWORD style, DWORD exStyle, short x, short y, short cx, short cy, DWORD id,
                    WORD classOrdinal, const std::wstring& text, WORD textOrdinal = 0);
    // One control of a registered class, named.
    void AddControl(DWORD style, DWORD exStyle, short x, short y, short cx, short cy, DWORD id,
                    const wchar_t* className, const std::wstring& text);
    // Either: the class by ordinal, or (ordinal 0) by name.
    void AddControl(DWORD style, DWORD exStyle, short x, short y, short cx, short cy, DWORD id,
                    WORD classOrdinal, const wchar_t* className, const std::wstring& text, WORD textOrdinal);

    // The finished template, DWORD-aligned, for CreateDialogIndirectParam
    // and DialogBoxIndirectParam.
    LPCDLGTEMPLATEW Get() const { return reinterpret_cast<LPCDLGTEMPLATEW>(m_words.data()); }
    std::size_t SizeInBytes() const { return m_words.size() * sizeof(WORD); }
    WORD ControlCount() const { return m_words.empty() ? 0 : m_words[COUNT_WORD]; }

private:
    static constexpr std::size_t COUNT_WORD = 8;  // cDlgItems, after dlgVer .. style

    void Word(WORD value) { m_words.push_back(value); }
    void Dword(DWORD value);
    void Text(const std::wstring& text);
    void AlignToDword();

    std::vector<WORD> m_words;
};

// Dialog 102: the console, built from kClientTemplate alone.
DialogTemplateWriter BuildClientTemplate();
// Dialog 100: the about box (icon 128, version, notice, OK).
DialogTemplateWriter BuildAboutTemplate();

// Latin-1: each byte of a narrow text becomes the character of that value.
std::wstring WidenLatin1(const char* text);
