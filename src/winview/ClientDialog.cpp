#include "winview/ClientDialog.h"

#include <commctrl.h>

#include <algorithm>
#include <array>

#include "console/ClientExchange.h"
#include "dialog/ClientTemplate.h"
#include "dialog/ConsoleResources.h"
#include "dialog/ControlIds.h"
#include "platform/Locks.h"
#include "winview/DialogTemplate.h"
#include "winview/WideText.h"

namespace {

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

// A pane is a multi-line edit control, and one inside a dialog posts
// WM_CLOSE to the dialog on Escape, which would end the console as the close
// box does. The panes keep every other key.
LRESULT CALLBACK PaneKeys(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    if ((message == WM_KEYDOWN || message == WM_KEYUP) && wParam == VK_ESCAPE)
        return 0;
    if (message == WM_CHAR && wParam == 0x1B)
        return 0;
    return DefSubclassProc(hWnd, message, wParam, lParam);
}

}  // namespace

CClientDialog::CClientDialog(Session& session) : m_session(session)
{
    m_hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
}

CClientDialog::~CClientDialog()
{
    if (m_hWnd != nullptr)
        DestroyWindow(m_hWnd);
    m_session.AttachView(nullptr);
}

INT_PTR CClientDialog::DoModal(HWND parent)
{
    m_bModal = true;
    const DialogTemplateWriter dialog = BuildClientTemplate();
    return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialog.Get(), parent, DialogProc,
                                   reinterpret_cast<LPARAM>(this));
}

HWND CClientDialog::Create(HWND parent)
{
    m_bModal = false;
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
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_TIMER:
        if (!m_bEnded) {
            m_session.OnTimer(static_cast<unsigned>(wParam));
            m_session.Service();
        }
        return TRUE;
    case WM_SYSCOMMAND:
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
        return FALSE;
    default:
        return FALSE;
    }
    (void)lParam;
}

BOOL CClientDialog::OnInitDialog()
{
    BindExchange();
    m_session.AttachView(this);

    // The first push shows the console's defaults; no worker runs yet.
    {
        m_session.PushToView();
    }

    // The console's own items on the window's system menu, the about item
    // at its end.
    if (HMENU systemMenu = GetSystemMenu(m_hWnd, FALSE)) {
        AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(systemMenu, MF_STRING | (m_session.IsReconnectOn() ? MF_CHECKED : MF_UNCHECKED), IDM_RECONNECT,
                    RECONNECT_MENU_TEXT);
        wchar_t item[128] = {};
        if (LoadStringW(GetModuleHandleW(nullptr), IDS_ABOUTBOX, item, 128) > 0) {
            AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
            AppendMenuW(systemMenu, MF_STRING, IDM_TRENDS, TRENDS_MENU_TEXT);
            AppendMenuW(systemMenu, MF_STRING, IDM_ABOUTBOX, item);
        }
    }

    // The same icon in the caption, the task bar and the minimised window.
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    m_shortcuts.Install(m_hWnd, {{'T', true, false, IDM_TRENDS}});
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
        // A pane holds as much as the console keeps, not the 32 KB an edit
        // control takes by default.
        if (binding.pane != nullptr) {
            SendMessageW(pair->control, EM_SETLIMITTEXT, 0, 0);
            SetWindowSubclass(pair->control, PaneKeys, 0, 0);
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
    const CPaneText& pane = *pair.pane;
    const CPaneText::Changes changes = pane.ChangesSince(pair.shownRevision);
    if (pair.paneShown && !changes.whole && changes.added.IsEmpty() && changes.length == pair.shownLength)
        return;

    // Text put in front goes in at the top of what the control holds. The
    // whole text instead when the pane was set anew, when old text was cut
    // from its end, or when the new text ends in a CR that the old top's LF
    // would pair with.
    const std::int64_t added = changes.added.GetLength();
    const bool insert = pair.paneShown && !changes.whole && changes.length == pair.shownLength + added
                        && (added == 0 || changes.added.Data()[added - 1] != '\r');
    if (insert) {
        const std::wstring front = PaneTextOf(std::string_view(changes.added.Data(), static_cast<std::size_t>(added)));
        SendMessageW(pair.control, EM_SETSEL, 0, 0);
        SendMessageW(pair.control, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(front.c_str()));
    } else {
        const CString whole = pane.GetText();
        const std::wstring text = PaneTextOf(std::string_view(whole.Data(), static_cast<std::size_t>(whole.GetLength())));
        SetWindowTextW(pair.control, text.c_str());
    }
    // The newest text stands at the top: show the first line.
    SendMessageW(pair.control, EM_SETSEL, 0, 0);
    SendMessageW(pair.control, EM_SCROLLCARET, 0, 0);
    pair.paneShown = true;
    pair.shownRevision = pane.CurrentRevision();
    pair.shownLength = pane.GetLength();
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
    if (m_bModal)
        ::EndDialog(m_hWnd, result);
    else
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
