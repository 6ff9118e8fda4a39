/*
 * Shows the line's health in a tool window: a coloured verdict, its reason, two counter lists and
 * a chart of corrected and lost per minute. OnInit creates the controls once and fills in the
 * counter names; Refresh then takes a snapshot into m_shown and writes the values beside them. The
 * verdict's colours and the chart are drawn later from m_shown, when Windows asks for them through
 * OnMessage. The verdict's font and brush belong to this window, which also frees them.
 */
#include "winview/LineHealthWindow.h"

#include <algorithm>

#include "dialog/ConsoleResources.h"
#include "winview/DialogTemplate.h"

namespace {

COLORREF ColourOf(const Rgb& rgb)
{
    return RGB(rgb.red, rgb.green, rgb.blue);
}

}  // namespace

// The size follows from the controls OnInit places: the last one ends at 317 + 52 = 369, and the
// margin of 7 below it gives 376. A control added or made taller needs this height raised too.
CLineHealthWindow::CLineHealthWindow(Session& session)
    : CToolWindow(session, L"Line health - " + WidenLatin1(CLIENT_CAPTION), 300, 376)
{
}

CLineHealthWindow::~CLineHealthWindow()
{
    if (m_verdictFont != nullptr)
        DeleteObject(m_verdictFont);
    if (m_verdictBrush != nullptr)
        DeleteObject(m_verdictBrush);
}

void CLineHealthWindow::OnInit()
{
    // The verdict large and bold, white or black on its colour, whichever reads.
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(m_hWnd, WM_GETFONT, 0, 0)), sizeof font, &font);
    // The height may be negative (character height) or positive (cell height); the scaling keeps
    // the sign, so -11 becomes -17 after the integer division.
    font.lfHeight = font.lfHeight * 16 / 10;
    font.lfWeight = FW_BOLD;
    m_verdictFont = CreateFontIndirectW(&font);
    m_verdict = AddControl(L"Static", L"", SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX, 7, 7, 286, 20, IDC_HEALTH_VERDICT);
    // A static control does not take ownership of a font it is sent, so the handle is kept for the
    // destructor.
    SendMessageW(m_verdict, WM_SETFONT, reinterpret_cast<WPARAM>(m_verdictFont), FALSE);
    m_reason = AddControl(L"Static", L"", SS_LEFT | SS_NOPREFIX, 7, 30, 286, 18, IDC_HEALTH_REASON);

    const std::vector<std::string> names = HealthCounterNames();
    m_counters = AddList(L"Line counters", 7, 51, 286, 196, IDC_HEALTH_COUNTERS, HealthCounterHeaders(),
                         {116, 52, 52, 52});
    SetRowCount(m_counters, static_cast<int>(names.size()));
    // Names are written only here. Refresh fills columns 1 to 3 by row number, so the presenter
    // must give its counters in this same order.
    for (std::size_t row = 0; row < names.size(); ++row)
        SetCell(m_counters, static_cast<int>(row), 0, Widen(names[row]));

    const std::vector<std::string> driverNames = DriverCounterNames();
    m_driver = AddList(L"Driver counters", 7, 251, 286, 62, IDC_HEALTH_DRIVER, DriverCounterHeaders(), {150, 120});
    SetRowCount(m_driver, static_cast<int>(driverNames.size()));
    for (std::size_t row = 0; row < driverNames.size(); ++row)
        SetCell(m_driver, static_cast<int>(row), 0, Widen(driverNames[row]));

    // Drawn by this window; its text is the bars' accessible name.
    m_history = AddControl(L"Static", Widen(HEALTH_HISTORY_CAPTION), SS_OWNERDRAW, 7, 317, 286, 52, IDC_HEALTH_HISTORY);
}

