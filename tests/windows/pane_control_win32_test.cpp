// The panes of the Win32 window (src/winview/PaneControl), in dialog 102 as
// the dialog manager made it, fed by the console's refresh tick and driven
// in-process by the messages the operator's keys and mouse produce: the
// newest line first after a push, a million lines pushed and scrolled, CR
// and NUL shown as their marks, selection and Ctrl+C, find with Match case
// and F3 / Shift+F3 round the ends, "Save pane as…" byte for byte, the
// context menu, the text a screen reader reads.
#include "support/ConsoleProbe.h"
#include "console/ClientDlg.h"

#include <windows.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dialog/ConsoleResources.h"
#include "dialog/ControlIds.h"
#include "platform/Locks.h"
#include "winview/ClientDialog.h"
#include "windows/Win32TestSupport.h"
#include "winview/PaneAccessible.h"
#include "winview/PaneControl.h"

namespace {

using namespace std::chrono_literals;

void PumpFor(std::chrono::milliseconds time)
{
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < deadline) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

std::wstring ClipboardText(HWND owner)
{
    std::wstring text;
    if (!OpenClipboard(owner))
        return L"(clipboard not to be had)";
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* at = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = at;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

void Press(HWND window, WPARAM key, std::initializer_list<int> held = {})
{
    // The modifiers' state as GetKeyState reads it, then the key itself.
    const HeldKeys keyboard(held);
    SendMessageW(window, WM_KEYDOWN, key, 1);
    SendMessageW(window, WM_KEYUP, key, 0xC0000001);
}

class PaneControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = dialog.Create();
        ASSERT_NE(window, nullptr) << "CreateDialogIndirectParam failed: " << GetLastError();
        pane = CPaneControl::Of(GetDlgItem(window, IDC_MESSAGES));
        ASSERT_NE(pane, nullptr) << "the Messages pane is not a pane control";
    }

    // Text put in front of Messages, as the reader does it, then the tick.
    void PostMessages(const std::string& bytes)
    {
        {
            CSingleLock lock(&g_csDialog, true);
            console.AddMessage(CString(bytes.data(), static_cast<int>(bytes.size())));
        }
        Tick();
    }
    // Messages holds exactly `bytes` after the next tick.
    void SetMessages(const std::string& bytes)
    {
        {
            CSingleLock lock(&g_csDialog, true);
            ConsoleProbe(console).m_strMessages.Set(CString(bytes.data(), static_cast<int>(bytes.size())));
        }
        Tick();
    }
    void Tick() { SendMessageW(window, WM_TIMER, REFRESH_TIMER_ID, 0); }
    HWND Pane() const { return pane->Window(); }
    // The window text, as a screen reader asks for it.
    std::wstring WindowText() const
    {
        const auto length = static_cast<int>(SendMessageW(Pane(), WM_GETTEXTLENGTH, 0, 0));
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        text.resize(static_cast<std::size_t>(GetWindowTextW(Pane(), text.data(), length + 1)));
        return text;
    }

    Session session{"velmora-client"};
    CClientDlg& console = ConsoleProbe::ConsoleOf(session);
    CClientDialog dialog{session};
    HWND window = nullptr;
    CPaneControl* pane = nullptr;
};

