#include "winview/CommandLineText.h"

#include <windows.h>

namespace {

// Lines ended "\r\n", as a console and Notepad want them.
std::string WithCrLf(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        if (c == '\n' && (out.empty() || out.back() != '\r'))
            out += '\r';
        out += c;
    }
    return out;
}

bool WriteToHandle(HANDLE handle, const std::string& text)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    return WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

}  // namespace

void ShowCommandLineText(const std::string& text, bool isError)
{
    const std::string lines = WithCrLf(text);
    const DWORD which = isError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
    // Redirected to a file or a pipe: the handle was inherited.
    if (WriteToHandle(GetStdHandle(which), lines))
        return;
    // Typed at a command prompt: its console, borrowed.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, 0, nullptr);
        const bool written = WriteToHandle(console, lines);
        if (console != INVALID_HANDLE_VALUE)
            CloseHandle(console);
        FreeConsole();
        if (written)
            return;
    }
    MessageBoxA(nullptr, text.c_str(), "velmora-client",
                MB_OK | (isError ? MB_ICONERROR : MB_ICONINFORMATION));
}
