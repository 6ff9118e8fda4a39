/*
 * Runs a top-level Win32 window that plots a session's trend readings and turns keys, clicks,
 * wheel and drags into calls on m_presenter. WindowProc and PlotProc find the object through the
 * window's user data and hand messages to OnMessage and OnPlotMessage. Button clicks and most keys
 * meet in Press, which changes the view or the model's pause and then calls Changed, so the plot
 * is invalidated and the controls follow the new state. While the window is shown, a timer drives
 * Tick, which paces Refresh by m_lastPaint and m_paintMs from the last PaintPlot. Make must set
 * the scale and the font before it creates the window, because WM_CREATE builds and lays out the
 * controls inside that call.
 */
#include "winview/TrendsWindowWin32.h"

#include <commctrl.h>
#include <commdlg.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dialog/ConsoleResources.h"
#include "present/TrendsPalette.h"
#include "trends/TrendsCsv.h"
#include "winview/PngImage.h"
#include "winview/WholeFile.h"

namespace {

constexpr const wchar_t* kWindowClass = L"VelmoraTrendsWindow";
constexpr const wchar_t* kPlotClass = L"VelmoraTrendsPlot";
constexpr UINT_PTR kRefreshTimer = 1;

// A control's id is its base plus its index, and OnCommand subtracts the base again: 1003 - 1001 =
// 2 is TrendsButton::Stacked. The ranges must not overlap, so the channels have room for 100 ids
// before the swatches begin.
constexpr int kButtonBase = 1001;
constexpr int kChannelBase = 1100;
constexpr int kSwatchBase = 1200;
constexpr int kPlotId = 1300;
constexpr int kReadoutId = 1301;
constexpr int kStatusId = 1302;

// The plot at its smallest, as in the Qt window.
constexpr int kPlotMinWidth = 420;
constexpr int kPlotMinHeight = 220;

// One row of the toolbar. Layout also measures the text to find the button's width, so a longer
// text moves the buttons after it.
struct ButtonSpec {
    const wchar_t* text;
    const wchar_t* key;  // its first key, as its tool tip names it
    bool toggle;
    bool groupEnds;  // a space after it
};

// The order must be that of TrendsButton, since an index here is cast to that enum. The toggles
// must stay the first six, as SyncWithView sets their checks by position.
constexpr std::array<ButtonSpec, TRENDS_BUTTON_COUNT> kButtons = {{
    {L"Pause", L"P", true, false},
    {L"Follow", L"F", true, false},
    {L"Stacked", L"S", true, false},
    {L"Autoscale", L"A", true, false},
    {L"Deviation band", L"D", true, false},
    {L"Cursor", L"C", true, true},
    {L"Zoom in", L"+", false, false},
    {L"Zoom out", L"-", false, false},
    {L"Whole day", L"Home", false, true},
    {L"Save CSV...", L"Ctrl+S", false, false},
    {L"Save PNG...", L"Ctrl+Shift+S", false, false},
}};

// The high bit says the key is down. GetKeyState answers for the moment of the message being
// handled, so a quick Ctrl+S is still read as one when it is handled late.
bool KeyDown(int key)
{
    return (GetKeyState(key) & 0x8000) != 0;
}

// The buffer has one character more than the length for the terminating null, which GetWindowTextW
// writes too. The second resize cuts the string to what was really copied, so an empty or failed
// read gives an empty string.
std::wstring TextOf(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(std::max(GetWindowTextW(window, text.data(), length + 1), 0)));
    return text;
}

// A class name can be registered once per process, so the static flag lets later calls, also from
// another window object, succeed without trying again.
bool RegisterClasses(HINSTANCE instance, WNDPROC windowProc, WNDPROC plotProc)
{
    static bool registered = false;
    if (registered)
        return true;
    WNDCLASSEXW window = {};
    window.cbSize = sizeof window;
    window.lpfnWndProc = windowProc;
    window.hInstance = instance;
    window.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    // A system colour stands for a class brush as its index plus one, because a null brush means
    // no background at all.
    window.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME));
    window.lpszClassName = kWindowClass;
    WNDCLASSEXW plot = {};
    plot.cbSize = sizeof plot;
    // With this style the second press of a double click arrives as WM_LBUTTONDBLCLK and not as
    // WM_LBUTTONDOWN. The class has no background brush, as the plot answers WM_ERASEBKGND itself.
    plot.style = CS_DBLCLKS;
    plot.lpfnWndProc = plotProc;
    plot.hInstance = instance;
    plot.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32515));  // IDC_CROSS
    plot.lpszClassName = kPlotClass;
    registered = RegisterClassExW(&window) != 0 && RegisterClassExW(&plot) != 0;
    return registered;
}

}  // namespace

