#include "winview/ClientDialog.h"

#include <commctrl.h>
#include <dbt.h>

#include <algorithm>
#include <array>
#include <string>

#include "console/ClientExchange.h"
#include "dialog/ClientTemplate.h"
#include "dialog/ConsoleResources.h"
#include "dialog/ControlIds.h"
#include "platform/Locks.h"
#include "present/AlarmsPresenter.h"
#include "serial/ComPortInterface.h"
#include "winview/AccessibleBoxes.h"
#include "winview/AlarmsWindow.h"
#include "winview/ChannelsWindow.h"
#include "winview/DialogTemplate.h"
#include "winview/LineHealthWindow.h"
#include "winview/PortsWindow.h"
#ifdef VELMORA_HAVE_PUBLISH
#include "winview/PublishWindow.h"
#endif
#include "winview/RecordWindow.h"
#include "winview/ToolWindow.h"
#include "winview/PaneControl.h"
#include "winview/WideText.h"

namespace {

template <typename Window>
std::unique_ptr<CToolWindow> Make(Session& session)
{
    return std::make_unique<Window>(session);
}

// The windows of their own, in the system menu's order, each with its
// shortcut: the Qt window's Windows menu and Record item. A window adds its
// row: its system command (ClientDialog.h), its item's text, its Ctrl key,
// and Make<its CToolWindow>; the menu, the shortcut, the tick and the
// device notifications then reach it.
const ToolItem kToolItems[] = {
    {IDM_LINE_HEALTH, L"&Line health...\tCtrl+H", L'H', Make<CLineHealthWindow>},
    {IDM_RECORD, L"Rec&ord...", 0, Make<CRecordWindow>},
    {IDM_PORTS, L"&Ports...\tCtrl+P", L'P', Make<CPortsWindow>},
    {IDM_CHANNELS, L"&Channels...\tCtrl+L", L'L', Make<CChannelsWindow>},
    {IDM_ALARMS, L"&Alarms...\tCtrl+M", L'M', Make<CAlarmsWindow>, true},
#ifdef VELMORA_HAVE_PUBLISH
    // With the console: it may start publishing before the workers start.
    {IDM_PUBLISH, L"Pu&blish to broker...\tCtrl+B", L'B', Make<CPublishWindow>, true},
#endif
};
constexpr std::size_t kToolCount = sizeof kToolItems / sizeof kToolItems[0];

std::wstring WindowText(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::max(copied, 0)));
    return text;
}

INT_PTR CALLBACK AboutProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        // OK, Enter, Escape and the close box.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            ::EndDialog(hWnd, LOWORD(wParam));
            return TRUE;
        }
        break;
    default:
        break;
    }
    return FALSE;
}

// A pane's name, as a screen reader says it: the label above it in the
// template ("Messages:"), without its colon.
std::wstring PaneNameOf(const ControlTemplate& pane)
{
    const ControlTemplate* above = nullptr;
    for (const ControlTemplate& control : kClientTemplate)
        if (control.kind == KIND_LABEL && control.x == pane.x && control.y < pane.y
            && (above == nullptr || control.y > above->y))
            above = &control;
    if (above == nullptr)
        return {};
    std::wstring name = WidenLatin1(above->text);
    if (!name.empty() && name.back() == L':')
        name.pop_back();
    return name;
}

}  // namespace

CClientDialog::CClientDialog(Session& session) : m_session(session)
{
    m_hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
}

CClientDialog::~CClientDialog()
{
    m_session.SetNewsHandler(nullptr);
    m_tools.clear();
    if (m_hWnd != nullptr)
        DestroyWindow(m_hWnd);
    if (m_hAccelerators != nullptr)
        DestroyAcceleratorTable(m_hAccelerators);
    m_session.AttachView(nullptr);
}

