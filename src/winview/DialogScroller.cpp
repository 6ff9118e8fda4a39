/*
 * Cuts a window that is too large down to its work area and scrolls its client area by moving the
 * child windows. Fit must come first: it stores the window and the uncut client size, and until it
 * has cut a window the other entry points do nothing. Scroll bar messages, the wheel and a control
 * to be shown each work out a target and hand it to ScrollTo, which alone limits and changes the
 * position. The bars are then set from that position, so they follow it.
 */
#include "winview/DialogScroller.h"

#include <algorithm>

namespace {

// One click on a scroll bar's arrow or a wheel's notch of three lines, in
// pixels: about a line of the dialog's font at 96 dpi.
constexpr int LINE_STEP = 16;

}  // namespace

RECT CDialogScroller::WorkAreaOf(HWND window)
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info))
        return info.rcWork;
    // When the monitor cannot be queried, the primary monitor's work area stands in.
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

bool CDialogScroller::Fit(HWND window, const RECT& work)
{
    m_hWnd = window;
    RECT frame;
    RECT client;
    if (!GetWindowRect(window, &frame) || !GetClientRect(window, &client))
        return false;
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const int workWidth = work.right - work.left;
    const int workHeight = work.bottom - work.top;
    if (width <= workWidth && height <= workHeight)
        return false;

    // The content size is taken only before the first cut. On a later call the client area is
    // already the cut one, and measuring it again would put the controls beyond it out of reach.
    if (!m_bScrolls)
        m_content = {client.right, client.bottom};
    m_bScrolls = true;
    SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) | WS_HSCROLL | WS_VSCROLL);
    // Room for the bar a cut needs, where the screen has it, so a window
    // cut only in height needs no horizontal bar for the vertical one.
    const int fittedWidth = std::min(width + (height > workHeight ? GetSystemMetrics(SM_CXVSCROLL) : 0), workWidth);
    // With 17-pixel bars, a 1000 x 900 frame on a 1200 x 800 work area becomes 1017 x 800: wider
    // by the vertical bar, cut in height.
    const int fittedHeight = std::min(height + (width > workWidth ? GetSystemMetrics(SM_CYHSCROLL) : 0), workHeight);
    // The fitted size never exceeds the work area, so the upper bound is never below the lower
    // one, as std::clamp requires.
    const int x = std::clamp(static_cast<int>(frame.left), static_cast<int>(work.left),
                             static_cast<int>(work.right) - fittedWidth);
    const int y = std::clamp(static_cast<int>(frame.top), static_cast<int>(work.top),
                             static_cast<int>(work.bottom) - fittedHeight);
    // SWP_FRAMECHANGED makes Windows recompute the frame, without which the new scroll bar styles
    // would not take effect.
    SetWindowPos(window, nullptr, x, y, fittedWidth, fittedHeight, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    // A bar shown or hidden changes the client area and so the other's page.
    SetBars();
    SetBars();
    // The view may have changed size, so the old position is brought back within its limits.
    ScrollTo(m_position.x, m_position.y);
    return true;
}

void CDialogScroller::SetBars()
{
    RECT client;
    GetClientRect(m_hWnd, &client);
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    // The range is inclusive, hence the minus 1. For content 800 and a client width of 600, the
    // bar's last position is 799 - 600 + 1 = 200, the same limit ScrollTo computes. A page that
    // covers the whole range hides the bar.
    info.nMax = m_content.cx - 1;
    info.nPage = static_cast<UINT>(std::max(0L, client.right));
    info.nPos = m_position.x;
    SetScrollInfo(m_hWnd, SB_HORZ, &info, TRUE);
    info.nMax = m_content.cy - 1;
    info.nPage = static_cast<UINT>(std::max(0L, client.bottom));
    info.nPos = m_position.y;
    SetScrollInfo(m_hWnd, SB_VERT, &info, TRUE);
}

