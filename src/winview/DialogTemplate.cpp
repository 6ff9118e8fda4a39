/*
 * Builds extended dialog templates in memory as a run of 16-bit words. The writer's constructor
 * emits the header, and each AddControl then appends one item and raises the header's control
 * count, so the words must be written in exactly the order the format lays down. The two builders
 * at the end use it for the console window, from the shared control table, and for the about box,
 * from fixed values. A control's kind decides its class and style.
 */
#include "winview/DialogTemplate.h"

#include "dialog/ConsoleResources.h"
#include "winview/PaneControl.h"

namespace {

// The predefined classes by their atoms, as resource compilers write them.
constexpr WORD CLASS_BUTTON = 0x0080;
constexpr WORD CLASS_EDIT = 0x0081;
constexpr WORD CLASS_STATIC = 0x0082;

constexpr WORD DIALOG_FONT_POINTS = 8;
constexpr const wchar_t* DIALOG_FONT_FACE = L"MS Shell Dlg";

// Both dialogs: no minimise or maximise box; the font from the template,
// the system's shell font where it has one.
constexpr DWORD DIALOG_STYLE = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS;

// The result 0 stands for "no atom, use the class name"; ControlClassOf and the shared AddControl
// both rely on it.
WORD ClassOrdinalOf(char kind)
{
    switch (kind) {
    case KIND_BUTTON:
        return CLASS_BUTTON;
    case KIND_EDIT:
        return CLASS_EDIT;
    case KIND_PANE:
    case KIND_COMMENTS:
        return 0;  // by name: the panes' own class
    default:
        return CLASS_STATIC;
    }
}

}  // namespace

// Only the styles particular to the kind; BuildClientTemplate adds WS_CHILD and WS_VISIBLE.
DWORD ControlStyleOf(char kind)
{
    switch (kind) {
    case KIND_BUTTON:
        return WS_TABSTOP | BS_PUSHBUTTON;
    case KIND_EDIT:
        return WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
    case KIND_PANE:
        return WS_BORDER | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP;
    case KIND_COMMENTS:
        return WS_BORDER | WS_TABSTOP;
    default:
        return WS_GROUP | SS_LEFT;
    }
}

const wchar_t* ControlClassOf(char kind)
{
    switch (ClassOrdinalOf(kind)) {
    case CLASS_BUTTON:
        return L"Button";
    case CLASS_EDIT:
        return L"Edit";
    case 0:
        return PANE_CONTROL_CLASS;
    default:
        return L"Static";
    }
}

std::wstring WidenLatin1(const char* text)
{
    std::wstring wide;
    // Through unsigned char first: where char is signed, 0xB0 would otherwise widen to 0xFFB0
    // instead of 0x00B0.
    for (const char* p = text; *p; ++p)
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
    return wide;
}

DialogTemplateWriter::DialogTemplateWriter(DWORD style, DWORD exStyle, short x, short y, short cx, short cy,
                                           const std::wstring& caption)
{
    Word(1);       // dlgVer
    Word(0xFFFF);  // signature: extended template
    Dword(0);      // helpID
    Dword(exStyle);
    Dword(style);
    Word(0);  // cDlgItems, counted as controls are added
    Word(static_cast<WORD>(x));
    Word(static_cast<WORD>(y));
    Word(static_cast<WORD>(cx));
    Word(static_cast<WORD>(cy));
    Word(0);  // no menu
    Word(0);  // the standard dialog class
    Text(caption);
    // DS_SETFONT: point size, weight (0: the default), italic, character set.
    Word(DIALOG_FONT_POINTS);
    Word(0);
    // DEFAULT_CHARSET is 1, so the word is 0x0100: two byte-sized fields, italic first in memory,
    // packed into one word.
    Word(static_cast<WORD>(0 | (DEFAULT_CHARSET << 8)));  // italic FALSE in the low byte
    Text(DIALOG_FONT_FACE);
}

void DialogTemplateWriter::AddControl(DWORD style, DWORD exStyle, short x, short y, short cx, short cy, DWORD id,
                                      WORD classOrdinal, const std::wstring& text, WORD textOrdinal)
{
    // The ordinal must not be 0 here, since the shared overload would then write the null class
    // name as text.
    AddControl(style, exStyle, x, y, cx, cy, id, classOrdinal, nullptr, text, textOrdinal);
}