INT_PTR CClientDialog::DoModal(HWND parent)
{
    // A loop of its own rather than the dialog manager's: the shortcuts and
    // the windows of their own need their turn at each message.
    if (Create(parent) == nullptr)
        return -1;
    m_bModal = true;
    if (parent != nullptr)
        EnableWindow(parent, FALSE);
    MSG message;
    while (!m_bEnded && m_hWnd != nullptr) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(message.wParam));  // for the loop outside
            break;
        }
        if (got < 0)
            break;
        if (!PreTranslate(message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    if (parent != nullptr) {
        EnableWindow(parent, TRUE);
        SetActiveWindow(parent);
    }
    if (m_hWnd != nullptr)
        DestroyWindow(m_hWnd);
    return m_nResult;
}

CClientDialog* CClientDialog::FromWindow(HWND window)
{
    if (window == nullptr || !IsWindow(window) || GetWindowLongPtrW(window, DWLP_DLGPROC) == 0)
        return nullptr;
    auto* self = reinterpret_cast<CClientDialog*>(GetWindowLongPtrW(window, DWLP_USER));
    return self != nullptr && self->m_hWnd == window ? self : nullptr;
}

bool CClientDialog::PreTranslate(MSG& message)
{
    if (m_hWnd == nullptr)
        return false;
    // The shortcuts work in the console and in every window of its own, and
    // come to the console, which opens the window asked for.
    const HWND root = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    bool ours = root == m_hWnd || (root != nullptr && root == m_trends.Window());
    for (const auto& tool : m_tools)
        ours = ours || (tool && root == tool->Window());
    if (ours && m_hAccelerators != nullptr && TranslateAcceleratorW(m_hWnd, m_hAccelerators, &message))
        return true;
    for (const auto& tool : m_tools)
        if (tool && tool->Translate(message))
            return true;
    if (IsDialogMessageW(m_hWnd, &message) == FALSE)
        return false;
    // Tab and the arrows move the focus without telling the dialog: the
    // control they reach is brought into view on a window that scrolls.
    if (message.message == WM_KEYDOWN && m_scroller.Scrolls())
        m_scroller.ShowControl(GetFocus());
    return true;
}

CToolWindow* CClientDialog::Tool(unsigned command) const
{
    for (std::size_t row = 0; row < kToolCount && row < m_tools.size(); ++row)
        if (kToolItems[row].command == command)
            return m_tools[row].get();
    return nullptr;
}

CToolWindow* CClientDialog::Open(unsigned command)
{
    if (m_hWnd == nullptr || m_bEnded)
        return nullptr;
    m_tools.resize(kToolCount);
    for (std::size_t row = 0; row < kToolCount; ++row) {
        if (kToolItems[row].command != command)
            continue;
        if (!m_tools[row])
            m_tools[row] = kToolItems[row].make(m_session);
        m_tools[row]->Show(m_hWnd);
        return m_tools[row].get();
    }
    return nullptr;
}

HWND CClientDialog::Create(HWND parent)
{
    m_bModal = false;
    RegisterPaneControl();
    const DialogTemplateWriter dialog = BuildClientTemplate();
    return CreateDialogIndirectParamW(GetModuleHandleW(nullptr), dialog.Get(), parent, DialogProc,
                                      reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CClientDialog::DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CClientDialog*>(lParam);
        SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
        self->m_hWnd = hWnd;
        return self->OnMessage(message, wParam, lParam);
    }
    auto* self = reinterpret_cast<CClientDialog*>(GetWindowLongPtrW(hWnd, DWLP_USER));
    if (self == nullptr)
        return FALSE;
    const INT_PTR handled = self->OnMessage(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hWnd, DWLP_USER, 0);
        self->m_hWnd = nullptr;
    }
    return handled;
}