// The session is kept by reference and the presenter is built on its trends, so the session must
// outlive this object.
CTrendsWindowWin32::CTrendsWindowWin32(Session& session) : m_session(session), m_presenter(session.Trends())
{
    QueryPerformanceFrequency(&m_frequency);
}

// The window goes first: DestroyWindow sends its last messages to this object while the members
// still exist, and the controls use the font and the brushes until they are gone.
CTrendsWindowWin32::~CTrendsWindowWin32()
{
    if (m_hWnd != nullptr)
        DestroyWindow(m_hWnd);
    for (HBRUSH brush : m_swatchBrushes)
        if (brush != nullptr)
            DeleteObject(brush);
    if (m_font != nullptr)
        DeleteObject(m_font);
}

// m_hWnd is null before the first call and again after WM_NCDESTROY, so a window that went with
// its owner is built anew here. ShowWindow sends WM_SHOWWINDOW, which refreshes the view and
// starts the timer. The focus goes to the plot so that the keys work at once.
HWND CTrendsWindowWin32::Show(HWND owner)
{
    if (m_hWnd == nullptr && !Make(owner))
        return nullptr;
    ShowWindow(m_hWnd, SW_SHOWNORMAL);
    SetForegroundWindow(m_hWnd);
    SetFocus(m_hPlot);
    return m_hWnd;
}

// Hiding sends WM_SHOWWINDOW with 0, which stops the timer. The controls and the view's state stay
// as they are for the next Show.
void CTrendsWindowWin32::Close()
{
    if (m_hWnd != nullptr)
        ShowWindow(m_hWnd, SW_HIDE);
}

bool CTrendsWindowWin32::Make(HWND owner)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!RegisterClasses(instance, WindowProc, PlotProc))
        return false;
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    HDC screen = GetDC(nullptr);
    // On a screen of 144 dots per inch this is 144 * 100 / 96 = 150, and a margin of 6 becomes 9
    // pixels.
    m_scale100 = MulDiv(GetDeviceCaps(screen, LOGPIXELSY), 100, 96);
    ReleaseDC(nullptr, screen);
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        m_font = CreateFontIndirectW(&metrics.lfMessageFont);
    m_canvas.SetFont(m_font);

    // A client area of 1000 x 620 at 96 dots, as the Qt window opens.
    RECT frame = {0, 0, MulDiv(1000, m_scale100, 100), MulDiv(620, m_scale100, 100)};
    // The rectangle grows from the client area to the whole frame, and its left and top turn
    // negative. That is why the size below is taken as differences.
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    const std::wstring title = L"Trends - " + WideOfUtf8(CLIENT_CAPTION);
    // WS_CLIPCHILDREN keeps the window's background from being painted over the plot and the
    // controls. The last argument carries this object to WM_NCCREATE.
    m_hWnd = CreateWindowExW(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                             CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, owner, nullptr,
                             instance, this);
    return m_hWnd != nullptr;
}

// WM_NCCREATE ties the object to the window and sets m_hWnd there, because OnMessage works with
// m_hWnd and CreateWindowExW has not returned yet. Messages that come before it find no object and
// get the default handling.
LRESULT CALLBACK CTrendsWindowWin32::WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* self = static_cast<CTrendsWindowWin32*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->m_hWnd = hWnd;
    }
    auto* self = reinterpret_cast<CTrendsWindowWin32*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (self == nullptr)
        return DefWindowProcW(hWnd, message, wParam, lParam);
    const LRESULT result = self->OnMessage(message, wParam, lParam);
    // The last message a window gets. The handles are cleared after OnMessage, which still needs
    // m_hWnd for the default handling; from then on the methods that test for null see that there
    // is no window.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
        self->m_hWnd = nullptr;
        self->m_hPlot = nullptr;
        self->m_hReadout = nullptr;
        self->m_hStatus = nullptr;
        self->m_hToolTips = nullptr;
        self->m_buttons.fill(nullptr);
        self->m_channelBoxes.fill(nullptr);
        self->m_swatches.fill(nullptr);
    }
    return result;
}

// Takes the same object from the creation data as WindowProc does. The first message sets m_hPlot,
// since the plot gets messages before its creation returns the handle. A second window of this
// class would fail the handle test and get the default handling.
LRESULT CALLBACK CTrendsWindowWin32::PlotProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* self = static_cast<CTrendsWindowWin32*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<CTrendsWindowWin32*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (self == nullptr || (self->m_hPlot != nullptr && self->m_hPlot != hWnd))
        return DefWindowProcW(hWnd, message, wParam, lParam);
    if (self->m_hPlot == nullptr)
        self->m_hPlot = hWnd;
    return self->OnPlotMessage(message, wParam, lParam);
}

