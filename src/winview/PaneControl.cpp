/*
 * Implements the window class that shows one text pane: it lays out the rows in view, paints them
 * with matches and selection, and handles mouse, keys, scrolling, the find bar, copying and
 * saving. The window owns its CPaneControl, made in WM_NCCREATE and deleted in WM_NCDESTROY;
 * messages in between go to OnMessage. Text, cursor, selection and search are the presenter's,
 * while this class keeps the scroll position and m_visible, the measured rows. A change to the
 * picture calls Invalidate, which drops the layout; the next paint or hit test builds it again.
 */
#include "winview/PaneControl.h"

#include <commctrl.h>
#include <commdlg.h>
#include <windowsx.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <optional>

#include "platform/Locks.h"
#include "present/PaneDisplay.h"
#include "winview/PaneAccessible.h"
#include "winview/WideText.h"

namespace {

// Space between the frame and the text, as the Qt pane leaves it.
constexpr int MARGIN = 4;
// The most of one line laid out: a line of megabytes would cost seconds to
// measure, and nobody reads that far to the right. Selection, copy and save
// still take the whole line.
constexpr std::int64_t LAID_OUT_BYTES = 32768;
// A selection that fits this is offered as the text to find.
constexpr std::size_t FIND_TEXT_FROM_SELECTION = 200;
// Pixels a click on the horizontal scroll bar's arrows moves.
constexpr int HORIZONTAL_STEP = 20;

const COLORREF MATCH_BACKGROUND = RGB(255, 226, 100);
const COLORREF NOT_FOUND_BACKGROUND = RGB(255, 176, 176);

// GetKeyState sets the high bit while the key is down, which makes the value negative; the low bit
// is only the toggle state.
bool KeyDown(int key)
{
    return GetKeyState(key) < 0;
}

// wchar_t has 16 bits on Windows, so the same units can be read as char16_t. The view borrows the
// text: a temporary passed here lasts only until the end of the full expression, as in
// NeedleBytes.
std::u16string_view View16(const std::wstring& text)
{
    return {reinterpret_cast<const char16_t*>(text.data()), text.size()};
}

std::wstring Wide(const std::u16string& text)
{
    return {text.begin(), text.end()};
}

// The shown characters of a row's bytes: one a byte (a row holds no line
// break), a lone CR and NUL as their marks.
std::wstring RowTextOf(const std::string& bytes)
{
    // Since one byte gives one character, a column of the presenter indexes the row's text and its
    // measured widths directly.
    std::wstring text(bytes.size(), L'\0');
    text.resize(PaneDisplayUtf16(bytes, reinterpret_cast<char16_t*>(text.data())));
    return text;
}

std::wstring TextOfWindow(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(std::max(0, GetWindowTextW(window, text.data(), length + 1))));
    return text;
}

// The find text box: Enter finds the next match (Shift+Enter the one
// before), F3 as in the pane, Escape closes the bar; none of them reaches
// the dialog, where Enter and Escape are OK and Cancel.
}  // namespace

LRESULT CALLBACK FindTextKeys(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
{
    auto* pane = reinterpret_cast<CPaneControl*>(data);
    switch (message) {
    case WM_GETDLGCODE:
        // lParam is null when the dialog manager asks in general and points to a message when it
        // asks about that one. Only for Enter and Escape is the claim added; for Tab and other
        // keys the edit control's own answer stands.
        if (lParam != 0) {
            const auto* msg = reinterpret_cast<const MSG*>(lParam);
            if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE))
                return DefSubclassProc(hWnd, message, wParam, lParam) | DLGC_WANTMESSAGE;
        }
        break;
    case WM_KEYDOWN:
        if (wParam == VK_RETURN || wParam == VK_F3) {
            pane->FindNext(!KeyDown(VK_SHIFT));
            return 0;
        }
        if (wParam == VK_ESCAPE) {
            pane->CloseFind();
            return 0;
        }
        break;
    case WM_CHAR:
        if (wParam == L'\r' || wParam == 0x1B)
            return 0;  // handled as keys above; the edit would beep
        break;
    default:
        break;
    }
    return DefSubclassProc(hWnd, message, wParam, lParam);
}

LRESULT CALLBACK PaneWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* pane = new CPaneControl(hWnd);
        SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pane));
        // As an edit box does: the plain border becomes the sunken edge.
        const auto style = static_cast<DWORD>(GetWindowLongPtrW(hWnd, GWL_STYLE));
        if ((style & WS_BORDER) != 0) {
            // Changed during WM_NCCREATE, before Windows first computes the client area, so the
            // new edge is counted in without a separate frame change.
            SetWindowLongPtrW(hWnd, GWL_STYLE, static_cast<LONG_PTR>(style & ~static_cast<DWORD>(WS_BORDER)));
            SetWindowLongPtrW(hWnd, GWL_EXSTYLE, GetWindowLongPtrW(hWnd, GWL_EXSTYLE) | WS_EX_CLIENTEDGE);
        }
        return DefWindowProcW(hWnd, message, wParam, lParam);
    }
    CPaneControl* pane = CPaneControl::Of(hWnd);
    // True for messages that come before WM_NCCREATE or after WM_NCDESTROY, when no object is
    // attached.
    if (pane == nullptr)
        return DefWindowProcW(hWnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // The pointer is cleared before the delete, so that a message arriving later finds no
        // object instead of a deleted one.
        SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
        delete pane;
        return DefWindowProcW(hWnd, message, wParam, lParam);
    }
    return pane->OnMessage(message, wParam, lParam);
}

bool RegisterPaneControl()
{
    WNDCLASSEXW existing = {};
    existing.cbSize = sizeof existing;
    const HINSTANCE module = GetModuleHandleW(nullptr);
    // Registering the same class twice would fail, so a repeated call finds the class here and
    // reports success.
    if (GetClassInfoExW(module, PANE_CONTROL_CLASS, &existing))
        return true;
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    // Without CS_DBLCLKS the window would get no WM_LBUTTONDBLCLK, and selecting a word would not
    // work.
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = PaneWindowProc;
    windowClass.hInstance = module;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
    windowClass.lpszClassName = PANE_CONTROL_CLASS;
    return RegisterClassExW(&windowClass) != 0;
}

