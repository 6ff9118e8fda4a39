// What the Win32 window tests share: a window's text, a list view's cells,
// text printable in a failure message, the program's message loop run until
// something holds, and modifier keys held while a key is handled.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>

#include "winview/ClientDialog.h"

inline std::wstring WindowText(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return text;
}

// Printable in a failure message.
inline std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    for (const wchar_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            narrow.push_back(static_cast<char>(c));
        } else {
            char escaped[12];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
            narrow += escaped;
        }
    }
    return narrow;
}

// A list view's cell and its rows.
inline std::wstring CellOf(HWND list, int row, int column)
{
    wchar_t text[512] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 511;
    SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return text;
}

inline int RowsOf(HWND list)
{
    return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
}

// Dispatches this thread's messages, through the console's shortcuts and
// keyboard handling as the program's message loop does (PreTranslate; a
// dialog that is not a console: IsDialogMessage), until `done` holds or the
// time is up.
inline bool PumpUntil(HWND dialog, const std::function<bool()>& done,
                      std::chrono::milliseconds patience = std::chrono::milliseconds(3000))
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            CClientDialog* console = CClientDialog::FromWindow(dialog);
            const bool taken = console != nullptr ? console->PreTranslate(message)
                                                  : IsWindow(dialog) && IsDialogMessageW(dialog, &message);
            if (!taken) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

inline void PumpFor(HWND dialog, std::chrono::milliseconds time)
{
    PumpUntil(dialog, [] { return false; }, time);
}

// A key as the keyboard delivers it to `to`, through the program's loop:
// the console's PreTranslate first (its shortcuts, each window's keys),
// else translated and dispatched. True when PreTranslate took it.
inline bool KeyThroughLoop(CClientDialog& console, HWND to, WPARAM key)
{
    MSG down{to, WM_KEYDOWN, key, 1, GetTickCount(), {}};
    const bool taken = console.PreTranslate(down);
    if (!taken) {
        TranslateMessage(&down);
        DispatchMessageW(&down);
    }
    return taken;
}

// Keys held down in this thread's key state (as GetKeyState and
// TranslateAccelerator read it) while the object lives.
class HeldKeys {
public:
    explicit HeldKeys(std::initializer_list<int> held)
    {
        GetKeyboardState(m_saved);
        for (const int key : held)
            Hold(key);
    }
    // Ctrl and Shift, each held or not.
    HeldKeys(bool control, bool shift) : HeldKeys({})
    {
        if (control)
            Hold(VK_CONTROL);
        if (shift)
            Hold(VK_SHIFT);
    }
    ~HeldKeys() { SetKeyboardState(m_saved); }
    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;

private:
    static void Hold(int key)
    {
        BYTE state[256];
        GetKeyboardState(state);
        state[key] = 0x80;
        SetKeyboardState(state);
    }

    BYTE m_saved[256] = {};
};

// Ctrl held down.
class ControlKeyDown : public HeldKeys {
public:
    ControlKeyDown() : HeldKeys({VK_CONTROL, VK_LCONTROL}) {}
};