// The buttons and boxes pass the window's keys on (a button that has the
// focus after a click would take them otherwise), and Tab between them.
LRESULT CALLBACK CTrendsWindowWin32::ControlKeys(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                                 DWORD_PTR data)
{
    // The pointer is the one given to SetWindowSubclass in WM_CREATE. A key that OnKey takes ends
    // here; Space is left to the button, which presses itself with it.
    auto* self = reinterpret_cast<CTrendsWindowWin32*>(data);
    if (message == WM_KEYDOWN) {
        if (wParam == VK_TAB) {
            // Goes to the next child with WS_TABSTOP, or to the one before when Shift is down, and
            // wraps round at the ends.
            SetFocus(GetNextDlgTabItem(self->m_hWnd, hWnd, KeyDown(VK_SHIFT)));
            return 0;
        }
        if (wParam != VK_SPACE && self->OnKey(static_cast<UINT>(wParam), KeyDown(VK_SHIFT), KeyDown(VK_CONTROL)))
            return 0;
    }
    return DefSubclassProc(hWnd, message, wParam, lParam);
}

// A case that returns has dealt with the message; one that breaks lets DefWindowProcW do its part
// as well.
LRESULT CTrendsWindowWin32::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        // Makes a child with a placeholder size that Layout replaces. For a child window the menu
        // argument holds the control's id. The object passed last is read by PlotProc for the
        // plot.
        const auto child = [&](const wchar_t* cls, const wchar_t* text, DWORD style, int id) {
            HWND control = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, m_hWnd,
                                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, this);
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
            return control;
        };
        for (std::size_t i = 0; i < kButtons.size(); ++i) {
            // BS_CHECKBOX does not flip its own check on a click, so the check mark comes from
            // SyncWithView alone and is the same whether a click or a key made the change.
            const DWORD style = WS_TABSTOP | (kButtons[i].toggle ? BS_CHECKBOX | BS_PUSHLIKE : BS_PUSHBUTTON);
            m_buttons[i] = child(L"BUTTON", kButtons[i].text, style, kButtonBase + static_cast<int>(i));
            SetWindowSubclass(m_buttons[i], ControlKeys, 0, reinterpret_cast<DWORD_PTR>(this));
        }
        // Each button's tool tip names its key, as in the Qt window.
        m_hToolTips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, nullptr, instance, nullptr);
        // When the tool tip control could not be made the loop does not run, and the window opens
        // without tips.
        for (std::size_t i = 0; i < kButtons.size() && m_hToolTips != nullptr; ++i) {
            m_toolTipTexts[i] = std::wstring(kButtons[i].text) + L" (" + kButtons[i].key + L")";
            TOOLINFOW tool = {};
            tool.cbSize = sizeof tool;
            // uId is a window handle here, and TTF_SUBCLASS lets the tool tip watch that button's
            // mouse messages without any being relayed to it.
            tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
            tool.hwnd = m_hWnd;
            tool.uId = reinterpret_cast<UINT_PTR>(m_buttons[i]);
            tool.lpszText = m_toolTipTexts[i].data();
            SendMessageW(m_hToolTips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        }
        m_hPlot = child(kPlotClass, L"Trends plot", WS_TABSTOP, kPlotId);
        for (int channel = 0; channel < CHANNEL_COUNT; ++channel) {
            const auto index = static_cast<std::size_t>(channel);
            const std::wstring name = WideOfUtf8(TrendsPresenter::LaneName(channel));
            // The channel colour has red in its highest byte and a COLORREF has it in its lowest,
            // so the bytes are taken apart: 0x336699 becomes RGB(0x33, 0x66, 0x99), which is
            // 0x996633.
            m_swatchBrushes[index] = CreateSolidBrush(RGB((TrendChannelRgb(channel) >> 16) & 0xFF,
                                                          (TrendChannelRgb(channel) >> 8) & 0xFF,
                                                          TrendChannelRgb(channel) & 0xFF));
            m_swatches[index] = child(L"STATIC", L"", SS_LEFT, kSwatchBase + channel);
            // These boxes flip themselves on a click, unlike the toolbar's toggles, and OnCommand
            // reads the result. The line after gives them their first state from the view.
            m_channelBoxes[index] = child(L"BUTTON", name.c_str(), WS_TABSTOP | BS_AUTOCHECKBOX, kChannelBase + channel);
            SendMessageW(m_channelBoxes[index], BM_SETCHECK, View().Shows(channel) ? BST_CHECKED : BST_UNCHECKED, 0);
            SetWindowSubclass(m_channelBoxes[index], ControlKeys, 0, reinterpret_cast<DWORD_PTR>(this));
        }
        // The readout's text is its name for a screen reader, as a label's is.
        m_hReadout = child(L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, kReadoutId);
        m_hStatus = child(L"STATIC", L"", SS_RIGHT | SS_NOPREFIX, kStatusId);
        Layout();
        SyncWithView();
        return 0;
    }
    case WM_SIZE:
        Layout();
        return 0;
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        const int margin = MulDiv(6, m_scale100, 100);
        int toolbar = margin;
        for (HWND button : m_buttons) {
            RECT rect = {};
            if (button != nullptr && GetWindowRect(button, &rect))
                toolbar += rect.right - rect.left + MulDiv(4, m_scale100, 100);
        }
        RECT plot = {};
        RECT client = {};
        // Before the plot exists there is nothing to measure, and the system's own limits stay in
        // force.
        if (m_hPlot == nullptr || !GetWindowRect(m_hPlot, &plot) || !GetClientRect(m_hWnd, &client))
            return 0;
        // What is not the plot stays; the plot may shrink to its smallest.
        const LONG plotMinWidth = client.right - (plot.right - plot.left) + MulDiv(kPlotMinWidth, m_scale100, 100);
        // At 96 dots, with a client area 620 high and a plot 502 high, the rest takes 118, so the
        // least client height is 118 + 220 = 338.
        RECT frame = {0, 0, std::max<LONG>(toolbar + margin, plotMinWidth),
                      client.bottom - (plot.bottom - plot.top) + MulDiv(kPlotMinHeight, m_scale100, 100)};
        AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(m_hWnd, GWL_STYLE)), FALSE, 0);
        info->ptMinTrackSize.x = frame.right - frame.left;
        info->ptMinTrackSize.y = frame.bottom - frame.top;
        return 0;
    }
    case WM_SHOWWINDOW:
        // Closed, the window costs nothing: the model fills on without it.
        m_bShown = wParam != 0;
        // Refresh updates the controls only when the view moved, so SyncWithView follows in any
        // case, for example when the model was paused while the window was hidden.
        if (m_bShown) {
            Refresh();
            SyncWithView();
            SetTimer(m_hWnd, kRefreshTimer, TrendsPresenter::REFRESH_MS, nullptr);
        } else {
            KillTimer(m_hWnd, kRefreshTimer);
        }
        break;
    case WM_TIMER:
        if (wParam == kRefreshTimer)
            Tick();
        return 0;
    // The window itself handles no keys; they are read by the plot, the buttons and the boxes.
    case WM_SETFOCUS:
        SetFocus(m_hPlot);
        return 0;
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_MOUSEWHEEL:
        // Passed up from a control that has the focus: the plot's when the
        // pointer is over it.
        return m_hPlot != nullptr ? SendMessageW(m_hPlot, message, wParam, lParam) : 0;
    // The returned brush fills the swatch, which is an empty static control. Other controls that
    // send this message keep the default colours.
    case WM_CTLCOLORSTATIC:
        for (std::size_t i = 0; i < m_swatches.size(); ++i)
            if (reinterpret_cast<HWND>(lParam) == m_swatches[i])
                return reinterpret_cast<LRESULT>(m_swatchBrushes[i]);
        break;
    // The default handling would destroy the window; here it is hidden and kept for the next Show.
    case WM_CLOSE:
        Close();
        return 0;
    case WM_DESTROY:
        KillTimer(m_hWnd, kRefreshTimer);
        break;
    default:
        break;
    }
    return DefWindowProcW(m_hWnd, message, wParam, lParam);
}