CPaneControl* CPaneControl::Of(HWND window)
{
    if (window == nullptr)
        return nullptr;
    wchar_t name[32] = {};
    // The class is checked before the user data is read, since a window of another class may keep
    // something else there. A pane window without its object gives null as well.
    if (GetClassNameW(window, name, 32) == 0 || std::wcscmp(name, PANE_CONTROL_CLASS) != 0)
        return nullptr;
    return reinterpret_cast<CPaneControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

CPaneControl::CPaneControl(HWND window) : m_hWnd(window) {}

CPaneControl::~CPaneControl()
{
    if (m_hNotFoundBrush != nullptr)
        DeleteObject(m_hNotFoundBrush);
}

void CPaneControl::SetWrapping(bool wrap)
{
    m_bWrap = wrap;
    // A sideways offset has no meaning for wrapped lines. When wrapping is switched off again, the
    // scroll range starts from the m_nWidest measured earlier and grows with the next layout.
    m_nScrollX = 0;
    Invalidate();
    UpdateScrollBars();
}

bool CPaneControl::ShowPane(const CPaneText& pane, CCriticalSection& lock)
{
    const PanePresenter::Shown shown = m_presenter.ShowPane(pane, lock);
    // Leaving here keeps the reader's scroll position; any change below sends the view back to the
    // first row.
    if (shown == PanePresenter::Shown::Unchanged)
        return false;
    // The widest line belongs to the old text only when that text was replaced; otherwise the
    // width measured so far is kept.
    if (shown == PanePresenter::Shown::Replaced)
        m_nWidest = 0;
    // The newest text stands at the top: show the first line.
    m_nFirstRow = 0;
    m_nScrollX = 0;
    UpdateScrollBars();
    UpdateMatchCount();
    Invalidate();
    return true;
}

RECT CPaneControl::TextArea() const
{
    RECT area;
    GetClientRect(m_hWnd, &area);
    // The open find bar takes its strip from the bottom. The maximum keeps the area from turning
    // inside out in a pane lower than the bar.
    if (m_bFindOpen)
        area.bottom = std::max(area.top, area.bottom - m_nFindBarHeight);
    return area;
}

int CPaneControl::VisibleRowCapacity() const
{
    const RECT area = TextArea();
    // Whole screen lines below the top margin: 100 pixels with lines of 16 give (100 - 4) / 16 =
    // 6. At least 1, so that paging still moves in a tiny pane.
    return std::max(1, static_cast<int>(area.bottom - area.top - MARGIN) / LineHeight());
}

void CPaneControl::ScrollToRow(std::int64_t row)
{
    // The last allowed first row leaves the final page full: with 100 rows and room for 30 it is
    // 70, so a request for row 95 ends at 70. Callers can therefore pass rows beyond either end.
    const std::int64_t last = std::max<std::int64_t>(0, RowCount() - VisibleRowCapacity());
    const std::int64_t first = std::clamp<std::int64_t>(row, 0, last);
    if (first == m_nFirstRow)
        return;
    m_nFirstRow = first;
    UpdateScrollBars();
    Invalidate();
}

void CPaneControl::Invalidate()
{
    // m_visible keeps its old rows until the next LayOut, so code that reads them outside of
    // painting must call EnsureLaidOut first. No erase is asked for, because OnPaint fills the
    // whole client area.
    m_bLaidOut = false;
    InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CPaneControl::UpdateScrollBars()
{
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(m_hWnd, GWL_STYLE));
    const RECT area = TextArea();
    // Bars that stay, greyed when there is nothing to scroll, as the edit
    // boxes' did: the pane keeps its look and its styles. Set without
    // drawing, and only when they change: drawn at once, two bars of three
    // panes cost a push more than everything else it does; the frame is
    // drawn with the next paint instead.
    bool changed = false;
    const auto set = [&](int bar, int maximum, int page, int position, BarState& last) {
        // The last values set are remembered for each bar, so a push of text that changes none of
        // them costs no redraw of the frame.
        if (last.set && last.maximum == maximum && last.page == page && last.position == position)
            return;
        last = {true, maximum, page, position};
        SCROLLINFO info = {};
        info.cbSize = sizeof info;
        info.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
        info.nMin = 0;
        info.nMax = maximum;
        info.nPage = static_cast<UINT>(page);
        info.nPos = position;
        SetScrollInfo(m_hWnd, bar, &info, FALSE);
        changed = true;
    };
    // The maximum is the index of the last row. Windows lets the position reach maximum - page +
    // 1, so 100 rows with a page of 30 end at 99 - 30 + 1 = 70, the same limit as in ScrollToRow.
    if ((style & WS_VSCROLL) != 0)
        set(SB_VERT, static_cast<int>(std::min<std::int64_t>(RowCount() - 1, INT_MAX - 1)), VisibleRowCapacity(),
            static_cast<int>(m_nFirstRow), m_vertical);
    if ((style & WS_HSCROLL) != 0) {
        const int width = std::max(1, static_cast<int>(area.right - area.left));
        // The index of the last pixel of the widest line with both margins: a width of 500 gives
        // 507. In a view of 300 the offset then runs up to 507 + 1 - 300 = 208, and the clamp
        // brings back an offset that a resize has left too large.
        const int maximum = m_bWrap ? 0 : m_nWidest + 2 * MARGIN - 1;
        m_nScrollX = std::clamp(m_nScrollX, 0, std::max(0, maximum + 1 - width));
        set(SB_HORZ, maximum, width, m_nScrollX, m_horizontal);
    }
    if (changed)
        RedrawWindow(m_hWnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
}

std::wstring CPaneControl::RowText(std::int64_t row) const
{
    return RowTextOf(m_presenter.RowBytes(row));
}

std::wstring CPaneControl::ShownText() const
{
    return Wide(PaneDisplayText16(m_presenter.ShownBytes()));
}

// Joins the rows in view with line breaks between them and none after the last. WM_GETTEXT answers
// with this, and through it the accessible value.
std::wstring CPaneControl::VisibleText() const
{
    std::wstring text;
    const std::int64_t end = std::min<std::int64_t>(RowCount(), m_nFirstRow + VisibleRowCapacity());
    for (std::int64_t row = m_nFirstRow; row < end; ++row) {
        if (row > m_nFirstRow)
            text += L"\r\n";
        text += RowText(row);
    }
    return text;
}

std::wstring CPaneControl::SelectedText() const
{
    return PaneTextOf(m_presenter.SelectedBytes());
}

void CPaneControl::SelectAll()
{
    if (!m_presenter.HasPane())
        return;
    m_presenter.SelectAll();
    Invalidate();
}

void CPaneControl::Select(const Place& from, const Place& to)
{
    if (!m_presenter.HasPane())
        return;
    m_presenter.Select(from, to);
    Invalidate();
}

bool CPaneControl::Copy() const
{
    if (!HasSelection())
        return false;
    const std::wstring text = SelectedText();
    // CF_UNICODETEXT needs a terminating null, so one character more than the text is allocated
    // and copied.
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory == nullptr)
        return false;
    if (void* at = GlobalLock(memory)) {
        std::memcpy(at, text.c_str(), bytes);
        GlobalUnlock(memory);
    }
    // The memory is filled before the clipboard is opened, which keeps the time short in which
    // other programs cannot open it.
    if (!OpenClipboard(m_hWnd)) {
        GlobalFree(memory);
        return false;
    }
    EmptyClipboard();
    const bool set = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    if (!set)
        GlobalFree(memory);  // the clipboard took it only when set
    CloseClipboard();
    return set;
}

// --- layout and painting -----------------------------------------------------

void CPaneControl::EnsureLaidOut()
{
    // For hit tests and scrolling between paints. OnPaint does the same layout on its own memory
    // device context instead.
    if (m_bLaidOut)
        return;
    HDC dc = GetDC(m_hWnd);
    LayOut(dc);
    ReleaseDC(m_hWnd, dc);
}

// Measures rows from m_nFirstRow down until the pane's height is filled. For each row, after[i] is
// the right edge of character i in pixels from the start of the row, and breaks holds the column
// at which each screen line begins, so its first entry is 0.
void CPaneControl::LayOut(HDC dc)
{
    m_visible.clear();
    // Set before the early return, so that a control without a pane is not laid out again at each
    // call.
    m_bLaidOut = true;
    if (!m_presenter.HasPane())
        return;
    const HGDIOBJ oldFont = SelectObject(dc, m_hFont != nullptr ? m_hFont : GetStockObject(DEFAULT_GUI_FONT));
    const RECT area = TextArea();
    const int height = static_cast<int>(area.bottom - area.top);
    const int wrapWidth = std::max(1, static_cast<int>(area.right - area.left) - 2 * MARGIN);
    // A closed find bar gives an empty needle, so the matches are no longer marked although the
    // search text is kept.
    const std::string needle = m_bFindOpen ? NeedleBytes() : std::string();
    // Tab stops as the Qt pane has them: every 80 pixels at 96 dots an inch.
    const int tabStop = std::max(1, MulDiv(80, GetDeviceCaps(dc, LOGPIXELSX), 96));

    // Only the lines in view are read, under the lock, and measured after.
    // A wrapped line takes one screen line at least: this many suffice.
    std::vector<PanePresenter::Row> rows =
        m_presenter.Rows(m_nFirstRow, height / LineHeight() + 2, LAID_OUT_BYTES, needle, m_bFindOpen && MatchCase());
    int top = MARGIN;
    for (PanePresenter::Row& row : rows) {
        if (top >= height)
            break;
        VisibleRow visible;
        visible.text = RowTextOf(row.bytes);
        visible.row = std::move(row);
        const int count = static_cast<int>(visible.text.size());
        visible.after.assign(static_cast<std::size_t>(count), 0);
        if (count > 0) {
            SIZE size = {};
            // With no count of fitting characters asked for, the maximum width of 0 is ignored and
            // the running widths of all characters are filled in.
            GetTextExtentExPointW(dc, visible.text.c_str(), count, 0, nullptr, visible.after.data(), &size);
            ExpandTabs(visible, tabStop);
        }
        visible.breaks.push_back(0);
        if (m_bWrap) {
            // Screen lines as wide as the pane: broken after a blank where
            // one is, else where the width ends (one character at least).
            int start = 0;
            for (;;) {
                // The widths run through the whole row, so what lies before this screen line is
                // taken off.
                const int base = start > 0 ? visible.after[static_cast<std::size_t>(start - 1)] : 0;
                int end = start;
                while (end < count && visible.after[static_cast<std::size_t>(end)] - base <= wrapWidth)
                    ++end;
                if (end >= count)
                    break;
                // Without this step a character wider than the pane would leave end at start, and
                // the loop would never finish.
                if (end == start)
                    ++end;
                // Example with characters of 10 pixels, a width of 75 and "alpha beta gamma": 7
                // characters fit, the search goes back from there to the blank at index 5, and the
                // next line starts at column 6 with "beta". A blank that is the line's first
                // character is not used as a break.
                for (int blank = end; blank > start + 1; --blank)
                    if (visible.text[static_cast<std::size_t>(blank - 1)] == L' ') {
                        end = blank;
                        break;
                    }
                visible.breaks.push_back(end);
                start = end;
            }
        } else if (count > 0) {
            // Only lines that have been in view are measured, so the scroll range grows as longer
            // lines are met. It starts again from 0 with a replaced text or a new font.
            m_nWidest = std::max(m_nWidest, visible.after.back());
        }
        visible.top = top;
        visible.height = LineHeight() * static_cast<int>(visible.breaks.size());
        top += visible.height;
        m_visible.push_back(std::move(visible));
    }
    SelectObject(dc, oldFont);
}

void CPaneControl::ExpandTabs(VisibleRow& row, int tabStop)
{
    // GDI measures a tab as its glyph; it stands for the room to the next
    // stop, and is drawn as a blank.
    if (row.text.find(L'\t') == std::wstring::npos)
        return;
    // The sum of what the tabs so far have added to the measured widths. With stops every 80
    // pixels, a tab measured as 8 pixels after 50 pixels of text adds 80 - 50 - 8 = 22, so its
    // right edge moves from 58 to 80.
    int shift = 0;
    int before = 0;  // x after the previous character, as measured
    for (std::size_t at = 0; at < row.text.size(); ++at) {
        const int measured = row.after[at];
        if (row.text[at] == L'\t') {
            const int x = before + shift;
            // A tab that begins exactly on a stop goes on to the next one: 80 gives 160.
            const int next = (x / tabStop + 1) * tabStop;
            shift += next - x - (measured - before);
            row.text[at] = L' ';
        }
        before = measured;
        row.after[at] = measured + shift;
    }
}

int CPaneControl::XOfColumn(const VisibleRow& row, std::int64_t column, int* line) const
{
    const auto count = static_cast<std::int64_t>(row.text.size());
    column = std::clamp<std::int64_t>(column, 0, count);
    std::size_t at = 0;
    while (at + 1 < row.breaks.size() && row.breaks[at + 1] <= column)
        ++at;
    if (line != nullptr)
        *line = static_cast<int>(at);
    const int start = row.breaks[at];
    const int base = start > 0 ? row.after[static_cast<std::size_t>(start - 1)] : 0;
    return column > 0 ? row.after[static_cast<std::size_t>(column - 1)] - base : 0;
}

void CPaneControl::OnPaint()
{
    PAINTSTRUCT paint;
    HDC screen = BeginPaint(m_hWnd, &paint);
    RECT client;
    GetClientRect(m_hWnd, &client);
    const int width = std::max(1, static_cast<int>(client.right));
    const int height = std::max(1, static_cast<int>(client.bottom));
    // Drawn off screen and copied at once: no flicker at every push.
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    const HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));

    // Remembered because LayOut may meet a wider line, which the scroll bar must learn of once the
    // painting is done.
    const int widestBefore = m_nWidest;
    if (!m_bLaidOut)
        LayOut(dc);
    const HGDIOBJ oldFont = SelectObject(dc, m_hFont != nullptr ? m_hFont : GetStockObject(DEFAULT_GUI_FONT));
    const RECT area = TextArea();
    HRGN clip = CreateRectRgnIndirect(&area);
    // A row that is only partly in view would otherwise run into the find bar's strip. The device
    // context keeps a copy of the region, so this one still has to be deleted below.
    SelectClipRgn(dc, clip);
    SetBkMode(dc, TRANSPARENT);
    const bool focused = GetFocus() == m_hWnd;
    std::optional<POINT> caretAt;  // where the cursor stands, when in view
    const int left = static_cast<int>(area.left) + MARGIN - (m_bWrap ? 0 : m_nScrollX);
    HBRUSH matchBrush = CreateSolidBrush(MATCH_BACKGROUND);
    for (const VisibleRow& visible : m_visible) {
        const auto count = static_cast<int>(visible.text.size());
        const auto [selectedFrom, selectedTo] = m_presenter.SelectedColumns(visible.row);
        for (std::size_t line = 0; line < visible.breaks.size(); ++line) {
            const int start = visible.breaks[line];
            const int end = line + 1 < visible.breaks.size() ? visible.breaks[line + 1] : count;
            const int y = static_cast<int>(area.top) + visible.top + static_cast<int>(line) * LineHeight();
            const int base = start > 0 ? visible.after[static_cast<std::size_t>(start - 1)] : 0;
            const auto xOf = [&](int column) {
                return left + (column > 0 ? visible.after[static_cast<std::size_t>(column - 1)] : 0) - base;
            };
            const auto fill = [&](std::int64_t from, std::int64_t to, HBRUSH brush) {
                // Columns are limited to this screen line, so a selection or match that runs over
                // a break fills its own part on each line. A range that lies outside gives b <= a
                // and draws nothing.
                const int a = static_cast<int>(std::clamp<std::int64_t>(from, start, end));
                const int b = static_cast<int>(std::clamp<std::int64_t>(to, start, end));
                if (b <= a)
                    return;
                const RECT box = {xOf(a), y, xOf(b), y + LineHeight()};
                FillRect(dc, &box, brush);
            };
            // Characters wholly to the left of the view are skipped and the run ends at the first
            // one that begins to its right, so even a very long row hands GDI only about a pane's
            // width of text.
            const auto draw = [&](int from, int to) {
                // Only the characters that reach into the view.
                while (from < to && xOf(from + 1) < area.left)
                    ++from;
                int last = from;
                while (last < to && xOf(last) < area.right)
                    ++last;
                if (last <= from)
                    return;
                // Each character at the place measured for it (a tab's
                // width is its stop's, not its glyph's).
                std::vector<INT> advances(static_cast<std::size_t>(last - from));
                for (int at = from; at < last; ++at)
                    advances[static_cast<std::size_t>(at - from)] = xOf(at + 1) - xOf(at);
                ExtTextOutW(dc, xOf(from), y, 0, nullptr, visible.text.c_str() + from,
                            static_cast<UINT>(last - from), advances.data());
            };
            // The order makes the layers: matches first, the selection over them, then the whole
            // line in the normal colour. The selected part is drawn once more in the highlight
            // colour, over the same places.
            for (const auto& [matchStart, matchLength] : visible.row.matches)
                fill(matchStart, matchStart + matchLength, matchBrush);
            fill(selectedFrom, selectedTo, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            draw(start, end);
            const int a = static_cast<int>(std::clamp<std::int64_t>(selectedFrom, start, end));
            const int b = static_cast<int>(std::clamp<std::int64_t>(selectedTo, start, end));
            if (b > a) {
                SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
                draw(a, b);
            }
        }
        // The caret is wanted only with the focus, without a selection, and where a full line
        // height fits in the text area. In other cases caretAt stays empty and the caret is hidden
        // after painting.
        if (focused && !HasSelection() && m_presenter.CursorIn(visible.row)) {
            int line = 0;
            const int x = left + XOfColumn(visible, PanePresenter::ColumnOfMark(visible.row, m_presenter.Cursor()), &line);
            const int y = static_cast<int>(area.top) + visible.top + line * LineHeight();
            if (x >= area.left && x < area.right && y + LineHeight() <= area.bottom)
                caretAt = POINT{x, y};
        }
    }
    DeleteObject(matchBrush);
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
    SelectObject(dc, oldFont);

    BitBlt(screen, 0, 0, width, height, dc, 0, 0, SRCCOPY);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    EndPaint(m_hWnd, &paint);
    // The system caret, which magnifiers and screen readers follow.
    if (m_bCaret) {
        if (caretAt)
            SetCaretPos(caretAt->x, caretAt->y);
        // HideCaret adds up: two calls would need two of ShowCaret. So each is called only when
        // the state changes, and m_bCaretShown must stay in step.
        if (caretAt.has_value() != m_bCaretShown) {
            m_bCaretShown = caretAt.has_value();
            if (m_bCaretShown)
                ShowCaret(m_hWnd);
            else
                HideCaret(m_hWnd);
        }
    }
    // The new range invalidates the window once more. The next paint reuses the layout and finds
    // the same width, so this does not repeat.
    if (m_nWidest != widestBefore)
        UpdateScrollBars();
}

