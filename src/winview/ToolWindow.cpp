/*
 * Runs a modeless dialog whose controls and contents a derived class supplies. Show makes the
 * window on first use. Proc, called with WM_INITDIALOG during that creation, ties the object to
 * the dialog and lets OnInit add the controls, and afterwards it passes commands and other
 * messages to the virtual methods. Show and Tick call Refresh to draw the current state. m_hWnd
 * links them all: it is null while no window exists and returns to null on WM_NCDESTROY, so a
 * later Show builds a new one.
 */
#include "winview/ToolWindow.h"

#include <commctrl.h>

#include <algorithm>

#include "winview/DialogTemplate.h"

// Byte values become code points unchanged, so 0xB0 gives U+00B0. UTF-8 input would come out as
// one character per byte.
std::wstring Widen(const std::string& text)
{
    std::wstring wide;
    wide.reserve(text.size());
    // Going through unsigned char stops bytes from 0x80 up being sign-extended where char is
    // signed: 0xB0 would become 0xFFB0.
    for (const char c : text)
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return wide;
}

// The reverse of Widen: characters below 0x100 become one byte, others a question mark.
std::string TextOf(HWND control)
{
    const int length = GetWindowTextLengthW(control);
    // One place more for the terminating null that GetWindowTextW writes; the resize then cuts the
    // string to what was really copied.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(std::max(GetWindowTextW(control, text.data(), length + 1), 0)));
    std::string narrow;
    for (const wchar_t c : text)
        narrow.push_back(c < 0x100 ? static_cast<char>(c) : '?');
    return narrow;
}

CToolWindow::CToolWindow(Session& session, std::wstring caption, short width, short height)
    : m_session(session), m_caption(std::move(caption)), m_width(width), m_height(height)
{
}

CToolWindow::~CToolWindow()
{
    // Destroying sends WM_NCDESTROY to Proc before it returns. The derived part is already gone
    // here, so virtual calls made meanwhile reach this class's own versions.
    if (m_hWnd != nullptr)
        DestroyWindow(m_hWnd);
}

void CToolWindow::Show(HWND owner)
{
    if (m_hWnd == nullptr) {
        // The list view class has to be registered before OnInit creates a list.
        INITCOMMONCONTROLSEX classes{sizeof classes, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&classes);
        // A window of its own with a title and a close box; owned, so it
        // stays in front of the console and goes when the console goes.
        const DialogTemplateWriter empty(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT | DS_FIXEDSYS, 0, 0, 0,
                                         m_width, m_height, m_caption);
        // The template lacks WS_VISIBLE, so nothing appears yet. Proc sets m_hWnd before this call
        // returns, which is why a null m_hWnd afterwards means failure.
        CreateDialogIndirectParamW(GetModuleHandleW(nullptr), empty.Get(), owner, Proc, reinterpret_cast<LPARAM>(this));
        if (m_hWnd == nullptr)
            return;
        PlaceBeside(owner);
    } else if (!IsShown()) {
        OnShown();
    }
    // Filled before it is shown, so old contents are not seen first.
    Refresh();
    ShowWindow(m_hWnd, SW_SHOW);
    SetForegroundWindow(m_hWnd);
}

void CToolWindow::PlaceBeside(HWND owner)
{
    // To the right of the console, pushed back onto its monitor's work area
    // where there is no room: the console's panes stay in view where they can.
    RECT console;
    RECT mine;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    // If any of these fails, the window stays where the dialog manager put it.
    if (owner == nullptr || !GetWindowRect(owner, &console) || !GetWindowRect(m_hWnd, &mine)
        || !GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor))
        return;
    const int width = mine.right - mine.left;
    const int height = mine.bottom - mine.top;
    const RECT& work = monitor.rcWork;
    // With a work area from 0 to 1920, a console ending at 1500 and a width of 600, x is min(1500,
    // 1320) = 1320. A window wider than the work area keeps its left edge in view, since the outer
    // max wins.
    const int x = std::max(work.left, std::min(console.right, work.right - width));
    const int y = std::max(work.top, std::min(console.top, work.bottom - height));
    SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CToolWindow::Hide()
{
    if (m_hWnd != nullptr)
        ShowWindow(m_hWnd, SW_HIDE);
}

bool CToolWindow::Translate(MSG& message)
{
    if (!IsShown())
        return false;
    if (message.hwnd != m_hWnd && !IsChild(m_hWnd, message.hwnd))
        return false;
    // When this is true the message has already been dispatched, so the loop must not dispatch it
    // again.
    return IsDialogMessageW(m_hWnd, &message) != FALSE;
}

void CToolWindow::Tick()
{
    Follow();
    if (IsShown())
        Refresh();
}

