/*
 * Turns chosen key presses in a dialog into system commands. Install hooks the thread's message
 * filter and lists the object; for each dialog message Filter asks the listed objects in turn, and
 * the first whose Take matches swallows the key.
 */
#include "winview/DialogShortcuts.h"

#include <algorithm>

namespace {

// The dialogs with shortcuts on this thread (a filter has no context of its own).
thread_local std::vector<const CDialogShortcuts*> t_installed;

bool KeyDown(int key)
{
    return (GetKeyState(key) & 0x8000) != 0;
}

}  // namespace

CDialogShortcuts::~CDialogShortcuts()
{
    Uninstall();
}

void CDialogShortcuts::Install(HWND dialog, std::vector<DialogShortcut> shortcuts)
{
    // Drops an earlier hook and list entry, so installing again leaves one of each.
    Uninstall();
    m_dialog = dialog;
    m_shortcuts = std::move(shortcuts);
    m_hook = SetWindowsHookExW(WH_MSGFILTER, Filter, nullptr, GetCurrentThreadId());
    t_installed.push_back(this);
}

void CDialogShortcuts::Uninstall()
{
    // Removing an absent entry does nothing, so Uninstall may be called repeatedly.
    t_installed.erase(std::remove(t_installed.begin(), t_installed.end(), this), t_installed.end());
    if (m_hook != nullptr)
        UnhookWindowsHookEx(m_hook);
    m_hook = nullptr;
    m_dialog = nullptr;
}

bool CDialogShortcuts::Take(const MSG& message) const
{
    if (message.message != WM_KEYDOWN || !IsWindow(m_dialog) ||
        (message.hwnd != m_dialog && !IsChild(m_dialog, message.hwnd)))
        return false;
    for (const DialogShortcut& shortcut : m_shortcuts) {
        // Both modifiers must match exactly: Ctrl+Shift+T does not trigger a Ctrl+T entry.
        if (shortcut.key == message.wParam && shortcut.control == KeyDown(VK_CONTROL) &&
            shortcut.shift == KeyDown(VK_SHIFT)) {
            // Posted, not sent, so the command runs after the filter has returned.
            PostMessageW(m_dialog, WM_SYSCOMMAND, shortcut.sysCommand, 0);
            return true;
        }
    }
    return false;
}

LRESULT CALLBACK CDialogShortcuts::Filter(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == MSGF_DIALOGBOX) {
        const MSG& message = *reinterpret_cast<const MSG*>(lParam);
        for (const CDialogShortcuts* shortcuts : t_installed)
            if (shortcuts->Take(message))
                return TRUE;  // taken: the dialog manager does not see it
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