// --- places, the mouse and the keys ------------------------------------------

CPaneControl::Place CPaneControl::PlaceAt(int x, int y)
{
    // A scroll just before this call drops the layout, and m_visible has to match the current
    // first row.
    EnsureLaidOut();
    if (m_visible.empty())
        return {};
    const RECT area = TextArea();
    // A point below the text counts as in the last row. One above the first row falls into the
    // first, as the test looks only at lower edges.
    const VisibleRow* hit = &m_visible.back();
    for (const VisibleRow& visible : m_visible)
        if (y < area.top + visible.top + visible.height) {
            hit = &visible;
            break;
        }
    const int count = static_cast<int>(hit->text.size());
    const int line = std::clamp((y - static_cast<int>(area.top) - hit->top) / LineHeight(), 0,
                                static_cast<int>(hit->breaks.size()) - 1);
    const int start = hit->breaks[static_cast<std::size_t>(line)];
    const int end = line + 1 < static_cast<int>(hit->breaks.size()) ? hit->breaks[static_cast<std::size_t>(line) + 1]
                                                                     : count;
    const int base = start > 0 ? hit->after[static_cast<std::size_t>(start - 1)] : 0;
    // Turns the window's x into the row's running measure: the margin comes off, then the part
    // scrolled away and the width before this screen line are added.
    const int inLine = x - static_cast<int>(area.left) - MARGIN + (m_bWrap ? 0 : m_nScrollX) + base;
    int column = start;
    // The gap nearest the point: past a character's middle is after it.
    while (column < end) {
        const int before = column > 0 ? hit->after[static_cast<std::size_t>(column - 1)] : 0;
        // For a character from 20 to 30 pixels the middle is 25: a point at 24 gives the gap
        // before it, one at 25 the gap after it.
        if (inLine < (before + hit->after[static_cast<std::size_t>(column)]) / 2)
            break;
        ++column;
    }
    return {hit->row.row, column};
}

