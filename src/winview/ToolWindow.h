// A window of its own beside the console (Line health, Record…, Ports…):
// a modeless dialog from an in-memory template, owned by the console's
// window, made the first time it is asked for and kept (hidden) after it is
// closed, so it opens again as it was. The console's message loop hands it
// its keys (Translate: Tab between its controls, Escape closes it), and the
// console's 300 ms tick refreshes it while it shows.
#pragma once

#include "session/Session.h"

#include <windows.h>

#include <string>
#include <vector>

class CToolWindow {
public:
    // caption: its title; width and height: its client area in dialog units.
    CToolWindow(Session& session, std::wstring caption, short width, short height);
    virtual ~CToolWindow();
    CToolWindow(const CToolWindow&) = delete;
    CToolWindow& operator=(const CToolWindow&) = delete;

    // Makes it (the first time), shows it in front and refreshes it.
    void Show(HWND owner);
    // Escape, the close box, and the console ending: hidden, not destroyed.
    void Hide();
    bool IsShown() const { return m_hWnd != nullptr && IsWindowVisible(m_hWnd); }
    HWND Window() const { return m_hWnd; }
    // This window's keyboard handling for a message of the loop; true when
    // it took the message.
    bool Translate(MSG& message);
    // The console's tick: Follow, then Refresh while it shows.
    void Tick();
    // What a window keeps up with shown or not (the Alarms window's
    // history); made with the console when its row says so.
    virtual void Follow() {}
    // Windows announced a device arriving or leaving.
    virtual void OnDeviceChange() {}
    // The session's news, on the console's thread.
    virtual void OnNews(const SessionNews& /*news*/) {}
    // Made with the console, it has something the operator must see at
    // once (the console opens it when its loop runs).
    virtual bool ShowsAtStart() const { return false; }

protected:
    // Makes the controls (m_hWnd is set).
    virtual void OnInit() = 0;
    // Draws the session's state as it is now.
    virtual void Refresh() = 0;
    // Shown again after it was closed (or for the first time).
    virtual void OnShown() {}
    virtual void OnCommand(int /*id*/, int /*code*/) {}
    // Messages beyond commands (colours, drawing, notifications); FALSE
    // leaves them to the dialog manager.
    virtual INT_PTR OnMessage(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) { return FALSE; }

    // A child control at a rectangle in dialog units, in the dialog's font.
    // Its text is its accessible name (for a list, the list's).
    HWND AddControl(const wchar_t* windowClass, const std::wstring& text, DWORD style, int x, int y, int width,
                    int height, int id, DWORD exStyle = 0);
    // Sets a control's text when it differs (no flicker, no lost caret).
    static void SetText(HWND control, const std::wstring& text);
    // A report list view with these columns, widths in dialog units.
    HWND AddList(const std::wstring& name, int x, int y, int width, int height, int id,
                 const std::vector<std::string>& headers, const std::vector<int>& widths);
    static void SetCell(HWND list, int row, int column, const std::wstring& text);
    static void SetRowCount(HWND list, int rows);
    int DialogUnitsX(int x) const;
    int DialogUnitsY(int y) const;

    Session& m_session;
    HWND m_hWnd = nullptr;

private:
    static INT_PTR CALLBACK Proc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    void PlaceBeside(HWND owner);

    std::wstring m_caption;
    short m_width;
    short m_height;
};

// Bytes of the session's texts as a control's text, one character each.
std::wstring Widen(const std::string& text);
std::string TextOf(HWND control);