INT_PTR CALLBACK CToolWindow::Proc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CToolWindow*>(lParam);
        // The pointer and m_hWnd come before OnInit, because AddControl needs the handle and new
        // controls may already send notifications here.
        SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
        self->m_hWnd = hWnd;
        self->OnInit();
        return TRUE;
    }
    auto* self = reinterpret_cast<CToolWindow*>(GetWindowLongPtrW(hWnd, DWLP_USER));
    // Messages such as WM_SETFONT arrive before WM_INITDIALOG has stored the pointer; they get the
    // default handling.
    if (self == nullptr)
        return FALSE;
    switch (message) {
    case WM_COMMAND:
        // Escape, as the dialog manager sends it, closes the window.
        if (LOWORD(wParam) == IDCANCEL) {
            self->Hide();
            return TRUE;
        }
        self->OnCommand(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_CLOSE:
        self->Hide();
        return TRUE;
    // The window's last message, also when its owner's destruction takes it along. Clearing both
    // links keeps the destructor from using a dead handle.
    case WM_NCDESTROY:
        SetWindowLongPtrW(hWnd, DWLP_USER, 0);
        self->m_hWnd = nullptr;
        return FALSE;
    default:
        return self->OnMessage(message, wParam, lParam);
    }
}

int CToolWindow::DialogUnitsX(int x) const
{
    RECT rect{0, 0, x, 0};
    // Scaled by the dialog's font, so the window must exist: 40 units are 60 pixels where the
    // horizontal base unit is 6.
    MapDialogRect(m_hWnd, &rect);
    return rect.right;
}

int CToolWindow::DialogUnitsY(int y) const
{
    RECT rect{0, 0, 0, y};
    MapDialogRect(m_hWnd, &rect);
    return rect.bottom;
}

HWND CToolWindow::AddControl(const wchar_t* windowClass, const std::wstring& text, DWORD style, int x, int y,
                             int width, int height, int id, DWORD exStyle)
{
    // Edges are converted, not sizes, so controls that share an edge in dialog units meet at the
    // same pixel.
    RECT rect{x, y, x + width, y + height};
    MapDialogRect(m_hWnd, &rect);
    HWND control = CreateWindowExW(exStyle, windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | style, rect.left,
                                   rect.top, rect.right - rect.left, rect.bottom - rect.top, m_hWnd,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr),
                                   nullptr);
    // A new control starts with the system font, so it is given the dialog's.
    SendMessageW(control, WM_SETFONT, SendMessageW(m_hWnd, WM_GETFONT, 0, 0), FALSE);
    return control;
}

void CToolWindow::SetText(HWND control, const std::wstring& text)
{
    const int length = GetWindowTextLengthW(control);
    std::wstring shown(static_cast<std::size_t>(length) + 1, L'\0');
    shown.resize(static_cast<std::size_t>(std::max(GetWindowTextW(control, shown.data(), length + 1), 0)));
    if (shown != text)
        SetWindowTextW(control, text.c_str());
}

HWND CToolWindow::AddList(const std::wstring& name, int x, int y, int width, int height, int id,
                          const std::vector<std::string>& headers, const std::vector<int>& widths)
{
    HWND list = AddControl(WC_LISTVIEWW, name, WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                           x, y, width, height, id);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    for (std::size_t column = 0; column < headers.size(); ++column) {
        std::wstring header = Widen(headers[column]);
        LVCOLUMNW item{};
        item.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        item.fmt = LVCFMT_LEFT;
        // A column without a width in the list gets 40 units.
        item.cx = DialogUnitsX(column < widths.size() ? widths[column] : 40);
        item.pszText = header.data();
        SendMessageW(list, LVM_INSERTCOLUMNW, column, reinterpret_cast<LPARAM>(&item));
    }
    return list;
}

// Rows are added and removed at the end only, so the remaining rows keep their selection and
// contents. From 5 rows to 3, rows 4 and 3 are deleted.
void CToolWindow::SetRowCount(HWND list, int rows)
{
    int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    while (count > rows)
        SendMessageW(list, LVM_DELETEITEM, --count, 0);
    for (; count < rows; ++count) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = count;
        wchar_t empty[] = L"";
        item.pszText = empty;
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
}

// The row must exist already (SetRowCount). An equal text is not written again, which spares a
// repaint on each refresh.
void CToolWindow::SetCell(HWND list, int row, int column, const std::wstring& text)
{
    wchar_t shown[512] = {};
    LVITEMW read{};
    read.iSubItem = column;
    read.pszText = shown;
    // A text too long for this buffer never compares equal and is therefore written at each call.
    read.cchTextMax = 511;
    SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&read));
    if (text == shown)
        return;
    std::wstring copy = text;
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = copy.data();
    SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
}