void CPaneControl::MoveCursorTo(std::uint64_t mark, bool extend)
{
    m_presenter.MoveCursorTo(mark, extend);
    Invalidate();
}

void CPaneControl::ScrollToMark(std::uint64_t mark, bool centre)
{
    if (!m_presenter.HasPane())
        return;
    const Place place = m_presenter.PlaceOfMark(mark);
    const int capacity = VisibleRowCapacity();
    if (place.row < m_nFirstRow || place.row >= m_nFirstRow + capacity) {
        // With room for 30 rows and row 200 wanted, centring makes row 185 the first. Without
        // centring the view moves as little as possible: row 200 becomes the last one with 171 as
        // the first, while a row above the view becomes the top one.
        const std::int64_t wanted =
            centre ? place.row - capacity / 2 : (place.row < m_nFirstRow ? place.row : place.row - capacity + 1);
        ScrollToRow(wanted);
    }
    if (m_bWrap)
        return;
    // ScrollToRow may have dropped the layout, and x can be measured only for a row that is laid
    // out now.
    EnsureLaidOut();
    for (const VisibleRow& visible : m_visible) {
        if (visible.row.row != place.row)
            continue;
        const int x = XOfColumn(visible, place.column);
        const RECT area = TextArea();
        const int width = static_cast<int>(area.right - area.left) - 2 * MARGIN;
        // When the place is out of view sideways, it is brought in with a quarter of the width to
        // spare. With a width of 400, no offset and x at 900, the offset becomes 900 - 400 + 100 =
        // 600, so the place stands 300 pixels from the left.
        int scroll = m_nScrollX;
        if (x < scroll)
            scroll = std::max(0, x - width / 4);
        else if (x > scroll + width)
            scroll = x - width + width / 4;
        if (scroll != m_nScrollX) {
            m_nScrollX = scroll;
            UpdateScrollBars();
            Invalidate();
        }
    }
}