// Places the toolbar from the top and the readout and legend from the bottom, and gives the plot
// what is left. With a client area of 1000 x 620 at 96 dots and a font 15 high, the buttons are 25
// high and a row 23; the readout starts at 591, the legend at 541, and the plot runs from 35 for
// 541 - 4 - 35 = 502.
void CTrendsWindowWin32::Layout()
{
    if (m_hPlot == nullptr)
        return;
    const auto px = [this](int dots) { return MulDiv(dots, m_scale100, 100); };
    RECT client;
    GetClientRect(m_hWnd, &client);
    const int margin = px(6);
    HDC dc = GetDC(m_hWnd);
    // The button texts must be measured in the font the buttons draw with. The old font goes back
    // before the device context is released.
    HGDIOBJ old = SelectObject(dc, m_font);
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    const int buttonHeight = metrics.tmHeight + px(10);
    int x = margin;
    for (std::size_t i = 0; i < kButtons.size(); ++i) {
        SIZE size = {};
        GetTextExtentPoint32W(dc, kButtons[i].text, static_cast<int>(wcslen(kButtons[i].text)), &size);
        const int width = size.cx + px(18);
        MoveWindow(m_buttons[i], x, margin, width, buttonHeight, TRUE);
        x += width + px(kButtons[i].groupEnds ? 12 : 4);
    }
    SelectObject(dc, old);
    ReleaseDC(m_hWnd, dc);

    const int width = client.right - 2 * margin;
    const int rowHeight = metrics.tmHeight + px(8);
    const int readoutTop = client.bottom - margin - rowHeight;
    // The status gets 300 scaled pixels but at most a third of the width, so the readout keeps
    // room in a narrow window.
    const int statusWidth = std::min(px(300), width / 3);
    MoveWindow(m_hReadout, margin, readoutTop + px(3), width - statusWidth - px(8), rowHeight - px(3), TRUE);
    MoveWindow(m_hStatus, client.right - margin - statusWidth, readoutTop + px(3), statusWidth, rowHeight - px(3), TRUE);

    const int legendTop = readoutTop - px(4) - 2 * rowHeight;
    const int column = width / 8;
    const int swatch = px(12);
    // Eight channels to a row: channel 10 stands in column 10 % 8 = 2 of row 10 / 8 = 1. The
    // legend's height above allows for two rows, so more than 16 channels would run into the
    // readout.
    for (int channel = 0; channel < CHANNEL_COUNT; ++channel) {
        const int left = margin + (channel % 8) * column;
        const int top = legendTop + (channel / 8) * rowHeight;
        MoveWindow(m_swatches[static_cast<std::size_t>(channel)], left, top + (rowHeight - swatch) / 2, swatch, swatch, TRUE);
        MoveWindow(m_channelBoxes[static_cast<std::size_t>(channel)], left + swatch + px(5), top,
                   std::max(column - swatch - px(8), px(20)), rowHeight, TRUE);
    }
    const int plotTop = margin + buttonHeight + px(4);
    // The height is held to at least 1, since a low window would otherwise make it zero or
    // negative.
    MoveWindow(m_hPlot, margin, plotTop, width, std::max(legendTop - px(4) - plotTop, 1), TRUE);
}