INT_PTR CClientDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_COMMAND:
        // A shortcut (code 1) for a window of its own, where Windows sends
        // it as a command rather than as the system menu's.
        if (HIWORD(wParam) == 1 && lParam == 0) {
            if (LOWORD(wParam) == IDM_TRENDS) {
                ShowTrends();
                return TRUE;
            }
            for (const ToolItem& item : kToolItems) {
                if (item.command == LOWORD(wParam)) {
                    Open(item.command);
                    return TRUE;
                }
            }
        }
        // A box clicked into on a window that scrolls comes into view whole.
        if (HIWORD(wParam) == EN_SETFOCUS)
            m_scroller.ShowControl(reinterpret_cast<HWND>(lParam));
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_TIMER:
        if (!m_bEnded) {
            m_session.OnTimer(static_cast<unsigned>(wParam));
            m_session.Service();
            ShowStatus();
            m_staleReadings.Show(m_session.ReadingAges());
            TickTools();
        }
        return TRUE;
    case WM_DEVICECHANGE:
        OnDeviceChange(wParam, lParam);
        return TRUE;
    case WM_VSCROLL:
    case WM_HSCROLL:
    case WM_MOUSEWHEEL:
        return m_scroller.OnMessage(message, wParam, lParam) ? TRUE : FALSE;
    case WM_SYSCOMMAND:
        for (const ToolItem& item : kToolItems) {
            if ((wParam & 0xFFF0) == item.command) {
                Open(item.command);
                return TRUE;
            }
        }
        if ((wParam & 0xFFF0) == IDM_ABOUTBOX) {
            ShowAbout();
            return TRUE;
        }
        if ((wParam & 0xFFF0) == IDM_RECONNECT) {
            ToggleReconnect();
            return TRUE;
        }
        if ((wParam & 0xFFF0) == IDM_TRENDS) {
            ShowTrends();
            return TRUE;
        }
        return FALSE;  // moving, closing and the rest: the dialog manager's
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
        return m_staleReadings.Colour(message, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_PAINT:
        return OnPaint() ? TRUE : FALSE;
    case WM_QUERYDRAGICON:
        // One of the few messages whose answer is the procedure's own result.
        return reinterpret_cast<INT_PTR>(m_hIcon);
    case WM_CLOSE:
        // The close box and Close on the system menu end the console. Left
        // to the dialog manager they would arrive as IDCANCEL, which Escape
        // also sends, and Escape must not end it.
        if (!m_bEnded)
            m_session.OnCancel();
        return TRUE;
    case WM_ENDSESSION:
        // Windows is shutting down or the user logs off: the process ends
        // after this returns, so the workers stop and the port closes now.
        if (wParam && !m_bEnded)
            m_session.OnCancel();
        return TRUE;
    case WM_DESTROY:
        KillTimer(m_hWnd, REFRESH_TIMER_ID);
        if (m_hDeviceNotify != nullptr)
            UnregisterDeviceNotification(m_hDeviceNotify);
        m_hDeviceNotify = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
    (void)lParam;
}

BOOL CClientDialog::OnInitDialog()
{
    BindExchange();
    NameBoxesForScreenReaders(m_hWnd);
    m_session.AttachView(this);

    // The first push shows the console's defaults; no worker runs yet.
    {
        m_session.PushToView();
    }

    // The console's own items on the window's system menu: its windows,
    // the reconnect switch, the about item at its end; and the windows'
    // shortcuts.
    if (HMENU systemMenu = GetSystemMenu(m_hWnd, FALSE)) {
        AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
        std::vector<ACCEL> shortcuts;
        for (const ToolItem& item : kToolItems) {
            AppendMenuW(systemMenu, MF_STRING, item.command, item.text);
            if (item.ctrlKey != 0)
                shortcuts.push_back({FVIRTKEY | FCONTROL, static_cast<WORD>(item.ctrlKey), static_cast<WORD>(item.command)});
            // Trends after Line health, as in the Qt window's Windows menu.
            if (item.command == IDM_LINE_HEALTH) {
                AppendMenuW(systemMenu, MF_STRING, IDM_TRENDS, TRENDS_MENU_TEXT);
                shortcuts.push_back({FVIRTKEY | FCONTROL, static_cast<WORD>('T'), static_cast<WORD>(IDM_TRENDS)});
            }
        }
        if (!shortcuts.empty())
            m_hAccelerators = CreateAcceleratorTableW(shortcuts.data(), static_cast<int>(shortcuts.size()));
        AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(systemMenu, MF_STRING | (m_session.IsReconnectOn() ? MF_CHECKED : MF_UNCHECKED), IDM_RECONNECT,
                    RECONNECT_MENU_TEXT);
        wchar_t item[128] = {};
        if (LoadStringW(GetModuleHandleW(nullptr), IDS_ABOUTBOX, item, 128) > 0) {
            AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
            AppendMenuW(systemMenu, MF_STRING, IDM_ABOUTBOX, item);
        }
    }

    // The same icon in the caption, the task bar and the minimised window.
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    MakeStatusLine();
    // Last, with the window at its full size: cut to the screen and
    // scrolled when the screen is smaller (a laptop at 200 %).
    m_scroller.Fit(m_hWnd, CDialogScroller::WorkAreaOf(m_hWnd));
    m_staleReadings.Attach(m_hWnd);
    m_tools.resize(kToolCount);
    for (std::size_t row = 0; row < kToolCount; ++row) {
        if (!kToolItems[row].withConsole)
            continue;
        m_tools[row] = kToolItems[row].make(m_session);
        if (m_tools[row]->ShowsAtStart())
            PostMessageW(m_hWnd, WM_SYSCOMMAND, kToolItems[row].command, 0);
    }
    // What the session's threads tell (the broker connection's news), to
    // the windows, on this thread (Service, on the tick).
    m_session.SetNewsHandler([this](const SessionNews& news) {
        for (const auto& tool : m_tools)
            if (tool)
                tool->OnNews(news);
    });
    // Windows tells of COM ports arriving (an adapter plugged in again):
    // the reconnect's wait looks at once instead of at its next recheck.
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = COM_PORT_INTERFACE;
    m_hDeviceNotify = RegisterDeviceNotificationW(m_hWnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);

    m_session.Start();
    SetTimer(m_hWnd, REFRESH_TIMER_ID, REFRESH_INTERVAL_MS, nullptr);
    if (m_bConnectWhenUp)
        PostMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_CONNECT, BN_CLICKED), 0);
    if (m_bTrendsWhenUp)
        PostMessageW(m_hWnd, WM_SYSCOMMAND, IDM_TRENDS, 0);
    // TRUE: the dialog manager gives the focus to the first control.
    return TRUE;
}