void CPaneControl::SelectWordAt(int x, int y)
{
    // PlaceAt also makes sure of the layout, so the loop below reads rows that match the place.
    const Place place = PlaceAt(x, y);
    for (const VisibleRow& visible : m_visible) {
        if (visible.row.row != place.row)
            continue;
        // The run of characters that are not blanks.
        const std::wstring& text = visible.text;
        // Both ends start at the gap that was hit and grow outward. A gap beside a word takes that
        // word; between two blanks neither end moves and the selection is empty.
        std::int64_t from = std::min<std::int64_t>(place.column, static_cast<std::int64_t>(text.size()));
        std::int64_t to = from;
        while (from > 0 && !iswspace(text[static_cast<std::size_t>(from - 1)]))
            --from;
        while (to < static_cast<std::int64_t>(text.size()) && !iswspace(text[static_cast<std::size_t>(to)]))
            ++to;
        Select({place.row, from}, {place.row, to});
        return;
    }
}

// Returns true for a key it has used; on false, OnMessage passes the key to DefWindowProc. The
// commands are tested before the cursor keys, so what reaches the switch is a move or is not the
// pane's.
bool CPaneControl::OnKey(WPARAM key)
{
    const bool control = KeyDown(VK_CONTROL);
    const bool shift = KeyDown(VK_SHIFT);
    if (control && (key == 'C' || key == VK_INSERT)) {
        Copy();
        return true;
    }
    if (control && key == 'A') {
        SelectAll();
        return true;
    }
    if (control && key == 'F') {
        OpenFind();
        return true;
    }
    if (key == VK_F3) {
        FindNext(!shift);
        return true;
    }
    if (key == VK_ESCAPE && m_bFindOpen) {
        CloseFind();
        return true;
    }
    PanePresenter::Move move = PanePresenter::Move::Left;
    switch (key) {
    case VK_LEFT: move = PanePresenter::Move::Left; break;
    case VK_RIGHT: move = PanePresenter::Move::Right; break;
    case VK_UP: move = PanePresenter::Move::Up; break;
    case VK_DOWN: move = PanePresenter::Move::Down; break;
    case VK_PRIOR: move = PanePresenter::Move::PageUp; break;
    case VK_NEXT: move = PanePresenter::Move::PageDown; break;
    case VK_HOME: move = PanePresenter::Move::Home; break;
    case VK_END: move = PanePresenter::Move::End; break;
    default: return false;
    }
    // Without a mark there is nothing to move, but the key still counts as used.
    const std::optional<std::uint64_t> mark = m_presenter.MarkAfterMove(move, control, VisibleRowCapacity());
    if (mark) {
        // With Shift the selection is extended to the new place; otherwise only the cursor moves.
        // The view follows without centring, so it shifts no further than needed.
        MoveCursorTo(*mark, shift);
        ScrollToMark(*mark, false);
    }
    return true;
}

void CPaneControl::OnScroll(int bar, int code)
{
    SCROLLINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    // The drag position is taken from here and not from the message, which carries only 16 bits of
    // it; a pane can have more than 65535 rows.
    GetScrollInfo(m_hWnd, bar, &info);
    if (bar == SB_VERT) {
        std::int64_t row = m_nFirstRow;
        const int page = VisibleRowCapacity();
        switch (code) {
        case SB_LINEUP: row -= 1; break;
        case SB_LINEDOWN: row += 1; break;
        case SB_PAGEUP: row -= page; break;
        case SB_PAGEDOWN: row += page; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: row = info.nTrackPos; break;
        case SB_TOP: row = 0; break;
        // One past the last row; ScrollToRow limits it to the last full page.
        case SB_BOTTOM: row = RowCount(); break;
        default: return;
        }
        ScrollToRow(row);
        return;
    }
    int x = m_nScrollX;
    switch (code) {
    case SB_LINELEFT: x -= HORIZONTAL_STEP; break;
    case SB_LINERIGHT: x += HORIZONTAL_STEP; break;
    case SB_PAGELEFT: x -= static_cast<int>(info.nPage); break;
    case SB_PAGERIGHT: x += static_cast<int>(info.nPage); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: x = info.nTrackPos; break;
    case SB_LEFT: x = 0; break;
    case SB_RIGHT: x = info.nMax; break;
    default: return;
    }
    // Only the lower end is limited here. UpdateScrollBars limits the upper end when the pane has
    // a horizontal bar, which is why x may be set to the maximum above.
    m_nScrollX = std::max(0, x);
    UpdateScrollBars();
    Invalidate();
}

// --- find --------------------------------------------------------------------