// The zoom, drag, pointer, cursor and readout calls all take this rectangle, so they agree on
// which pixel stands for which time. Without a plot window it is worked out from an empty client
// area.
PixelRect CTrendsWindowWin32::PlotRect() const
{
    RECT client = {};
    if (m_hPlot != nullptr)
        GetClientRect(m_hPlot, &client);
    return TrendsPlotArea({0, 0, client.right, client.bottom});
}

// Draws into m_canvas first and copies the finished picture over, so no half-drawn plot is seen.
// BeginPaint also marks the area as painted; without it WM_PAINT would come again without end.
void CTrendsWindowWin32::PaintPlot()
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hPlot, &paint);
    RECT client;
    GetClientRect(m_hPlot, &client);
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    // Noted before the drawing, so a reading that arrives after this point makes the versions
    // differ and Refresh asks for another paint.
    m_paintedVersion = m_session.Trends().Version();
    m_canvas.Paint(m_presenter, client.right, client.bottom);
    m_canvas.CopyTo(dc, 0, 0);
    LARGE_INTEGER end;
    QueryPerformanceCounter(&end);
    // The start is kept, not the end, so Tick measures from one paint's start to the next.
    m_lastPaint = start;
    m_paintMs = static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(m_frequency.QuadPart);
    EndPaint(m_hPlot, &paint);
}

