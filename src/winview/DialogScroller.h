// Dialog 102 on a screen too small for it (a laptop at 200 %): the window
// is cut to its monitor's work area and its client area scrolls, every
// control moved together, so nothing is rescaled and every control stays in
// reach. The control that takes the focus is scrolled into view. On a
// screen that holds the window nothing changes: no scroll bars, no move.
#pragma once

#include <windows.h>

class CDialogScroller {
public:
    // Cuts `window` to `workArea` (screen coordinates) when its frame does
    // not fit there, and turns on the scroll bars over its client area as
    // it is now (the content). True when it scrolls from now on.
    bool Fit(HWND window, const RECT& workArea);
    // The work area of the monitor that holds most of the window.
    static RECT WorkAreaOf(HWND window);

    bool Scrolls() const { return m_bScrolls; }
    // How far the content is scrolled: its top-left lies at minus this in
    // the client area.
    POINT Position() const { return m_position; }
    SIZE Content() const { return m_content; }

    // WM_HSCROLL, WM_VSCROLL and WM_MOUSEWHEEL of the window: true when
    // taken (only while it scrolls).
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // Scrolls the least that brings `control` (the window's child, or a
    // control inside one) into view, its top-left first when it is larger
    // than the view.
    void ShowControl(HWND control);
    // Scrolls the content to (x, y), kept within its bounds.
    void ScrollTo(int x, int y);

private:
    void SetBars();
    void Scroll(int bar, int code);

    HWND m_hWnd = nullptr;
    SIZE m_content{};
    POINT m_position{};
    bool m_bScrolls = false;
};