void CPaneControl::MakeFindBar()
{
    // The controls are made together on first use, so finding the text box means that all of them
    // exist. They start hidden, which lets SetSearchText and SetMatchCase store their values
    // before the bar is opened.
    if (GetDlgItem(m_hWnd, IDC_PANE_FIND_TEXT) != nullptr)
        return;
    const HINSTANCE module = GetModuleHandleW(nullptr);
    const auto make = [&](const wchar_t* windowClass, const wchar_t* text, DWORD style, int id) {
        HWND control = CreateWindowExW(0, windowClass, text, WS_CHILD | style, 0, 0, 10, 10, m_hWnd,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), module, nullptr);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), FALSE);
        return control;
    };
    HWND text = make(L"Edit", L"", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, IDC_PANE_FIND_TEXT);
    // The subclass keeps a plain pointer to this object. Child windows are destroyed before their
    // parent gets WM_NCDESTROY, so the text box is gone before the object is deleted.
    SetWindowSubclass(text, FindTextKeys, 0, reinterpret_cast<DWORD_PTR>(this));
    make(L"Static", L"", SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE, IDC_PANE_FIND_COUNT);
    make(L"Button", L"Match case", WS_TABSTOP | BS_AUTOCHECKBOX, IDC_PANE_FIND_CASE);
    make(L"Button", L"Previous", WS_TABSTOP | BS_PUSHBUTTON, IDC_PANE_FIND_PREVIOUS);
    make(L"Button", L"Next", WS_TABSTOP | BS_PUSHBUTTON, IDC_PANE_FIND_NEXT);
    make(L"Button", L"\u00D7", WS_TABSTOP | BS_PUSHBUTTON, IDC_PANE_FIND_CLOSE);
}

void CPaneControl::PlaceFindBar()
{
    if (!m_bFindOpen)
        return;
    RECT client;
    GetClientRect(m_hWnd, &client);
    m_nFindBarHeight = LineHeight() + 8;
    const int y = static_cast<int>(client.bottom) - m_nFindBarHeight + 1;
    const int h = m_nFindBarHeight - 2;
    // The label is as wide as its text and takes no width when that is empty, so the bar has to be
    // placed again whenever the count changes.
    const std::wstring count = TextOfWindow(GetDlgItem(m_hWnd, IDC_PANE_FIND_COUNT));
    // From the right: ×, Next, Previous, Match case, the count (as wide as
    // its text); the text box takes the rest.
    HDC dc = GetDC(m_hWnd);
    const HGDIOBJ oldFont = SelectObject(dc, m_hFont != nullptr ? m_hFont : GetStockObject(DEFAULT_GUI_FONT));
    const auto widthOf = [&](const wchar_t* text, int extra) {
        SIZE size = {};
        GetTextExtentPoint32W(dc, text, static_cast<int>(std::wcslen(text)), &size);
        return static_cast<int>(size.cx) + extra;
    };
    struct Part {
        int id;
        int width;
    };
    const Part parts[] = {{IDC_PANE_FIND_CLOSE, h},
                          {IDC_PANE_FIND_NEXT, widthOf(L"Next", 12)},
                          {IDC_PANE_FIND_PREVIOUS, widthOf(L"Previous", 12)},
                          {IDC_PANE_FIND_CASE, widthOf(L"Match case", 22)},
                          {IDC_PANE_FIND_COUNT, count.empty() ? 0 : widthOf(count.c_str(), 8)}};
    SelectObject(dc, oldFont);
    ReleaseDC(m_hWnd, dc);
    // The parts are set from right to left with gaps of 2 pixels. In a client area 400 wide with
    // lines of 16, h is 22: the close button starts at 399 - 22 = 377, and the Next button ends at
    // 375.
    int right = static_cast<int>(client.right) - 1;
    for (const Part& part : parts) {
        right -= part.width;
        MoveWindow(GetDlgItem(m_hWnd, part.id), right, y, part.width, h, TRUE);
        right -= 2;
    }
    MoveWindow(GetDlgItem(m_hWnd, IDC_PANE_FIND_TEXT), 1, y, std::max(20, right - 1), h, TRUE);
}

void CPaneControl::OpenFind()
{
    MakeFindBar();
    const std::wstring selected = SelectedText();
    // A longer selection, or one over several lines, leaves the search text as it was.
    if (!selected.empty() && selected.size() <= FIND_TEXT_FROM_SELECTION && selected.find(L'\n') == std::wstring::npos)
        SetSearchText(selected);
    if (!m_bFindOpen) {
        // Set before the calls that follow, because PlaceFindBar does nothing for a closed bar and
        // TextArea gives up the strip only for an open one.
        m_bFindOpen = true;
        PlaceFindBar();
        for (const int id : {IDC_PANE_FIND_TEXT, IDC_PANE_FIND_COUNT, IDC_PANE_FIND_CASE, IDC_PANE_FIND_PREVIOUS,
                             IDC_PANE_FIND_NEXT, IDC_PANE_FIND_CLOSE})
            ShowWindow(GetDlgItem(m_hWnd, id), SW_SHOW);
        UpdateScrollBars();
        Invalidate();
    }
    // Counted here because a search text set while the bar was closed leaves the count empty.
    UpdateMatchCount();
    HWND text = GetDlgItem(m_hWnd, IDC_PANE_FIND_TEXT);
    SetFocus(text);
    // The whole text is selected, so that typing replaces the last search.
    SendMessageW(text, EM_SETSEL, 0, -1);
}

void CPaneControl::CloseFind()
{
    if (!m_bFindOpen)
        return;
    // Asked before the controls are hidden, since hiding them may itself move the focus. If the
    // focus was elsewhere, it stays there.
    const bool hadFocus = IsChild(m_hWnd, GetFocus());
    m_bFindOpen = false;
    for (const int id :
         {IDC_PANE_FIND_TEXT, IDC_PANE_FIND_COUNT, IDC_PANE_FIND_CASE, IDC_PANE_FIND_PREVIOUS, IDC_PANE_FIND_NEXT,
          IDC_PANE_FIND_CLOSE})
        ShowWindow(GetDlgItem(m_hWnd, id), SW_HIDE);
    if (hadFocus)
        SetFocus(m_hWnd);
    UpdateScrollBars();
    Invalidate();
}

void CPaneControl::SetSearchText(const std::wstring& text)
{
    MakeFindBar();
    SetWindowTextW(GetDlgItem(m_hWnd, IDC_PANE_FIND_TEXT), text.c_str());
}

std::wstring CPaneControl::SearchText() const
{
    HWND text = GetDlgItem(m_hWnd, IDC_PANE_FIND_TEXT);
    return text != nullptr ? TextOfWindow(text) : std::wstring();
}

void CPaneControl::SetMatchCase(bool matchCase)
{
    MakeFindBar();
    Button_SetCheck(GetDlgItem(m_hWnd, IDC_PANE_FIND_CASE), matchCase ? BST_CHECKED : BST_UNCHECKED);
    UpdateMatchCount();
    Invalidate();
}

bool CPaneControl::MatchCase() const
{
    HWND box = GetDlgItem(m_hWnd, IDC_PANE_FIND_CASE);
    return box != nullptr && Button_GetCheck(box) == BST_CHECKED;
}

// When the search text cannot be turned into the pane's bytes, whatever was written so far is
// dropped and the needle is empty.
std::string CPaneControl::NeedleBytes() const
{
    std::string bytes;
    if (!PaneNeedleBytes(View16(SearchText()), bytes))
        bytes.clear();
    return bytes;
}

