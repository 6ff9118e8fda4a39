// One pane of the Win32 window, drawn with GDI straight from the console's
// pane text, as the Qt window's pane is: only the lines in view are read
// (under the pane's lock) and laid out, so a pane of a million lines costs
// what a short one does, and the push hands over no text. It behaves as a
// read-only edit box: a vertical scroll bar over the whole line count (and
// a horizontal one), selection by mouse and keyboard, Ctrl+C and Ctrl+A, CR
// LF as a line break, a lone CR shown as ␍ and NUL as ␀. Beyond that: a find
// bar (Ctrl+F; Match case; Next and Previous, F3 and Shift+F3, round the
// ends) and "Save pane as…" on its context menu.
//
// A registered window class, so the dialog manager makes it from dialog
// 102's template at the pane's rectangle, with its ID and styles. What it
// shows is the pane as of the last ShowPane (the refresh tick's push). Rows,
// places, selection and find are the PanePresenter's (src/present), shared
// with the Qt window; this lays out, paints, scrolls and takes the keys and
// the mouse. WM_GETTEXT answers the lines in view, as a screen reader asks.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/PaneText.h"
#include "present/PanePresenter.h"

class CCriticalSection;

// The window class of a pane.
inline constexpr const wchar_t* PANE_CONTROL_CLASS = L"VelmoraPane";
// Registers the class in this module (once; later calls do nothing).
bool RegisterPaneControl();

// The find bar's controls, children of the pane.
inline constexpr int IDC_PANE_FIND_TEXT = 1;
inline constexpr int IDC_PANE_FIND_CASE = 2;
inline constexpr int IDC_PANE_FIND_PREVIOUS = 3;
inline constexpr int IDC_PANE_FIND_NEXT = 4;
inline constexpr int IDC_PANE_FIND_CLOSE = 5;
inline constexpr int IDC_PANE_FIND_COUNT = 6;  // "3 of 17 matches"

// The context menu's commands.
inline constexpr UINT IDM_PANE_COPY = 1;
inline constexpr UINT IDM_PANE_SELECT_ALL = 2;
inline constexpr UINT IDM_PANE_FIND = 3;
inline constexpr UINT IDM_PANE_SAVE_AS = 4;

class CPaneControl {
public:
    using Place = PanePresenter::Place;

    // The control behind a pane window (nullptr for another window).
    static CPaneControl* Of(HWND window);

    HWND Window() const { return m_hWnd; }

    // The name a screen reader gives the pane ("Messages"); its value is
    // the lines in view (src/winview/PaneAccessible.h).
    void SetAccessibleName(const std::wstring& name) { m_accessibleName = name; }
    const std::wstring& AccessibleName() const { return m_accessibleName; }

    // Long lines wrap at the control's width (the Comments pane) or scroll.
    void SetWrapping(bool wrap);
    bool IsWrapping() const { return m_bWrap; }

    // Catches up with the pane; the caller holds `lock`, which the control
    // takes itself whenever it reads the pane later (painting, finding,
    // copying, saving). A pane that changed is shown from its first line.
    // Returns whether it changed.
    bool ShowPane(const CPaneText& pane, CCriticalSection& lock);

    // The lines shown: the pane's lines as of the last ShowPane, the text
    // after its last line end counting as one more (often empty) line.
    std::int64_t RowCount() const { return m_presenter.RowCount(); }
    std::int64_t FirstVisibleRow() const { return m_nFirstRow; }
    // Lines the view holds (one at least).
    int VisibleRowCapacity() const;
    void ScrollToRow(std::int64_t row);
    // A line as shown (its marks for a lone CR and NUL).
    std::wstring RowText(std::int64_t row) const;
    // Everything shown, lines joined by "\n" (a copy: for tests and checks).
    std::wstring ShownText() const;
    // The lines from the first in view, as many as the view holds, joined
    // by CR LF: the control's window text.
    std::wstring VisibleText() const;

    bool HasSelection() const { return m_presenter.HasSelection(); }
    Place SelectionStart() const { return m_presenter.SelectionStart(); }
    // The selection as the clipboard gets it: line breaks as CR LF.
    std::wstring SelectedText() const;
    void SelectAll();
    void Select(const Place& from, const Place& to);
    // Puts the selection on the clipboard as Unicode text; false when
    // nothing is selected or the clipboard is not to be had.
    bool Copy() const;

