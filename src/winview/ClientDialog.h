// The console window on Windows: dialog template 102 built in memory from the
// shared control table and run by the dialog manager, the view of the
// session's console as the Qt window is. It shows the console state (push), hands the
// operator's typing back (pull), routes every button, key, tick and system
// command to the console's handlers, and ends when the console tells it to.
#pragma once

// The console's headers first: <windows.h> defines IDOK and IDCANCEL as
// macros, which the console declares as constants of its own.
#include "session/Session.h"

#include <windows.h>

#include <memory>
#include <vector>

#include "winview/DialogShortcuts.h"
#include "winview/TrendsWindowWin32.h"

// "Reconnect automatically" on the system menu: after a lost line the
// console waits for the port to return and opens it again. A system command
// ID: below 0xF000, its low four bits clear.
inline constexpr unsigned IDM_RECONNECT = 0x20;
inline constexpr const wchar_t* RECONNECT_MENU_TEXT = L"Reconnect &automatically";
// "Trends..." beside About on the system menu, and Ctrl+T anywhere in the dialog.
inline constexpr unsigned IDM_TRENDS = 0x90;
inline constexpr const wchar_t* TRENDS_MENU_TEXT = L"&Trends...\tCtrl+T";

class CClientDialog : public IClientView {
public:
    explicit CClientDialog(Session& session);
    ~CClientDialog() override;  // destroys a window still up
    CClientDialog(const CClientDialog&) = delete;
    CClientDialog& operator=(const CClientDialog&) = delete;

    // Runs the dialog modally until it ends; returns IDOK or IDCANCEL (-1 when
    // the window could not be made). The program's way.
    INT_PTR DoModal(HWND parent = nullptr);
    // Makes the window and returns at once: the caller's message loop runs it
    // (with IsDialogMessage), and the window is destroyed when it ends. The
    // tests' way: they drive it with messages in-process.
    HWND Create(HWND parent = nullptr);

    // Presses Connect once the window is up and its message loop runs, as
    // if clicked. Before DoModal or Create.
    void ConnectWhenUp() { m_bConnectWhenUp = true; }
    // Opens the Trends window once the window is up. Before DoModal or Create.
    void ShowTrendsWhenUp() { m_bTrendsWhenUp = true; }

    HWND Window() const { return m_hWnd; }
    // The Trends window, made the first time, shown and in front.
    CTrendsWindowWin32& ShowTrends();
    HICON Icon() const { return m_hIcon; }
    bool HasEnded() const { return m_bEnded; }
    // The result EndDialog was given, or 0 while the dialog runs.
    int Result() const { return m_nResult; }

    // IClientView; the console calls these on this thread with g_csDialog held.
    void Push() REQUIRES(g_csDialog) override;
    void Pull() REQUIRES(g_csDialog) override;
    void EndDialog(int result) override;

private:
    // One pair of control and console member, as the exchange knows them.
    struct Exchange {
        int id = 0;
        HWND control = nullptr;
        CString* text = nullptr;      // edit box member
        CPaneText* pane = nullptr;    // pane member
        bool notifies = false;        // the operator's edits call OnEditChange
        bool edited = false;          // the operator changed it since the last exchange
        // A pane: what it showed last, so a push adds only the new front text.
        bool paneShown = false;
        CPaneText::Revision shownRevision;
        std::int64_t shownLength = 0;
    };

    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

    BOOL OnInitDialog();
    void OnCommand(int id, int code);
    void OnSysCommand(WPARAM command);
    void ToggleReconnect();
    bool OnPaint();
    // Pairs each control with its console member (ExchangeBindings); Push
    // and Pull, which read and write them, hold g_csDialog.
    void BindExchange();
    void ShowPane(Exchange& pair) REQUIRES(g_csDialog);
    void ShowAbout();

    Session& m_session;
    HWND m_hWnd = nullptr;
    HICON m_hIcon = nullptr;
    bool m_bModal = false;
    bool m_bConnectWhenUp = false;
    bool m_bTrendsWhenUp = false;
    bool m_bPushing = false;
    bool m_bEnded = false;
    int m_nResult = 0;
    std::vector<std::unique_ptr<Exchange>> m_exchange;  // in exchange order
    CTrendsWindowWin32 m_trends{m_session};
    CDialogShortcuts m_shortcuts;
};
