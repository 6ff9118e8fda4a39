/*
 * Writes a buffer straight to its target path and turns the first failure into readable text.
 * Opening already discards any old content, so a later failure deletes the file and cannot bring
 * the old one back.
 */
#include "winview/WholeFile.h"

#include <windows.h>

namespace {

std::wstring SystemReason(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // A code the system has no text for still gives a reason, such as "error 1234".
    std::wstring reason = length > 0 && text != nullptr ? std::wstring(text, length) : L"error " + std::to_wstring(code);
    if (text != nullptr)
        LocalFree(text);
    while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L' '))
        reason.pop_back();
    return reason;
}

}  // namespace

bool WriteWholeFile(const std::wstring& path, const void* data, std::size_t size, std::wstring& error)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = SystemReason(GetLastError());
        return false;
    }
    const auto* bytes = static_cast<const char*>(data);
    bool written = true;
    while (size > 0) {
        // WriteFile takes a 32-bit count, so large data goes in pieces of at most 1 GiB: 2.5 GiB
        // needs at least three calls.
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD done = 0;
        if (!WriteFile(file, bytes, chunk, &done, nullptr) || done == 0) {
            error = SystemReason(GetLastError());
            written = false;
            break;
        }
        bytes += done;
        size -= done;
    }
    // A failed close also fails the write, but never replaces the reason of an earlier write
    // error.
    if (!CloseHandle(file) && written) {
        error = SystemReason(GetLastError());
        written = false;
    }
    // Must follow the close: the handle was opened without sharing, so deleting while it is open
    // would fail.
    if (!written)
        DeleteFileW(path.c_str());  // no half-written file left to be taken for a whole one
    return written;
}