LRESULT CTrendsWindowWin32::OnPlotMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        PaintPlot();
        return 0;
    case WM_ERASEBKGND:
        return 1;  // the picture covers it all
    // In a message loop that uses IsDialogMessage, this leaves the arrow keys and characters to
    // the plot instead of letting them move the focus.
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_KEYDOWN:
        if (wParam == VK_TAB) {
            SetFocus(GetNextDlgTabItem(m_hWnd, m_hPlot, KeyDown(VK_SHIFT)));
            return 0;
        }
        if (OnKey(static_cast<UINT>(wParam), KeyDown(VK_SHIFT), KeyDown(VK_CONTROL)))
            return 0;
        break;
    // Each path must return here. The default handling would pass the wheel up to the parent,
    // whose OnMessage sends it straight back to the plot.
    case WM_MOUSEWHEEL: {
        const double notches = GET_WHEEL_DELTA_WPARAM(wParam) / 120.0;
        POINT at = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};  // on the screen
        // Wheel messages carry screen coordinates, unlike the other mouse messages here. They can
        // also come while the pointer is outside the plot, which the test below turns away.
        ScreenToClient(m_hPlot, &at);
        RECT client;
        GetClientRect(m_hPlot, &client);
        if (notches == 0 || !PtInRect(&client, at))
            return 0;
        // A notch is 120 units. One notch gives the factor 0.8, two give 0.64 and one back gives
        // 1.25, so a notch there and back cancels out. A fine wheel's part of a notch gives a
        // factor in between.
        m_presenter.ZoomBy(std::pow(0.8, notches), TimeAtX(PlotRect(), View(), at.x));
        Changed();
        return 0;
    }
    // The capture keeps the moves coming when the pointer leaves the plot. The pointer's x and the
    // start of the view at the press are the fixed points that each later move is measured from.
    case WM_LBUTTONDOWN:
        SetFocus(m_hPlot);
        SetCapture(m_hPlot);
        m_bDragging = true;
        m_dragStartX = GET_X_LPARAM(lParam);
        m_dragStartFrom = View().from;
        return 0;
    case WM_MOUSEMOVE: {
        // A request to hear of the pointer leaving serves once, so WM_MOUSELEAVE clears the flag
        // and the next move asks again.
        if (!m_bTrackingLeave) {
            TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, m_hPlot, 0};
            m_bTrackingLeave = TrackMouseEvent(&track) != FALSE;
        }
        const double x = GET_X_LPARAM(lParam);
        const double y = GET_Y_LPARAM(lParam);
        // The whole distance since the press is passed each time, not the step since the last
        // move, so rounding cannot add up. The button is tested too, so that a missed release does
        // not go on dragging.
        if (m_bDragging && (wParam & MK_LBUTTON) != 0) {
            m_presenter.DragBy(m_dragStartFrom, x - m_dragStartX, PlotRect().width);
            Changed();
            return 0;
        }
        const PixelRect plot = PlotRect();
        // Over the margins around the plot area the cursor stays where it was.
        if (!plot.Contains(static_cast<int>(x), static_cast<int>(y)))
            return 0;
        m_presenter.PointAt(plot, x, y);
        Changed();
        return 0;
    }
    case WM_LBUTTONUP:
        m_bDragging = false;
        // ReleaseCapture sends WM_CAPTURECHANGED to the plot, which also ends the drag. That case
        // serves as well when another window takes the capture in the middle of a drag.
        if (GetCapture() == m_hPlot)
            ReleaseCapture();
        return 0;
    case WM_CAPTURECHANGED:
        m_bDragging = false;
        return 0;
    case WM_MOUSELEAVE:
        m_bTrackingLeave = false;
        if (m_presenter.PointerLeft())
            Changed();
        return 0;
    default:
        break;
    }
    return DefWindowProcW(m_hPlot, message, wParam, lParam);
}

// Returns true for a key that is used up, and the caller then skips the default handling. Letters
// arrive as capital key codes with or without Shift. Only S and the Left and Right keys look at
// the modifiers.
bool CTrendsWindowWin32::OnKey(UINT key, bool shift, bool control)
{
    switch (key) {
    case 'P':
    case VK_PAUSE:
        Press(TrendsButton::Pause);
        return true;
    case 'F':
    case VK_END:
        Press(TrendsButton::Follow);
        return true;
    case 'S':
        if (control)
            Press(shift ? TrendsButton::SavePng : TrendsButton::SaveCsv);
        else
            Press(TrendsButton::Stacked);
        return true;
    case 'A':
        Press(TrendsButton::Autoscale);
        return true;
    case 'D':
        Press(TrendsButton::Band);
        return true;
    case 'C':
        Press(TrendsButton::Cursor);
        return true;
    case VK_OEM_PLUS:  // + and =, as the Qt window takes both
    case VK_ADD:
        Press(TrendsButton::ZoomIn);
        return true;
    case VK_OEM_MINUS:
    case VK_SUBTRACT:
        Press(TrendsButton::ZoomOut);
        return true;
    case VK_HOME:
        Press(TrendsButton::WholeDay);
        return true;
    case VK_LEFT:
    case VK_RIGHT: {
        // Left counts as -1. Without Shift the view moves by a tenth of its span: a span of 600
        // pans by 60. With Shift the cursor moves 1 step, or 10 with Ctrl.
        const int direction = key == VK_LEFT ? -1 : 1;
        if (shift)
            m_presenter.MoveCursorBy(direction * (control ? 10 : 1), PlotRect().width);
        else
            m_presenter.PanBy(direction * View().Span() / 10);
        Changed();
        return true;
    }
    case VK_UP:
    case VK_DOWN:
        m_presenter.StepCursorChannel(key == VK_UP ? 1 : -1);
        Changed();
        return true;
    case VK_ESCAPE:
        Close();
        return true;
    default:
        return false;
    }
}