void CClientDialog::BindExchange()
{
    m_exchange.clear();
    for (const ExchangeBinding& binding : m_session.ExchangeBindings()) {
        auto pair = std::make_unique<Exchange>();
        pair->id = binding.id;
        pair->control = GetDlgItem(m_hWnd, binding.id);
        pair->text = binding.text;
        pair->pane = binding.pane;
        pair->notifies = binding.notifies;
        // A pane draws from the console's pane text; Comments wraps its
        // long lines, as in the Qt window.
        if (binding.pane != nullptr) {
            pair->paneControl = CPaneControl::Of(pair->control);
            for (const ControlTemplate& control : kClientTemplate)
                if (control.id == binding.id && pair->paneControl != nullptr) {
                    pair->paneControl->SetWrapping(control.kind == KIND_COMMENTS);
                    pair->paneControl->SetAccessibleName(PaneNameOf(control));
                }
        }
        m_exchange.push_back(std::move(pair));
    }
}

void CClientDialog::OnCommand(int id, int code)
{
    if (m_bEnded)
        return;
    if (code == EN_CHANGE) {
        // Every push sets texts, and each raises EN_CHANGE: those are not
        // the operator's.
        if (m_bPushing)
            return;
        for (const auto& pair : m_exchange) {
            if (pair->id == id && pair->text != nullptr) {
                pair->edited = true;
                if (pair->notifies)
                    m_session.OnEditChange();
                return;
            }
        }
        return;
    }
    if (code != BN_CLICKED)
        return;
    // Enter where no push button has the focus (IDOK) and Escape (IDCANCEL)
    // as the dialog manager sends them: a slip of the finger in the Cmd or
    // port box must not end the console and lose its panes, so both are
    // passed over. Exit, the close box (WM_CLOSE above) and the end of the
    // session end it.
    if (id == IDOK || id == IDCANCEL)
        return;
    m_session.PressButton(id);
}

void CClientDialog::Push()
{
    m_bPushing = true;
    for (const auto& pair : m_exchange) {
        if (pair->text != nullptr) {
            const std::wstring text = EditTextOf(*pair->text);
            // A box that already shows the text keeps its caret and scroll.
            if (WindowText(pair->control) != text)
                SetWindowTextW(pair->control, text.c_str());
            pair->edited = false;
        } else {
            ShowPane(*pair);
        }
    }
    m_bPushing = false;
}

void CClientDialog::ShowPane(Exchange& pair)
{
    // No text is handed over: the control reads the lines in view from the
    // pane itself, under the dialog lock, and shows the first line when the
    // pane changed.
    if (pair.paneControl != nullptr)
        pair.paneControl->ShowPane(*pair.pane, g_csDialog);
}

void CClientDialog::Pull()
{
    // Only what the operator changed: a box nobody touched may lag behind a
    // member a worker has changed since, and must not take that text back.
    // The panes are read-only and are never pulled.
    for (const auto& pair : m_exchange) {
        if (pair->text != nullptr && pair->edited) {
            *pair->text = BytesOfEditText(WindowText(pair->control));
            pair->edited = false;
        }
    }
}