TEST_F(PaneControlTest, APushShowsTheNewestLineFirstWithCrAndNulAsTheirMarks)
{
    std::string older;
    for (int line = 0; line < 200; ++line)
        older += "older " + std::to_string(line) + "\r\n";
    PostMessages(older);
    // The operator scrolled down; new text arrives.
    SendMessageW(Pane(), WM_VSCROLL, SB_PAGEDOWN, 0);
    SendMessageW(Pane(), WM_VSCROLL, SB_LINEDOWN, 0);
    ASSERT_GT(pane->FirstVisibleRow(), 0);
    const char marks[] = "lone\rCR, NUL\0here\r\nLF alone\n";
    PostMessages(std::string(marks, sizeof marks - 1));

    EXPECT_EQ(pane->FirstVisibleRow(), 0);
    EXPECT_EQ(pane->RowText(0), L"lone\u240DCR, NUL\u2400here");
    EXPECT_EQ(pane->RowText(1), L"LF alone");
    EXPECT_EQ(pane->RowText(2), L"older 0");
    EXPECT_EQ(pane->RowCount(), 203);  // 202 line ends, and the row after the last
    SCROLLINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(Pane(), SB_VERT, &info));
    EXPECT_EQ(info.nPos, 0);
    EXPECT_EQ(info.nMax, 202);
    EXPECT_EQ(static_cast<int>(info.nPage), pane->VisibleRowCapacity());

    // The window text is the lines in view, joined by CR LF.
    const std::wstring seen = WindowText();
    EXPECT_EQ(seen.rfind(L"lone\u240DCR, NUL\u2400here\r\nLF alone\r\nolder 0\r\n", 0), 0u) << seen.size();
    EXPECT_EQ(seen, pane->VisibleText());
    EXPECT_GE(pane->VisibleRowCapacity(), 5);  // 99 dialog units high
    // It paints (GDI, off screen first) without a fault.
    RedrawWindow(Pane(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);

    // Focused, it shows the system caret where the cursor stands (which
    // magnifiers and screen readers follow): moved by the keys.
    SetFocus(Pane());
    const auto caret = [&] {
        RedrawWindow(Pane(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        POINT at = {-1, -1};
        GetCaretPos(&at);
        return at;
    };
    const POINT top = caret();
    Press(Pane(), VK_DOWN);
    const POINT second = caret();
    EXPECT_GT(second.y, top.y);
    Press(Pane(), VK_END);
    EXPECT_GT(caret().x, second.x);
    EXPECT_EQ(caret().y, second.y);
}

TEST_F(PaneControlTest, AMillionLinesArePushedAndScrolledFromTheFirstToTheOldest)
{
    // A million lines, as MAX_PANE_LINES keeps them, put in front in blocks.
    std::string block;
    for (int line = 0; line < 1000; ++line)
        block += "Read: 32768 32768 32768 32768 " + std::to_string(line) + "\r\n";
    {
        CSingleLock lock(&g_csDialog, true);
        CPaneText& messages = ConsoleProbe(console).m_strMessages;
        messages.Set(CString("the oldest line\r\n"));
        const CString text(block.data(), static_cast<int>(block.size()));
        while (messages.GetLineCount() < MAX_PANE_LINES)
            messages.AddFront(text);
    }
    Tick();
    EXPECT_EQ(pane->RowCount(), MAX_PANE_LINES + 1);
    EXPECT_EQ(pane->RowText(0), L"Read: 32768 32768 32768 32768 0");
    SCROLLINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(Pane(), SB_VERT, &info));
    EXPECT_EQ(info.nMax, MAX_PANE_LINES);

    // To the end, where the oldest lines stand (the cap cut the very first
    // one), and back into the middle.
    SendMessageW(Pane(), WM_VSCROLL, SB_BOTTOM, 0);
    RedrawWindow(Pane(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    const std::int64_t last = pane->FirstVisibleRow();
    EXPECT_EQ(last, MAX_PANE_LINES + 1 - pane->VisibleRowCapacity());
    EXPECT_EQ(pane->RowText(MAX_PANE_LINES - 1), L"Read: 32768 32768 32768 32768 999");
    const std::wstring bottom = WindowText();
    const std::wstring oldest = L"Read: 32768 32768 32768 32768 999\r\n";
    ASSERT_GE(bottom.size(), oldest.size());
    EXPECT_EQ(bottom.substr(bottom.size() - oldest.size()), oldest);
    pane->ScrollToRow(500000);
    RedrawWindow(Pane(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_EQ(pane->FirstVisibleRow(), 500000);
    EXPECT_EQ(WindowText().rfind(L"Read: 32768 32768 32768 32768 0\r\n", 0), 0u);

    // Keys: Ctrl+End to the last line, Ctrl+Home back to the first.
    SetFocus(Pane());
    Press(Pane(), VK_END, {VK_CONTROL});
    EXPECT_EQ(pane->FirstVisibleRow(), last);
    Press(Pane(), VK_HOME, {VK_CONTROL});
    EXPECT_EQ(pane->FirstVisibleRow(), 0);

    // One more line at the full pane: the oldest goes, the newest is first.
    pane->ScrollToRow(1000);
    PostMessages("newest\r\n");
    EXPECT_EQ(pane->FirstVisibleRow(), 0);
    EXPECT_EQ(pane->RowText(0), L"newest");
    EXPECT_EQ(pane->RowCount(), MAX_PANE_LINES + 1);
}

TEST_F(PaneControlTest, ATabReachesTheNextStopAsInTheQtPane)
{
    SetMessages("a\tb\r\nabcdefghijklmnopqrstuvwxyz\tc\r\n");
    SetFocus(Pane());
    const auto caretX = [&] {
        RedrawWindow(Pane(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        POINT at = {-1, -1};
        GetCaretPos(&at);
        return static_cast<int>(at.x);
    };
    HDC screen = GetDC(nullptr);
    const int stop = MulDiv(80, GetDeviceCaps(screen, LOGPIXELSX), 96);
    ReleaseDC(nullptr, screen);
    const int start = caretX();
    Press(Pane(), VK_RIGHT);
    const int afterA = caretX();
    EXPECT_GT(afterA, start);
    Press(Pane(), VK_RIGHT);
    EXPECT_EQ(caretX(), start + stop);  // after the tab: at the first stop
    // After a run of letters, the tab reaches the next stop past them.
    Press(Pane(), VK_DOWN);
    Press(Pane(), VK_END);
    Press(Pane(), VK_LEFT);
    const int afterTab = caretX();
    Press(Pane(), VK_LEFT);
    const int beforeTab = caretX();
    EXPECT_GE(beforeTab - start, stop);  // the letters pass the first stop
    EXPECT_EQ(afterTab, start + ((beforeTab - start) / stop + 1) * stop);
    EXPECT_EQ(pane->RowText(0), L"a\tb");
}

TEST_F(PaneControlTest, SelectionByKeysAndMouseIsCopiedAsShown)
{
    const char lines[] = "first\xB5 line\r\nlone\rCR\0NUL\r\nthird\r\n";
    SetMessages(std::string(lines, sizeof lines - 1));
    SetFocus(Pane());

    // Shift+Down, Shift+End from the top: the first two lines.
    Press(Pane(), VK_DOWN, {VK_SHIFT});
    Press(Pane(), VK_END, {VK_SHIFT});
    ASSERT_TRUE(pane->HasSelection());
    EXPECT_EQ(pane->SelectedText(), L"first\u00B5 line\r\nlone\u240DCR\u2400NUL");
    Press(Pane(), 'C', {VK_CONTROL});
    EXPECT_EQ(ClipboardText(window), L"first\u00B5 line\r\nlone\u240DCR\u2400NUL");

    // A part of a line and the next line's start.
    pane->Select({0, 6}, {1, 4});
    Press(Pane(), VK_INSERT, {VK_CONTROL});
    EXPECT_EQ(ClipboardText(window), L" line\r\nlone");

    // Ctrl+A: everything, line breaks as the clipboard has them.
    Press(Pane(), 'A', {VK_CONTROL});
    Press(Pane(), 'C', {VK_CONTROL});
    EXPECT_EQ(ClipboardText(window), L"first\u00B5 line\r\nlone\u240DCR\u2400NUL\r\nthird\r\n");

    // The mouse: pressed at the first line's start, dragged below the last line.
    RECT client;
    GetClientRect(Pane(), &client);
    SendMessageW(Pane(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(0, 1));
    EXPECT_FALSE(pane->HasSelection());
    SendMessageW(Pane(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(client.right - 1, client.bottom / 2));
    SendMessageW(Pane(), WM_LBUTTONUP, 0, MAKELPARAM(client.right - 1, client.bottom / 2));
    EXPECT_EQ(pane->SelectionStart(), (CPaneControl::Place{0, 0}));
    EXPECT_EQ(pane->SelectedText(), L"first\u00B5 line\r\nlone\u240DCR\u2400NUL\r\nthird\r\n");
    // A double click takes the word under the pointer.
    SendMessageW(Pane(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(6, 1));
    EXPECT_EQ(pane->SelectedText(), L"first\u00B5");
    RedrawWindow(Pane(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);

    // The context menu: Copy only with a selection, and the rest.
    HMENU menu = pane->MakeContextMenu();
    std::vector<std::wstring> items;
    for (int at = 0; at < GetMenuItemCount(menu); ++at) {
        wchar_t item[64] = {};
        GetMenuStringW(menu, static_cast<UINT>(at), item, 64, MF_BYPOSITION);
        items.push_back(item);
    }
    EXPECT_EQ(items, (std::vector<std::wstring>{L"&Copy\tCtrl+C", L"Select &All\tCtrl+A", L"", L"&Find...\tCtrl+F",
                                                L"", L"Save pane as\u2026"}));
    EXPECT_EQ(GetMenuState(menu, IDM_PANE_COPY, MF_BYCOMMAND) & MF_GRAYED, 0u);
    DestroyMenu(menu);
    // New text at the top: the selection stays with its text.
    PostMessages("new\r\n");
    EXPECT_EQ(pane->SelectedText(), L"first\u00B5");
    // The menu's commands are the keys'.
    pane->RunCommand(IDM_PANE_SELECT_ALL);
    pane->RunCommand(IDM_PANE_COPY);
    EXPECT_EQ(ClipboardText(window), L"new\r\nfirst\u00B5 line\r\nlone\u240DCR\u2400NUL\r\nthird\r\n");
    pane->RunCommand(IDM_PANE_FIND);
    EXPECT_TRUE(pane->IsFindOpen());
}

TEST_F(PaneControlTest, FindWithMatchCaseAndF3ShiftF3RoundTheEnds)
{
    SetMessages("Alpha one\r\nbeta\r\nan alpha\r\nALPHA\r\nomega\r\n");
    SetFocus(Pane());
    // Ctrl+F opens the bar with the focus in its text box.
    Press(Pane(), 'F', {VK_CONTROL});
    ASSERT_TRUE(pane->IsFindOpen());
    HWND text = pane->FindBarControl(IDC_PANE_FIND_TEXT);
    EXPECT_EQ(GetFocus(), text);
    EXPECT_TRUE(IsWindowVisible(pane->FindBarControl(IDC_PANE_FIND_CASE)));
    for (const wchar_t c : std::wstring(L"alpha"))
        SendMessageW(text, WM_CHAR, c, 1);
    EXPECT_EQ(pane->SearchText(), L"alpha");
    // The count beside the text, as it is typed, and which match is selected.
    HWND count = pane->FindBarControl(IDC_PANE_FIND_COUNT);
    EXPECT_TRUE(IsWindowVisible(count));
    EXPECT_EQ(::WindowText(count), L"3 matches");

    const auto where = [&] { return pane->SelectionStart(); };
    using Place = CPaneControl::Place;
    // Enter in the text box, then F3 in the pane: down, round the end.
    Press(text, VK_RETURN);
    EXPECT_EQ(where(), (Place{0, 0}));
    EXPECT_EQ(pane->SelectedText(), L"Alpha");
    EXPECT_EQ(::WindowText(count), L"1 of 3 matches");
    EXPECT_TRUE(IsWindow(window));  // Enter is not the dialog's OK here
    SetFocus(Pane());
    Press(Pane(), VK_F3);
    EXPECT_EQ(where(), (Place{2, 3}));
    Press(Pane(), VK_F3);
    EXPECT_EQ(where(), (Place{3, 0}));
    Press(Pane(), VK_F3);
    EXPECT_EQ(where(), (Place{0, 0}));
    // Shift+F3: up, round the top.
    Press(Pane(), VK_F3, {VK_SHIFT});
    EXPECT_EQ(where(), (Place{3, 0}));
    Press(Pane(), VK_F3, {VK_SHIFT});
    EXPECT_EQ(where(), (Place{2, 3}));
    EXPECT_EQ(::WindowText(count), L"2 of 3 matches");

    // Match case: the one "alpha", found from anywhere, either way.
    SendMessageW(pane->FindBarControl(IDC_PANE_FIND_CASE), BM_CLICK, 0, 0);
    EXPECT_TRUE(pane->MatchCase());
    for (const bool forward : {true, true, false}) {
        SendMessageW(pane->FindBarControl(forward ? IDC_PANE_FIND_NEXT : IDC_PANE_FIND_PREVIOUS), BM_CLICK, 0, 0);
        EXPECT_EQ(where(), (Place{2, 3})) << forward;
    }
    EXPECT_EQ(::WindowText(count), L"1 of 1 match");
    // Text that arrives is counted as it comes; the selection keeps its match.
    PostMessages("alpha new\r\n");
    EXPECT_EQ(::WindowText(count), L"2 of 2 matches");
    pane->SetSearchText(L"ALPHA one");
    EXPECT_FALSE(pane->FindNext(true));
    EXPECT_EQ(::WindowText(count), L"no matches");
    pane->SetSearchText(L"");
    EXPECT_EQ(::WindowText(count), L"");
    // The marks are found as what they show.
    SetMessages(std::string("a\rb\0c\r\n", 7));
    pane->SetSearchText(L"\u240Db\u2400");
    EXPECT_TRUE(pane->FindNext(true));
    EXPECT_EQ(where(), (Place{0, 1}));
    RedrawWindow(Pane(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);

    // Escape closes the bar and leaves the console up; the next Escape in
    // the pane is the dialog's Cancel, which ends nothing.
    SetFocus(text);
    Press(text, VK_ESCAPE);
    EXPECT_FALSE(pane->IsFindOpen());
    EXPECT_FALSE(IsWindowVisible(text));
    EXPECT_EQ(GetFocus(), Pane());
    PostMessageW(Pane(), WM_KEYDOWN, VK_ESCAPE, 1);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        if (!IsDialogMessageW(window, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    PumpFor(50ms);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_FALSE(dialog.HasEnded());
}

TEST_F(PaneControlTest, SaveWritesThePanesBytesAsTheConsoleHoldsThem)
{
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    bytes += "\r\nCR LF, lone\rCR, lone\nLF, NUL\0end\r\n";
    bytes.push_back('\0');
    SetMessages(bytes);
    PostMessages("newest\r\n");

    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + L"velmora pane \u00B5 " + std::to_wstring(GetCurrentProcessId()) + L".txt";
    std::wstring error;
    ASSERT_TRUE(pane->SaveTo(path, &error)) << std::string(error.begin(), error.end());
    std::FILE* file = _wfopen(path.c_str(), L"rb");
    ASSERT_NE(file, nullptr);
    std::string saved;
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        saved.append(chunk, got);
    std::fclose(file);
    DeleteFileW(path.c_str());
    EXPECT_EQ(saved, "newest\r\n" + bytes);

    // A folder that is not there: false, and why.
    EXPECT_FALSE(pane->SaveTo(std::wstring(folder) + L"no such folder\\pane.txt", &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(PaneControlTest, CommentsWrapLongLinesAndEveryPaneIsOne)
{
    for (const int id : {IDC_MESSAGES, IDC_COMRESP, IDC_COMMENTS})
        EXPECT_NE(CPaneControl::Of(GetDlgItem(window, id)), nullptr) << id;
    CPaneControl* comments = CPaneControl::Of(GetDlgItem(window, IDC_COMMENTS));
    EXPECT_TRUE(comments->IsWrapping());
    EXPECT_FALSE(pane->IsWrapping());
    std::string longLine;
    for (int word = 0; word < 100; ++word)
        longLine += "word" + std::to_string(word) + " ";
    {
        CSingleLock lock(&g_csDialog, true);
        console.AddComment(CString((longLine + "\r\nnext\r\n").c_str()));
    }
    Tick();
    EXPECT_EQ(comments->RowCount(), 3);
    EXPECT_EQ(comments->RowText(1), L"next");
    RedrawWindow(comments->Window(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    // The whole long line is selected and copied, not only what one screen line shows.
    comments->SelectAll();
    EXPECT_EQ(comments->SelectedText(), std::wstring(longLine.begin(), longLine.end()) + L"\r\nnext\r\n");
}

TEST_F(PaneControlTest, AScreenReaderGetsThePanesNameAndTheLinesInView)
{
    PostMessages("newest line\r\nolder line\r\n");
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    for (const auto& [id, name] : {std::pair{IDC_MESSAGES, L"Messages"}, std::pair{IDC_COMRESP, L"Com/Resp"},
                                   std::pair{IDC_COMMENTS, L"Comments"}}) {
        SCOPED_TRACE(testing::Message() << "pane " << id);
        IAccessible* object = nullptr;
        ASSERT_EQ(AccessibleObjectFromWindow(GetDlgItem(window, id), static_cast<DWORD>(OBJID_CLIENT), PANE_IID_ACCESSIBLE,
                                             reinterpret_cast<void**>(&object)),
                  S_OK);
        ASSERT_NE(object, nullptr);
        VARIANT self = {};
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        BSTR text = nullptr;
        ASSERT_EQ(object->get_accName(self, &text), S_OK);
        EXPECT_EQ(std::wstring(text, SysStringLen(text)), name);
        SysFreeString(text);
        VARIANT role = {};
        ASSERT_EQ(object->get_accRole(self, &role), S_OK);
        EXPECT_EQ(role.lVal, ROLE_SYSTEM_TEXT);
        VARIANT state = {};
        ASSERT_EQ(object->get_accState(self, &state), S_OK);
        EXPECT_NE(state.lVal & STATE_SYSTEM_READONLY, 0);
        ASSERT_EQ(object->get_accValue(self, &text), S_OK);
        if (id == IDC_MESSAGES) {
            EXPECT_EQ(std::wstring(text, SysStringLen(text)), L"newest line\r\nolder line\r\n");
        }
        SysFreeString(text);
        object->Release();
    }
    CoUninitialize();
}

}  // namespace