// Cases that break end in Changed; those that return have called it themselves or have nothing to
// redraw.
void CTrendsWindowWin32::Press(TrendsButton button)
{
    switch (button) {
    case TrendsButton::Pause:
        // The pause belongs to the session's model and not to the view, so whatever else uses
        // these trends sees it too.
        m_session.Trends().SetPaused(!m_session.Trends().IsPaused());
        Changed();
        return;
    case TrendsButton::Follow:
        // When SetFollow returns true the newest readings are brought into view at once, without
        // waiting for the timer.
        if (m_presenter.SetFollow(!View().follow))
            Refresh();
        Changed();
        return;
    case TrendsButton::Stacked:
        m_presenter.SetStacked(!View().stacked);
        break;
    case TrendsButton::Autoscale:
        m_presenter.SetAutoscale(!View().autoscale);
        break;
    case TrendsButton::Band:
        m_presenter.SetBand(!View().band);
        break;
    case TrendsButton::Cursor:
        // Hiding passes on the time and channel the cursor has now. Showing goes through a move of
        // zero steps.
        if (View().cursorShown)
            m_presenter.SetCursor(false, View().cursorTime, View().cursorChannel);
        else
            m_presenter.MoveCursorBy(0, PlotRect().width);
        break;
    case TrendsButton::ZoomIn:
        m_presenter.ZoomStep(0.5);
        break;
    case TrendsButton::ZoomOut:
        m_presenter.ZoomStep(2.0);
        break;
    case TrendsButton::WholeDay:
        if (!m_presenter.ShowWholeHistory())
            return;
        break;
    case TrendsButton::SaveCsv:
        AskAndExportCsv();
        return;
    case TrendsButton::SavePng:
        AskAndExportPng();
        return;
    }
    Changed();
}

// Only clicks count; other notifications from the controls, and ids outside the two ranges, are
// ignored.
void CTrendsWindowWin32::OnCommand(int id, int code)
{
    if (code != BN_CLICKED)
        return;
    if (id >= kButtonBase && id < kButtonBase + TRENDS_BUTTON_COUNT) {
        Press(static_cast<TrendsButton>(id - kButtonBase));
        return;
    }
    if (id >= kChannelBase && id < kChannelBase + CHANNEL_COUNT) {
        const int channel = id - kChannelBase;
        // The box has already flipped when the click is reported, so its check is the new state.
        const bool shown = SendMessageW(m_channelBoxes[static_cast<std::size_t>(channel)], BM_GETCHECK, 0, 0) == BST_CHECKED;
        if (m_presenter.SetChannelShown(channel, shown))
            Changed();
    }
}