void CClientDialog::EndDialog(int result)
{
    if (m_bEnded)
        return;
    m_bEnded = true;
    m_nResult = result;
    if (m_hWnd == nullptr)
        return;
    KillTimer(m_hWnd, REFRESH_TIMER_ID);
    // DoModal's loop ends with m_bEnded; the window goes at once either way.
    DestroyWindow(m_hWnd);
}

bool CClientDialog::OnPaint()
{
    if (!IsIconic(m_hWnd))
        return false;  // the dialog manager paints the dialog
    // A minimised window without a task bar to hold it (older shells): the
    // icon, centred.
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    const int cx = GetSystemMetrics(SM_CXICON);
    const int cy = GetSystemMetrics(SM_CYICON);
    RECT client;
    GetClientRect(m_hWnd, &client);
    const int x = (client.right - client.left - cx + 1) / 2;
    const int y = (client.bottom - client.top - cy + 1) / 2;
    DrawIcon(dc, x, y, m_hIcon);
    EndPaint(m_hWnd, &paint);
    return true;
}

void CClientDialog::ToggleReconnect()
{
    const bool on = !m_session.IsReconnectOn();
    m_session.SetReconnect(on);
    if (HMENU systemMenu = GetSystemMenu(m_hWnd, FALSE))
        CheckMenuItem(systemMenu, IDM_RECONNECT, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

CTrendsWindowWin32& CClientDialog::ShowTrends()
{
    m_trends.Show(m_hWnd);
    return m_trends;
}

void CClientDialog::ShowAbout()
{
    // Modal over the console; its timer keeps ticking and the workers keep
    // running meanwhile.
    const DialogTemplateWriter about = BuildAboutTemplate();
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr), about.Get(), m_hWnd, AboutProc, 0);
}

void CClientDialog::MakeStatusLine()
{
    // Below the controls, the width of the client area and one line of the
    // dialog's font high: the window grows by that, the controls stay.
    RECT client;
    GetClientRect(m_hWnd, &client);
    const auto font = reinterpret_cast<HFONT>(SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
    HDC dc = GetDC(m_hWnd);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(m_hWnd, dc);
    const int height = metrics.tmHeight + 6;
    m_hStatus = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_SUNKEN,
                                0, client.bottom, client.right, height, m_hWnd,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_STATUS_LINE)),
                                GetModuleHandleW(nullptr), nullptr);
    SendMessageW(m_hStatus, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    RECT frame;
    GetWindowRect(m_hWnd, &frame);
    SetWindowPos(m_hWnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top + height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowStatus();
}

void CClientDialog::ShowStatus()
{
    if (m_hStatus == nullptr)
        return;
    // What the Qt status bar says.
    const std::wstring text = Widen(StatusLineText(StatusParts(m_session.Status()), m_session.Alarms().alarms));
    if (WindowText(m_hStatus) != text)
        SetWindowTextW(m_hStatus, text.c_str());
}

void CClientDialog::TickTools()
{
    for (const auto& tool : m_tools)
        if (tool)
            tool->Tick();
    // Record... is checked while a recording runs, and Publish to broker...
    // while publishing, as the Qt items are.
    if (HMENU systemMenu = GetSystemMenu(m_hWnd, FALSE)) {
        CheckMenuItem(systemMenu, IDM_RECORD,
                      MF_BYCOMMAND | (m_session.Recording().recording ? MF_CHECKED : MF_UNCHECKED));
#ifdef VELMORA_HAVE_PUBLISH
        CheckMenuItem(systemMenu, IDM_PUBLISH, MF_BYCOMMAND | (m_session.Publishing().on ? MF_CHECKED : MF_UNCHECKED));
#endif
    }
}

void CClientDialog::OnDeviceChange(WPARAM event, LPARAM data)
{
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE)
        return;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    if (header == nullptr
        || (header->dbch_devicetype != DBT_DEVTYP_PORT && header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE))
        return;
    // A port arrived: the reconnect's wait (when one runs) looks now.
    if (event == DBT_DEVICEARRIVAL)
        m_session.PortArrived();
    for (const auto& tool : m_tools)
        if (tool)
            tool->OnDeviceChange();
}