    // The find bar: opens it (with the selection as its text when short),
    // its text and Match case, and the search.
    void OpenFind();
    void CloseFind();
    bool IsFindOpen() const { return m_bFindOpen; }
    void SetSearchText(const std::wstring& text);
    std::wstring SearchText() const;
    void SetMatchCase(bool matchCase);
    bool MatchCase() const;
    // Selects the next match of the find bar's text (forward: further down,
    // towards the older text), round the pane's ends, and scrolls to it.
    // False when there is none ("Not found" in the bar).
    bool FindNext(bool forward);
    HWND FindBarControl(int id) const { return GetDlgItem(m_hWnd, id); }

    // Writes the pane's whole text as it is held now, bytes unchanged, to
    // the file at `path`; on failure `error` says why.
    bool SaveTo(const std::wstring& path, std::wstring* error = nullptr) const;
    // Asks for a file (the common dialog) and saves there, with a message
    // box when that fails: "Save pane as…" of the context menu.
    void SaveAs();
    // The context menu (the caller destroys it).
    HMENU MakeContextMenu() const;
    void RunCommand(UINT command);

private:
    friend LRESULT CALLBACK PaneWindowProc(HWND, UINT, WPARAM, LPARAM);
    friend LRESULT CALLBACK FindTextKeys(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);

    // A line in view, laid out: its text as drawn (a tab as a blank), the
    // x after each character (from the line's start, a tab reaching its
    // stop), and where each screen line of it starts.
    struct VisibleRow {
        PanePresenter::Row row;
        std::wstring text;
        std::vector<int> after;        // after[i]: x after character i
        std::vector<int> breaks;       // first character of each screen line (wrapping)
        int top = 0;
        int height = 0;
    };

    explicit CPaneControl(HWND window);
    ~CPaneControl();
    CPaneControl(const CPaneControl&) = delete;
    CPaneControl& operator=(const CPaneControl&) = delete;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

    void OnPaint();
    void LayOut(HDC dc);
    static void ExpandTabs(VisibleRow& row, int tabStop);
    void EnsureLaidOut();
    void Invalidate();
    void UpdateScrollBars();
    int LineHeight() const { return m_nLineHeight; }
    RECT TextArea() const;
    int XOfColumn(const VisibleRow& row, std::int64_t column, int* line = nullptr) const;
    Place PlaceAt(int x, int y);
    void MoveCursorTo(std::uint64_t mark, bool extend);
    void ScrollToMark(std::uint64_t mark, bool centre);
    bool OnKey(WPARAM key);
    void OnScroll(int bar, int code);
    void SelectWordAt(int x, int y);
    void MakeFindBar();
    void PlaceFindBar();
    // The count beside the find text ("3 of 17 matches"), empty while the
    // text is; counted anew only in the text that arrived since.
    void UpdateMatchCount();
    std::string NeedleBytes() const;
    void ShowFound(bool found);

    HWND m_hWnd;
    HFONT m_hFont = nullptr;
    int m_nLineHeight = 13;
    PanePresenter m_presenter;
    bool m_bWrap = false;
    bool m_bSelecting = false;
    bool m_bCaret = false;       // the system caret is ours (while focused)
    bool m_bCaretShown = false;

    // What the scroll bars were last given.
    struct BarState {
        bool set = false;
        int maximum = 0;
        int page = 0;
        int position = 0;
    };
    BarState m_vertical;
    BarState m_horizontal;

    std::int64_t m_nFirstRow = 0;
    int m_nScrollX = 0;
    int m_nWidest = 0;  // widest line laid out since the pane was set

    std::vector<VisibleRow> m_visible;
    bool m_bLaidOut = false;

    bool m_bFindOpen = false;
    bool m_bNotFound = false;  // the last search found nothing: the text box turns red
    int m_nFindBarHeight = 0;
    HBRUSH m_hNotFoundBrush = nullptr;
    std::wstring m_accessibleName;
};
