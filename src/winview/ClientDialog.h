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

#include "winview/DialogScroller.h"
#include "winview/StaleReadings.h"

#include <memory>
#include <vector>

#include "winview/TrendsWindowWin32.h"

// "Reconnect automatically" on the system menu: after a lost line the
// console waits for the port to return and opens it again. A system command
// ID: below 0xF000, its low four bits clear.
inline constexpr unsigned IDM_RECONNECT = 0x20;
inline constexpr const wchar_t* RECONNECT_MENU_TEXT = L"Reconnect &automatically";
// The windows of their own on the system menu (kToolItems in
// ClientDialog.cpp, one row each), system command IDs as above.
inline constexpr unsigned IDM_LINE_HEALTH = 0x30;
// "Trends..." (Ctrl+T): the Trends window, not a CToolWindow (a window
// of its own class), has its row on the menu and the shortcuts all the same.
inline constexpr unsigned IDM_TRENDS = 0x40;
inline constexpr const wchar_t* TRENDS_MENU_TEXT = L"&Trends...\tCtrl+T";
inline constexpr unsigned IDM_RECORD = 0x50;
inline constexpr unsigned IDM_PORTS = 0x60;
inline constexpr unsigned IDM_CHANNELS = 0x70;
inline constexpr unsigned IDM_ALARMS = 0x80;
// Where publishing is built (VELMORA_HAVE_PUBLISH).
inline constexpr unsigned IDM_PUBLISH = 0x90;

// The status line under dialog 102's controls: not one of the 86.
inline constexpr int IDC_STATUS_LINE = 190;

class CToolWindow;

// A window of its own that the console offers on its system menu: its item
// (text, system command, the Ctrl+letter that opens it from the console
// and from each of these windows, 0 for none) and how it is made.
struct ToolItem {
    unsigned command;
    const wchar_t* text;
    wchar_t ctrlKey;
    std::unique_ptr<CToolWindow> (*make)(Session& session);
    // Made with the console rather than when first opened: it follows the
    // session from the start (CToolWindow::Follow), shown or not.
    bool withConsole = false;
};

class CPaneControl;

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
    // The console of a window Create or DoModal made; nullptr for others.
    static CClientDialog* FromWindow(HWND window);
    // The message loop's share for the console and its windows: their
    // shortcuts (TranslateAccelerator), then each window's keyboard handling
    // (IsDialogMessage). True when taken; otherwise the loop translates and
    // dispatches it. DoModal's loop calls it, and so must the caller's loop
    // after Create.
    bool PreTranslate(MSG& message);
    // The window of its own opened by this system command (nullptr: none made
    // yet); opened and shown by Open, as the menu item does.
    CToolWindow* Tool(unsigned command) const;
    CToolWindow* Open(unsigned command);
    // The status line under the dialog's controls.
    HWND StatusLine() const { return m_hStatus; }
    // The Trends window, made the first time, shown and in front.
    CTrendsWindowWin32& ShowTrends();
    HICON Icon() const { return m_hIcon; }
    // The reading and deviation boxes greyed while their channel is silent.
    CStaleReadings& StaleReadings() { return m_staleReadings; }
    // The scrolling of the window on a screen too small for it.
    CDialogScroller& Scroller() { return m_scroller; }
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
        CPaneControl* paneControl = nullptr;  // a pane's control, which draws from it
    };

    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

    BOOL OnInitDialog();
    void OnCommand(int id, int code);
    void OnSysCommand(WPARAM command);
    void ToggleReconnect();
    // The status line: made below the 86 controls, the window grown by its height.
    void MakeStatusLine();
    void ShowStatus();
    // Ticks the windows of their own and the Record item's check.
    void TickTools();
    void OnDeviceChange(WPARAM event, LPARAM data);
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
    HACCEL m_hAccelerators = nullptr;
    HWND m_hStatus = nullptr;
    HDEVNOTIFY m_hDeviceNotify = nullptr;
    // One per row of kToolItems, made when first opened.
    std::vector<std::unique_ptr<CToolWindow>> m_tools;
    CTrendsWindowWin32 m_trends{m_session};
    CStaleReadings m_staleReadings;
    CDialogScroller m_scroller;
};
