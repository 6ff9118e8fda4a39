/*
 * Converts between the UTF-16 of Windows controls and the narrow texts used for files and paths.
 * Each conversion calls the Windows converter twice, first for the length and then into a buffer
 * of that size. Empty input never reaches the converter, because a length of 0 is an error to it.
 */
#include "winview/NativeText.h"

#include <windows.h>

#include <algorithm>

namespace {

std::wstring Decode(UINT codePage, DWORD flags, const std::string& text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), size, wide.data(), length);
    return wide;
}

}  // namespace

std::wstring WidenUtf8(const std::string& text)
{
    if (text.empty())
        return {};
    // One malformed sequence makes the strict conversion fail as a whole, so an empty result here
    // means the text is not UTF-8. The code page then reads all of it, not just the bad bytes.
    std::wstring wide = Decode(CP_UTF8, MB_ERR_INVALID_CHARS, text);
    return wide.empty() ? Decode(CP_ACP, 0, text) : wide;
}

std::string NarrowUtf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

bool NarrowPath(const std::wstring& path, std::string& narrow)
{
    narrow.clear();
    if (path.empty())
        return true;
    const int size = static_cast<int>(path.size());
    BOOL lost = FALSE;
    // Without WC_NO_BEST_FIT_CHARS a character could be replaced by a similar one, and the path
    // would name another file. With it, such a character sets lost.
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.data(), size, nullptr, 0, nullptr, &lost);
    if (length <= 0 || lost)
        return false;
    narrow.assign(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.data(), size, narrow.data(), length, nullptr, &lost);
    return !lost;
}

std::wstring ControlText(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    // The extra place takes the terminating null that GetWindowTextW writes; the resize drops it
    // again.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(std::max(GetWindowTextW(window, text.data(), length + 1), 0)));
    return text;
}
