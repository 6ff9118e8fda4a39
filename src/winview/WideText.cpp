/*
 * Converts between the console's bytes and the controls' UTF-16. Edit box text maps one to one in
 * both directions, while pane text may grow and is only ever converted for display.
 */
#include "winview/WideText.h"

std::wstring EditTextOf(const CString& text)
{
    std::wstring wide;
    wide.reserve(text.GetLength());
    for (std::size_t i = 0; i < static_cast<std::size_t>(text.GetLength()); ++i)
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(text.Data()[i])));
    return wide;
}

CString BytesOfEditText(const std::wstring& text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (const wchar_t c : text)
        bytes.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
    // The length is passed along, so the text does not depend on a terminator.
    return CString(bytes.data(), bytes.size());
}

std::wstring PaneTextOf(std::string_view bytes)
{
    std::wstring shown;
    shown.reserve(bytes.size() + bytes.size() / 16);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\r') {
            // Looks only within this piece: a CR as its last byte gets the mark even if an LF
            // arrives later. "a\r\n\rb\n" gives "a", a break, the mark, "b", a break.
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                shown.append(L"\r\n");
                ++i;
            } else {
                shown.push_back(PANE_LONE_CR_MARK);
            }
        } else if (byte == '\n') {
            shown.append(L"\r\n");
        } else if (byte == 0) {
            shown.push_back(PANE_NUL_MARK);
        } else {
            shown.push_back(static_cast<wchar_t>(byte));
        }
    }
    return shown;
}