void CLineHealthWindow::Refresh()
{
    const LineHealth::Clock::time_point now = LineHealth::Clock::now();
    // One instant serves both calls, so the snapshot and the figures derived from it refer to the
    // same moment.
    m_shown = PresentHealth(m_session.HealthCounters().Take(now), m_session.KernelCounters(), now);

    // A new brush is made only when the colour changes. The null test covers the first call, when
    // m_brushColour could already equal the verdict's colour although no brush exists.
    if (m_verdictBrush == nullptr || !(m_brushColour == m_shown.verdictColour)) {
        if (m_verdictBrush != nullptr)
            DeleteObject(m_verdictBrush);
        m_verdictBrush = CreateSolidBrush(ColourOf(m_shown.verdictColour));
        m_brushColour = m_shown.verdictColour;
        // The text may be the same under a new colour, so the label is repainted here, background
        // included.
        InvalidateRect(m_verdict, nullptr, TRUE);
    }
    SetText(m_verdict, Widen(m_shown.verdict));
    SetText(m_reason, Widen(m_shown.reason));
    for (std::size_t row = 0; row < m_shown.counters.size(); ++row) {
        const HealthCounterRow& counter = m_shown.counters[row];
        SetCell(m_counters, static_cast<int>(row), 1, Widen(counter.connection));
        SetCell(m_counters, static_cast<int>(row), 2, Widen(counter.total));
        SetCell(m_counters, static_cast<int>(row), 3, Widen(counter.lastMinute));
    }
    for (std::size_t row = 0; row < m_shown.driver.size(); ++row)
        SetCell(m_driver, static_cast<int>(row), 1, Widen(m_shown.driver[row].value));
    // No erase is asked for, because DrawHistory covers the whole item itself.
    InvalidateRect(m_history, nullptr, FALSE);
}

INT_PTR CLineHealthWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Before the first Refresh there is no brush and the label keeps its standard colours. The
    // brush fills the label and SetBkColor sets the colour behind the characters, so both must be
    // the same colour. The window still owns the returned brush.
    if (message == WM_CTLCOLORSTATIC && reinterpret_cast<HWND>(lParam) == m_verdict && m_verdictBrush != nullptr) {
        const auto dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, ColourOf(m_shown.verdictTextColour));
        SetBkColor(dc, ColourOf(m_brushColour));
        return reinterpret_cast<INT_PTR>(m_verdictBrush);
    }
    if (message == WM_DRAWITEM && wParam == IDC_HEALTH_HISTORY) {
        DrawHistory(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    }
    return FALSE;
}

void CLineHealthWindow::DrawHistory(const DRAWITEMSTRUCT& item) const
{
    // Drawn off screen and copied at once: the tick redraws it three times a second.
    const RECT whole = item.rcItem;
    const int width = whole.right - whole.left;
    const int height = whole.bottom - whole.top;
    HDC dc = CreateCompatibleDC(item.hDC);
    HBITMAP bitmap = CreateCompatibleBitmap(item.hDC, width, height);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(m_hWnd, WM_GETFONT, 0, 0)));
    RECT area{0, 0, width, height};
    FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    const std::wstring caption = Widen(HEALTH_HISTORY_CAPTION);
    RECT text{4, 0, width - 4, height};
    DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &text, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    const int top = metrics.tmHeight + 2;
    // The bars grow up and down from a line in the middle of the space below the caption. With a
    // height of 84 and a text height of 13, top is 15, middle is 15 + 65 / 2.0 = 47.5, and each
    // side has 32.5 - 1 = 31.5 pixels for its tallest bar.
    const double middle = top + (height - top - 4) / 2.0;
    RECT line{4, static_cast<int>(middle), width - 4, static_cast<int>(middle) + 1};
    FillRect(dc, &line, GetSysColorBrush(COLOR_BTNTEXT));
    HBRUSH corrected = CreateSolidBrush(ColourOf(VerdictColour(HealthVerdict::Correcting)));
    HBRUSH lost = CreateSolidBrush(ColourOf(VerdictColour(HealthVerdict::Losing)));
    for (const HealthHistoryBar& bar : HealthHistoryBars(m_shown.history, m_shown.nowMinute, width - 4.0, width - 8.0,
                                                         (height - top - 4) / 2.0 - 1)) {
        const int left = static_cast<int>(bar.x) + 1;
        // The right edge is exclusive. A bar at x 100.4 with a slot of 4.6 covers pixels 101 to
        // 104, and the next one starts at 106, which leaves a gap of one pixel. In a very narrow
        // slot the bar is still one pixel wide.
        const int right = std::max(left + 1, static_cast<int>(bar.x + bar.slot));
        RECT up{left, static_cast<int>(middle - bar.up), right, static_cast<int>(middle)};
        RECT down{left, static_cast<int>(middle) + 1, right, static_cast<int>(middle + 1 + bar.down)};
        if (bar.up > 0)
            FillRect(dc, &up, corrected);
        if (bar.down > 0)
            FillRect(dc, &down, lost);
    }
    DeleteObject(corrected);
    DeleteObject(lost);
    BitBlt(item.hDC, whole.left, whole.top, width, height, dc, 0, 0, SRCCOPY);
    // The old objects go back first, since GDI does not delete a bitmap that is still selected
    // into a device context.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
}
