// Keys that stand for a system command anywhere in a dialog, its controls
// included (Ctrl+T for Trends...): the dialog manager's message loop knows
// no accelerator table, so a message filter of the thread turns the key
// into the WM_SYSCOMMAND the menu item sends. It sees the keys of the
// modal loop (DialogBox) and of a loop that calls IsDialogMessage.
#pragma once

#include <windows.h>

#include <vector>

struct DialogShortcut {
    UINT key = 0;  // a virtual key
    bool control = false;
    bool shift = false;
    UINT sysCommand = 0;
};

class CDialogShortcuts {
public:
    CDialogShortcuts() = default;
    ~CDialogShortcuts();  // Uninstall
    CDialogShortcuts(const CDialogShortcuts&) = delete;
    CDialogShortcuts& operator=(const CDialogShortcuts&) = delete;

    // The keys of `dialog` from now on, on this thread.
    void Install(HWND dialog, std::vector<DialogShortcut> shortcuts);
    void Uninstall();

private:
    static LRESULT CALLBACK Filter(int code, WPARAM wParam, LPARAM lParam);
    bool Take(const MSG& message) const;

    HWND m_dialog = nullptr;
    std::vector<DialogShortcut> m_shortcuts;
    HHOOK m_hook = nullptr;
};