void CDialogScroller::ScrollTo(int x, int y)
{
    if (!m_bScrolls)
        return;
    RECT client;
    GetClientRect(m_hWnd, &client);
    // The inner max keeps the limit at 0 when the view is larger than the content.
    x = std::clamp(x, 0, std::max(0, static_cast<int>(m_content.cx - client.right)));
    y = std::clamp(y, 0, std::max(0, static_cast<int>(m_content.cy - client.bottom)));
    // Old minus new, because the content moves against the scroll: going from 0 to 48 shifts it by
    // -48, upwards.
    const int dx = m_position.x - x;
    const int dy = m_position.y - y;
    if (dx != 0 || dy != 0) {
        m_position = {x, y};
        ScrollWindowEx(m_hWnd, dx, dy, nullptr, nullptr, nullptr, nullptr, SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
    }
    // Set even when nothing moved, so that the thumb returns to the limited position after a
    // request beyond the ends.
    SetScrollPos(m_hWnd, SB_HORZ, x, TRUE);
    SetScrollPos(m_hWnd, SB_VERT, y, TRUE);
}

void CDialogScroller::Scroll(int bar, int code)
{
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    // SIF_ALL includes nTrackPos, the full 32-bit thumb position; the message itself carries only
    // 16 bits of it.
    info.fMask = SIF_ALL;
    GetScrollInfo(m_hWnd, bar, &info);
    int at = info.nPos;
    const int page = static_cast<int>(info.nPage);
    switch (code) {
    case SB_LINEUP: at -= LINE_STEP; break;
    case SB_LINEDOWN: at += LINE_STEP; break;
    case SB_PAGEUP: at -= page; break;
    case SB_PAGEDOWN: at += page; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: at = info.nTrackPos; break;
    case SB_TOP: at = 0; break;
    // Beyond the last valid position, but ScrollTo limits it.
    case SB_BOTTOM: at = info.nMax; break;
    default: return;
    }
    if (bar == SB_HORZ)
        ScrollTo(at, m_position.y);
    else
        ScrollTo(m_position.x, at);
}

bool CDialogScroller::OnMessage(UINT message, WPARAM wParam, LPARAM)
{
    if (!m_bScrolls)
        return false;
    switch (message) {
    case WM_VSCROLL: Scroll(SB_VERT, LOWORD(wParam)); return true;
    case WM_HSCROLL: Scroll(SB_HORZ, LOWORD(wParam)); return true;
    case WM_MOUSEWHEEL: {
        const int notches = GET_WHEEL_DELTA_WPARAM(wParam);
        // Multiplied before dividing so that part notches count: a full notch of 120 gives 48
        // pixels, a delta of 30 gives 12. Rolling forward is positive and scrolls towards the top,
        // so the step is subtracted below.
        const int step = notches * 3 * LINE_STEP / WHEEL_DELTA;
        if ((GET_KEYSTATE_WPARAM(wParam) & MK_SHIFT) != 0)
            ScrollTo(m_position.x - step, m_position.y);
        else
            ScrollTo(m_position.x, m_position.y - step);
        return true;
    }
    default: return false;
    }
}

void CDialogScroller::ShowControl(HWND control)
{
    // IsChild also guarantees that the climb through the parents below ends at the window.
    if (!m_bScrolls || control == nullptr || !IsChild(m_hWnd, control))
        return;
    // The dialog's own child that holds it (a pane's find box is the pane's).
    while (GetParent(control) != m_hWnd)
        control = GetParent(control);
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
    RECT client;
    GetClientRect(m_hWnd, &client);
    // In the content's coordinates.
    const int left = rect.left + m_position.x;
    const int right = rect.right + m_position.x;
    const int top = rect.top + m_position.y;
    const int bottom = rect.bottom + m_position.y;
    int x = m_position.x;
    int y = m_position.y;
    // The right and bottom edges are handled first so that the left and top win. In a view 600
    // high at position 0, a control from 100 to 800 first gives y = 200, then its top pulls y back
    // to 100.
    if (right > x + client.right)
        x = right - client.right;
    if (left < x)
        x = left;
    if (bottom > y + client.bottom)
        y = bottom - client.bottom;
    if (top < y)
        y = top;
    ScrollTo(x, y);
}