bool CPaneControl::FindNext(bool forward)
{
    // With nothing to search for, the key or button opens the bar for typing instead.
    if (SearchText().empty()) {
        OpenFind();
        return false;
    }
    const bool found = m_presenter.FindNext(NeedleBytes(), MatchCase(), forward);
    ShowFound(found);
    UpdateMatchCount();
    if (!found)
        return false;
    // The first call centres the match's row if it is out of view, the second brings the cursor's
    // end into view, and the third goes back to the anchor. For a match wider than the pane the
    // last call decides, so the anchor's end is the one shown.
    ScrollToMark(m_presenter.Anchor(), true);
    ScrollToMark(m_presenter.Cursor(), false);
    ScrollToMark(m_presenter.Anchor(), false);
    Invalidate();
    return true;
}

void CPaneControl::UpdateMatchCount()
{
    HWND count = GetDlgItem(m_hWnd, IDC_PANE_FIND_COUNT);
    if (count == nullptr)
        return;
    std::wstring text;
    if (m_bFindOpen && !SearchText().empty()) {
        const std::string counted = PanePresenter::MatchCountText(m_presenter.CountMatches(NeedleBytes(), MatchCase()));
        // Each byte becomes one character, so the presenter's count text has to stay plain ASCII.
        text.assign(counted.begin(), counted.end());
    }
    // ShowPane comes here for each changed text, and an equal count spares the bar from being
    // placed again.
    if (text == TextOfWindow(count))
        return;
    SetWindowTextW(count, text.c_str());
    PlaceFindBar();
}

void CPaneControl::ShowFound(bool found)
{
    m_bNotFound = !found;
    // The box asks for its colour through WM_CTLCOLOREDIT only when it paints, so it is repainted
    // to show or lose the not-found background.
    if (HWND text = GetDlgItem(m_hWnd, IDC_PANE_FIND_TEXT))
        InvalidateRect(text, nullptr, TRUE);
}

// --- save and the context menu --------------------------------------------

bool CPaneControl::SaveTo(const std::wstring& path, std::wstring* error) const
{
    // Binary mode, so the C library does not turn line feeds into pairs and the bytes reach the
    // file as they are written.
    std::FILE* file = _wfopen(path.c_str(), L"wb");
    if (file == nullptr) {
        if (error != nullptr)
            *error = _wcserror(errno);
        return false;
    }
    const bool written = m_presenter.WriteTo(file);
    // Saved at once, because fclose may overwrite errno. The file is closed whether or not the
    // writing succeeded.
    const int writeErrno = errno;
    // Closing writes out what is still buffered, so a full disk may show only here; the save
    // counts as done only if this succeeds too.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        if (error != nullptr)
            *error = _wcserror(written ? errno : writeErrno);
        return false;
    }
    return true;
}

void CPaneControl::SaveAs()
{
    wchar_t path[32768] = {};
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = m_hWnd;
    // Pairs of label and pattern, each ended by a null. The literal's own terminator adds the
    // second null that ends the list.
    dialog.lpstrFilter = L"Text files (*.txt)\0*.txt\0All files (*.*)\0*.*\0";
    dialog.lpstrFile = path;
    dialog.nMaxFile = static_cast<DWORD>(std::size(path));
    dialog.lpstrTitle = L"Save pane as";
    dialog.lpstrDefExt = L"txt";
    // OFN_NOCHANGEDIR puts the process's current directory back after browsing, so relative paths
    // elsewhere in the program keep their meaning.
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
    if (!GetSaveFileNameW(&dialog))
        return;
    std::wstring error;
    if (!SaveTo(path, &error)) {
        const std::wstring text = L"Could not save " + std::wstring(path) + L":\n" + error;
        MessageBoxW(m_hWnd, text.c_str(), L"Save pane as", MB_OK | MB_ICONWARNING);
    }
}

// The caller destroys the menu. Each id here needs its case in RunCommand, since the choice comes
// back as a number and not as a message.
HMENU CPaneControl::MakeContextMenu() const
{
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING | (HasSelection() ? 0 : MF_GRAYED), IDM_PANE_COPY, L"&Copy\tCtrl+C");
    AppendMenuW(menu, MF_STRING, IDM_PANE_SELECT_ALL, L"Select &All\tCtrl+A");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, IDM_PANE_FIND, L"&Find...\tCtrl+F");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, IDM_PANE_SAVE_AS, L"Save pane as\u2026");
    return menu;
}

void CPaneControl::RunCommand(UINT command)
{
    switch (command) {
    case IDM_PANE_COPY: Copy(); break;
    case IDM_PANE_SELECT_ALL: SelectAll(); break;
    case IDM_PANE_FIND: OpenFind(); break;
    case IDM_PANE_SAVE_AS: SaveAs(); break;
    // A menu closed without a choice gives 0 and ends here.
    default: break;
    }
}

// --- messages ------------------------------------------------------------------