void DialogTemplateWriter::AddControl(DWORD style, DWORD exStyle, short x, short y, short cx, short cy, DWORD id,
                                      const wchar_t* className, const std::wstring& text)
{
    AddControl(style, exStyle, x, y, cx, cy, id, 0, className, text, 0);
}

void DialogTemplateWriter::AddControl(DWORD style, DWORD exStyle, short x, short y, short cx, short cy, DWORD id,
                                      WORD classOrdinal, const wchar_t* className, const std::wstring& text,
                                      WORD textOrdinal)
{
    // The format wants each item to start on a DWORD boundary, and the strings before it can end
    // on an odd word.
    AlignToDword();
    Dword(0);  // helpID
    Dword(exStyle);
    Dword(style);
    Word(static_cast<WORD>(x));
    Word(static_cast<WORD>(y));
    Word(static_cast<WORD>(cx));
    Word(static_cast<WORD>(cy));
    Dword(id);
    // 0xFFFF announces that an ordinal follows; anything else is read as the start of a
    // zero-terminated string. The title below follows the same scheme.
    if (classOrdinal != 0) {
        Word(0xFFFF);
        Word(classOrdinal);
    } else {
        Text(className);
    }
    if (textOrdinal != 0) {
        Word(0xFFFF);
        Word(textOrdinal);
    } else {
        Text(text);
    }
    Word(0);  // no creation data
    // Keeps the header's count in step; the dialog manager creates only as many controls as it
    // states.
    ++m_words[COUNT_WORD];
}

void DialogTemplateWriter::Dword(DWORD value)
{
    // Low word first, as Windows lays a DWORD out in memory: 0x00010002 becomes 0x0002, 0x0001.
    Word(static_cast<WORD>(value & 0xFFFF));
    Word(static_cast<WORD>(value >> 16));
}

void DialogTemplateWriter::Text(const std::wstring& text)
{
    for (const wchar_t c : text)
        Word(static_cast<WORD>(c));
    // The terminator is written for empty text too, which leaves the single zero word that means
    // no text.
    Word(0);
}

void DialogTemplateWriter::AlignToDword()
{
    // The vector's storage starts DWORD-aligned, so an even word count is.
    if (m_words.size() % 2 != 0)
        Word(0);
}

// Controls are added in table order, which is also the order Tab visits them, so reordering the
// table changes keyboard navigation. Positions and sizes are in dialog units, scaled by the
// template's font. Both the ordinal and the class name are passed, but the name is written only
// when the ordinal is 0, as for panes.
DialogTemplateWriter BuildClientTemplate()
{
    DialogTemplateWriter writer(DIALOG_STYLE | WS_VISIBLE, WS_EX_APPWINDOW, 0, 0, CLIENT_WIDTH_DU, CLIENT_HEIGHT_DU,
                                WidenLatin1(CLIENT_CAPTION));
    for (const ControlTemplate& control : kClientTemplate)
        writer.AddControl(WS_CHILD | WS_VISIBLE | ControlStyleOf(control.kind), 0, static_cast<short>(control.x),
                          static_cast<short>(control.y), static_cast<short>(control.width),
                          static_cast<short>(control.height), static_cast<DWORD>(control.id),
                          ClassOrdinalOf(control.kind), ControlClassOf(control.kind), WidenLatin1(control.text), 0);
    return writer;
}

DialogTemplateWriter BuildAboutTemplate()
{
    DialogTemplateWriter writer(DIALOG_STYLE, 0, 0, 0, 235, 55, WidenLatin1(ABOUT_CAPTION));
    const DWORD child = WS_CHILD | WS_VISIBLE;
    const auto none = static_cast<DWORD>(ID_NONE);
    // For an SS_ICON static the title ordinal names the icon resource to show, so the text stays
    // empty.
    writer.AddControl(child | SS_ICON, 0, 11, 17, 20, 20, none, CLASS_STATIC, L"", IDR_MAINFRAME);
    writer.AddControl(child | SS_LEFT | SS_NOPREFIX | WS_GROUP, 0, 40, 10, 119, 8, none, CLASS_STATIC,
                      WidenLatin1(ABOUT_VERSION_TEXT));
    writer.AddControl(child | SS_LEFT | WS_GROUP, 0, 40, 25, 119, 8, none, CLASS_STATIC,
                      WidenLatin1(ABOUT_NOTICE_TEXT));
    // As the default button with IDOK, it also answers the Enter key.
    writer.AddControl(child | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0, 178, 7, 50, 16, IDOK, CLASS_BUTTON, L"OK");
    return writer;
}