// RDW_UPDATENOW makes a visible plot paint before this returns, whereas Changed leaves the paint
// to the message queue.
void CTrendsWindowWin32::Repaint()
{
    SyncWithView();
    if (m_hPlot != nullptr)
        RedrawWindow(m_hPlot, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

// Several changes before the next WM_PAINT lead to one paint, which keeps a fast drag or wheel
// cheap.
void CTrendsWindowWin32::Changed()
{
    if (m_hPlot != nullptr)
        InvalidateRect(m_hPlot, nullptr, FALSE);
    SyncWithView();
}

void CTrendsWindowWin32::Refresh()
{
    // The channel file in force: the limits' lines and the units follow it.
    if (m_presenter.SetConfiguration(m_session.AlarmConfig()) && m_hPlot != nullptr)
        InvalidateRect(m_hPlot, nullptr, FALSE);
    const bool moved = m_presenter.FollowNewest();
    // Paused, what is in view does not change while the readings come in.
    const TrendsModel& model = m_session.Trends();
    // m_paintedVersion starts with all bits set, so before the first paint the versions differ and
    // a paint is asked for.
    const bool newReadings = model.Version() != m_paintedVersion && !model.IsPaused();
    if ((moved || newReadings) && m_hPlot != nullptr)
        InvalidateRect(m_hPlot, nullptr, FALSE);
    if (moved)
        SyncWithView();
}

// An early return loses nothing, as the timer calls again. The pace depends on the plot's width
// and on what the last paint took. Before the first paint there is nothing to wait for.
void CTrendsWindowWin32::Tick()
{
    const int pace = m_presenter.RepaintPaceMs(PlotRect().width, m_paintMs);
    if (m_lastPaint.QuadPart != 0) {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        const double since = static_cast<double>(now.QuadPart - m_lastPaint.QuadPart) * 1000.0 /
                             static_cast<double>(m_frequency.QuadPart);
        // Half a tick early is on time: the next tick would be half a tick late.
        if (since + TrendsPresenter::REFRESH_MS / 2.0 < pace)
            return;
    }
    Refresh();
}

void CTrendsWindowWin32::SetText(HWND control, const std::wstring& text)
{
    // Only when it changed: a screen reader hears each change.
    if (control != nullptr && TextOf(control) != text)
        SetWindowTextW(control, text.c_str());
}

void CTrendsWindowWin32::SyncWithView()
{
    if (m_hWnd == nullptr)
        return;
    const TrendsViewState& view = View();
    // The order must be that of the first six TrendsButton values. BM_SETCHECK reports no click,
    // so setting the checks does not lead back into OnCommand.
    const bool checked[] = {m_session.Trends().IsPaused(), view.follow, view.stacked, view.autoscale, view.band,
                            view.cursorShown};
    for (std::size_t i = 0; i < std::size(checked); ++i)
        SendMessageW(m_buttons[i], BM_SETCHECK, checked[i] ? BST_CHECKED : BST_UNCHECKED, 0);
    SetText(m_hReadout, WideOfUtf8(m_presenter.ReadoutText(PlotRect())));
    SetText(m_hStatus, WideOfUtf8(m_presenter.StatusText()));
}

// Reads the model and the view and needs no window, so it also works before the first Show.
bool CTrendsWindowWin32::ExportCsv(const std::wstring& path, std::wstring& error) const
{
    const TrendsViewState& view = View();
    const std::string csv = FormatTrendRowsCsv(m_session.Trends().Rows(view.channels, view.from, view.to));
    return WriteWholeFile(path, csv.data(), csv.size(), error);
}

// Draws into the shared m_canvas, so Canvas() gives this picture afterwards. The paint's version
// and times are left alone, and readings not yet on the screen still cause a repaint.
bool CTrendsWindowWin32::ExportPng(const std::wstring& path, std::wstring& error)
{
    RECT client = {};
    if (m_hPlot == nullptr || !GetClientRect(m_hPlot, &client) || client.right <= 0 || client.bottom <= 0) {
        error = L"the plot has no pixels";
        return false;
    }
    // Drawn anew at the plot's size, as it is on the screen.
    m_canvas.Paint(m_presenter, client.right, client.bottom);
    std::vector<unsigned char> png;
    if (!EncodePng(m_canvas.Rgba(), m_canvas.Width(), m_canvas.Height(), png)) {
        error = L"the picture could not be encoded";
        return false;
    }
    return WriteWholeFile(path, png.data(), png.size(), error);
}

// Returns false and leaves path as it was when the dialog is cancelled or fails. The buffer brings
// the suggested name in and the chosen path out.
bool CTrendsWindowWin32::AskForPath(const wchar_t* title, const wchar_t* name, const wchar_t* filter,
                                    const wchar_t* extension, std::wstring& path)
{
    std::vector<wchar_t> buffer(32768, L'\0');
    // Copying at most one character less than the size leaves the last null in place, whatever the
    // name's length.
    wcsncpy(buffer.data(), name, buffer.size() - 1);
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = m_hWnd;
    dialog.lpstrFilter = filter;
    dialog.lpstrFile = buffer.data();
    dialog.nMaxFile = static_cast<DWORD>(buffer.size());
    dialog.lpstrTitle = title;
    dialog.lpstrDefExt = extension;
    // OFN_NOCHANGEDIR keeps the process's current folder, which the dialog would otherwise move to
    // where the user browsed.
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
    if (!GetSaveFileNameW(&dialog))
        return false;
    path = buffer.data();
    return !path.empty();
}

// The message box takes its caption from the window's own title and belongs to the window, which
// is blocked until it is answered.
void CTrendsWindowWin32::Complain(const std::wstring& path, const std::wstring& error)
{
    const std::wstring text = L"Could not save " + path + L": " + error;
    MessageBoxW(m_hWnd, text.c_str(), TextOf(m_hWnd).c_str(), MB_OK | MB_ICONWARNING);
}

void CTrendsWindowWin32::AskAndExportCsv()
{
    std::wstring path;
    // The filter is a list of label and pattern pairs that ends with two nulls; the literal's own
    // terminator is the second.
    if (!AskForPath(L"Save the readings in view as CSV", L"trends.csv", L"CSV files (*.csv)\0*.csv\0All files (*.*)\0*.*\0",
                    L"csv", path))
        return;
    std::wstring error;
    if (!ExportCsv(path, error))
        Complain(path, error);
}

// A cancelled dialog ends quietly. The drawing happens after the dialog closes, so the picture has
// the view and plot size of that moment.
void CTrendsWindowWin32::AskAndExportPng()
{
    std::wstring path;
    if (!AskForPath(L"Save the plot as PNG", L"trends.png", L"PNG images (*.png)\0*.png\0All files (*.*)\0*.*\0", L"png",
                    path))
        return;
    std::wstring error;
    if (!ExportPng(path, error))
        Complain(path, error);
}