LRESULT CPaneControl::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_ERASEBKGND:
        return 1;  // painted whole in WM_PAINT
    case WM_SIZE:
        // The bar comes first, because its height enters the text area from which the scroll bars'
        // page is computed.
        PlaceFindBar();
        UpdateScrollBars();
        Invalidate();
        return 0;
    case WM_SETFONT: {
        // The font stays the sender's: the pane keeps the handle and does not delete it, so it
        // must last as long as the pane uses it.
        m_hFont = reinterpret_cast<HFONT>(wParam);
        HDC dc = GetDC(m_hWnd);
        const HGDIOBJ oldFont = SelectObject(dc, m_hFont != nullptr ? m_hFont : GetStockObject(DEFAULT_GUI_FONT));
        TEXTMETRICW metrics = {};
        GetTextMetricsW(dc, &metrics);
        SelectObject(dc, oldFont);
        ReleaseDC(m_hWnd, dc);
        // At least 1, because the line height is a divisor in VisibleRowCapacity, LayOut and
        // PlaceAt.
        m_nLineHeight = std::max(1, static_cast<int>(metrics.tmHeight + metrics.tmExternalLeading));
        for (HWND child = GetWindow(m_hWnd, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
            SendMessageW(child, WM_SETFONT, wParam, FALSE);
        m_nWidest = 0;
        PlaceFindBar();
        UpdateScrollBars();
        // The old widths are void in any case, but a repaint follows from here only when the
        // sender asked for one.
        m_bLaidOut = false;
        if (LOWORD(lParam))
            InvalidateRect(m_hWnd, nullptr, FALSE);
        return 0;
    }
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(m_hFont);
    case WM_GETTEXT: {
        // A screen reader's first way into a control it does not know.
        if (wParam == 0)
            return 0;
        const std::wstring text = VisibleText();
        // wParam counts the terminating null as well: a buffer of 10 takes 9 characters.
        const std::size_t copied = std::min<std::size_t>(text.size(), wParam - 1);
        auto* out = reinterpret_cast<wchar_t*>(lParam);
        std::wmemcpy(out, text.data(), copied);
        out[copied] = L'\0';
        return static_cast<LRESULT>(copied);
    }
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(VisibleText().size());
    case WM_SETTEXT:
        return TRUE;  // the pane's text is the console's
    case WM_GETOBJECT:
        // The object id is a negative 32-bit number, so both sides are cut to LONG before
        // comparing; in a 64-bit program lParam may come with or without the sign extended. A pane
        // without a name, or a result of 0, leaves the answer to DefWindowProc.
        if (static_cast<LONG>(lParam) == static_cast<LONG>(OBJID_CLIENT) && !m_accessibleName.empty()) {
            if (const LRESULT object = PaneAccessibleObject(m_hWnd, m_accessibleName, wParam))
                return object;
        }
        break;
    case WM_GETDLGCODE: {
        LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
        const auto* msg = reinterpret_cast<const MSG*>(lParam);
        // Escape closes an open find bar; otherwise it is the dialog's
        // Cancel, which the console passes over.
        if (msg != nullptr && msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE && m_bFindOpen)
            code |= DLGC_WANTMESSAGE;
        return code;
    }
    case WM_KEYDOWN:
        if (OnKey(wParam))
            return 0;
        break;
    case WM_SETFOCUS:
        // Windows has one caret for a thread's windows, so it is made when the focus comes and
        // destroyed when it goes.
        m_bCaret = CreateCaret(m_hWnd, nullptr, 1, LineHeight()) != FALSE;
        m_bCaretShown = false;  // a new caret is hidden until shown
        // The layout still holds; the paint is needed because OnPaint places and shows the caret.
        InvalidateRect(m_hWnd, nullptr, FALSE);
        return 0;
    case WM_KILLFOCUS:
        if (m_bCaret)
            DestroyCaret();
        m_bCaret = m_bCaretShown = false;
        InvalidateRect(m_hWnd, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN:
        SetFocus(m_hWnd);
        if (m_presenter.HasPane()) {
            MoveCursorTo(m_presenter.MarkOfPlace(PlaceAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))),
                         (wParam & MK_SHIFT) != 0);
            m_bSelecting = true;
            // With the mouse captured, moves and the button's release still arrive when the
            // pointer has left the pane.
            SetCapture(m_hWnd);
        }
        return 0;
    case WM_MOUSEMOVE:
        if (m_bSelecting && (wParam & MK_LBUTTON) != 0) {
            const RECT area = TextArea();
            int x = GET_X_LPARAM(lParam);
            int y = GET_Y_LPARAM(lParam);
            // Dragged past an edge: the view follows a line (or a step sideways) a move.
            if (y < area.top)
                ScrollToRow(m_nFirstRow - 1);
            else if (y >= area.bottom)
                ScrollToRow(m_nFirstRow + 1);
            if (!m_bWrap && x < area.left)
                OnScroll(SB_HORZ, SB_LINELEFT);
            else if (!m_bWrap && x >= area.right)
                OnScroll(SB_HORZ, SB_LINERIGHT);
            // Limited only after the scroll tests above have seen the real position. PlaceAt then
            // finds a place in the first or last line of the newly scrolled view, and the
            // selection grows to it.
            y = std::clamp(y, static_cast<int>(area.top), std::max(static_cast<int>(area.top), static_cast<int>(area.bottom) - 1));
            MoveCursorTo(m_presenter.MarkOfPlace(PlaceAt(x, y)), true);
        }
        return 0;
    case WM_LBUTTONUP:
        if (m_bSelecting) {
            // Cleared first, because ReleaseCapture sends WM_CAPTURECHANGED before it returns.
            m_bSelecting = false;
            ReleaseCapture();
        }
        return 0;
    case WM_CAPTURECHANGED:
        // Another window can take the capture without a button release, and the drag has to end
        // then too.
        m_bSelecting = false;
        return 0;
    case WM_LBUTTONDBLCLK:
        if (m_presenter.HasPane())
            SelectWordAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_MOUSEWHEEL: {
        UINT lines = 3;
        SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
        // Turning the wheel away from the user is positive and moves the view up: one notch of 3
        // lines takes the first row from 50 to 47.
        const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
        if (lines == WHEEL_PAGESCROLL)
            ScrollToRow(m_nFirstRow - static_cast<std::int64_t>(notches) * VisibleRowCapacity());
        else
            ScrollToRow(m_nFirstRow - static_cast<std::int64_t>(notches) * lines);
        return 0;
    }
    case WM_VSCROLL:
        OnScroll(SB_VERT, LOWORD(wParam));
        return 0;
    case WM_HSCROLL:
        OnScroll(SB_HORZ, LOWORD(wParam));
        return 0;
    case WM_CONTEXTMENU: {
        SetFocus(m_hWnd);
        POINT at = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (at.x == -1 && at.y == -1) {  // Shift+F10 or the menu key
            at = {MARGIN, MARGIN};
            ClientToScreen(m_hWnd, &at);
        }
        HMENU menu = MakeContextMenu();
        const auto command = static_cast<UINT>(
            TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, m_hWnd, nullptr));
        // The choice came back as the return value and no WM_COMMAND was sent, so the menu can go
        // before the command runs, which may open a dialog.
        DestroyMenu(menu);
        RunCommand(command);
        return 0;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_PANE_FIND_TEXT:
            if (HIWORD(wParam) == EN_CHANGE) {
                // The verdict was on the old text, so the box gets its normal colour back until
                // the next search.
                m_bNotFound = false;
                InvalidateRect(reinterpret_cast<HWND>(lParam), nullptr, TRUE);
                UpdateMatchCount();
                Invalidate();
            }
            return 0;
        case IDC_PANE_FIND_CASE:
            // The automatic check box has already switched when it notifies, so MatchCase reads
            // the new state.
            UpdateMatchCount();
            Invalidate();
            return 0;
        case IDC_PANE_FIND_PREVIOUS: FindNext(false); return 0;
        case IDC_PANE_FIND_NEXT: FindNext(true); return 0;
        case IDC_PANE_FIND_CLOSE: CloseFind(); return 0;
        default: return 0;
        }
    case WM_CTLCOLOREDIT:
        if (m_bNotFound && reinterpret_cast<HWND>(lParam) == GetDlgItem(m_hWnd, IDC_PANE_FIND_TEXT)) {
            // Made on first need and kept for later paints; the destructor deletes it.
            if (m_hNotFoundBrush == nullptr)
                m_hNotFoundBrush = CreateSolidBrush(NOT_FOUND_BACKGROUND);
            SetBkColor(reinterpret_cast<HDC>(wParam), NOT_FOUND_BACKGROUND);
            return reinterpret_cast<LRESULT>(m_hNotFoundBrush);
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(m_hWnd, message, wParam, lParam);
}
