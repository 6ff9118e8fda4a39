// The console window on Windows, made by the dialog manager from the
// in-memory template and driven in-process by the messages the operator's
// actions produce: the 86 controls read back from the window (id, class,
// styles, text, rectangle in dialog units); the system menu, the icons and
// the about box; the exchange with the console, by the suite the Qt window
// runs too (tests/exchange/ExchangeSuite.h); every way the dialog ends
// stopping the workers, and Enter and Escape ending nothing. With
// VELMORA_TEST_COM set (scripts/test-windows.sh links it to velmora-sim),
// Connect and Send Hello run against the simulator.
#include "support/ConsoleProbe.h"
#include "console/ClientDlg.h"

#include <windows.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "dialog/ClientTemplate.h"
#include "dialog/ConsoleResources.h"
#include "dialog/ControlIds.h"
#include "exchange/ExchangeSuite.h"
#include "platform/Locks.h"
#include "winview/ClientDialog.h"
#include "windows/Win32TestSupport.h"
#include "winview/DialogTemplate.h"
#include "winview/PaneAccessible.h"
#include "winview/PaneControl.h"
#include "winview/WideText.h"

namespace {

using namespace std::chrono_literals;

std::wstring ClassOf(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

class ClientDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = dialog.Create();
        ASSERT_NE(window, nullptr) << "CreateDialogIndirectParam failed: " << GetLastError();
    }

    HWND Control(int id) const { return GetDlgItem(window, id); }
    // An edit box's text, or all a pane shows (its lines joined by "\n").
    std::wstring Shown(int id) const
    {
        if (const CPaneControl* pane = CPaneControl::Of(Control(id)))
            return pane->ShownText();
        return WindowText(Control(id));
    }

    template <typename Read>
    auto Locked(Read read)
    {
        CSingleLock dialogLock(&g_csDialog, true);
        return read(console);
    }
    // What the operator's keyboard does in a box: select all, then one
    // character message each, as the edit control gets them.
    void Type(int id, const std::wstring& text)
    {
        HWND edit = Control(id);
        SetFocus(edit);
        SendMessageW(edit, EM_SETSEL, 0, -1);
        for (const wchar_t c : text)
            SendMessageW(edit, WM_CHAR, c, 1);
    }
    void Click(int id) { SendMessageW(Control(id), BM_CLICK, 0, 0); }
    void Tick() { SendMessageW(window, WM_TIMER, REFRESH_TIMER_ID, 0); }

    Session session{"velmora-client"};
    CClientDlg& console = ConsoleProbe::ConsoleOf(session);
    CClientDialog dialog{session};
    HWND window = nullptr;
};

// --- the layout ---------------------------------------------------------

TEST_F(ClientDialogTest, TheDialogIsTemplate102)
{
    EXPECT_EQ(WindowText(window), L"VelmoraClient");
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    for (const DWORD wanted : {DWORD{WS_POPUP}, DWORD{WS_CAPTION}, DWORD{WS_SYSMENU}, DWORD{DS_MODALFRAME}})
        EXPECT_EQ(style & wanted, wanted) << std::hex << wanted;
    // No minimise or maximise box.
    EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0u);
    EXPECT_NE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);

    // 548 x 387 dialog units of client area, in the template's font, and
    // the status line below them: the window grew by its height alone.
    RECT size = {0, 0, CLIENT_WIDTH_DU, CLIENT_HEIGHT_DU};
    ASSERT_TRUE(MapDialogRect(window, &size));
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, size.right);
    HWND status = dialog.StatusLine();
    ASSERT_NE(status, nullptr);
    RECT line;
    GetWindowRect(status, &line);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&line), 2);
    EXPECT_EQ(line.top, size.bottom);
    EXPECT_EQ(line.left, 0);
    EXPECT_EQ(line.right, client.right);
    EXPECT_GT(line.bottom - line.top, 0);
    EXPECT_EQ(client.bottom, size.bottom + (line.bottom - line.top));

    // The font is the 8-point one the template names, on every control.
    auto font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTW logFont = {};
    ASSERT_NE(GetObjectW(font, sizeof logFont, &logFont), 0);
    HDC screen = GetDC(nullptr);
    const int pointsHigh = -MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(logFont.lfHeight, pointsHigh);
    EXPECT_FALSE(logFont.lfItalic);
    for (const ControlTemplate& control : kClientTemplate) {
        if (control.id != ID_NONE) {
            EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(Control(control.id), WM_GETFONT, 0, 0)), font) << control.id;
        }
    }
}

TEST_F(ClientDialogTest, EveryControlIsTheTablesReadBackFromTheWindow)
{
    // The conversion the dialog manager used: four horizontal and eight
    // vertical units make one average character of the dialog's font.
    RECT units = {4, 8, 0, 0};
    ASSERT_TRUE(MapDialogRect(window, &units));
    const int baseX = units.left;
    const int baseY = units.top;
    ASSERT_GT(baseX, 0);
    ASSERT_GT(baseY, 0);

    std::size_t index = 0;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT), ++index) {
        // The status line follows the 86, and is no control of the template.
        if (child == dialog.StatusLine()) {
            EXPECT_EQ(index, kClientTemplate.size());
            --index;
            continue;
        }
        ASSERT_LT(index, kClientTemplate.size()) << "more controls than the template has";
        const ControlTemplate& control = kClientTemplate[index];
        SCOPED_TRACE(testing::Message() << "control " << index << " (id " << control.id << ", \"" << control.text << "\")");

        EXPECT_EQ(GetDlgCtrlID(child), control.id);
        EXPECT_EQ(ClassOf(child), ControlClassOf(control.kind));
        // An edit control trades its WS_BORDER for the sunken edge
        // (WS_EX_CLIENTEDGE) when it is made, as on Windows; a pane does
        // the same, to look as the edit boxes beside it.
        DWORD wanted = WS_CHILD | WS_VISIBLE | ControlStyleOf(control.kind);
        const bool edgeForBorder = ClassOf(child) == L"Edit" || ClassOf(child) == PANE_CONTROL_CLASS;
        if (edgeForBorder && (GetWindowLongPtrW(child, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) != 0)
            wanted &= ~static_cast<DWORD>(WS_BORDER);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(child, GWL_STYLE)) & wanted, wanted)
            << std::hex << GetWindowLongPtrW(child, GWL_STYLE);
        // Buttons and labels show the template's text; the edit boxes show
        // the console's (the exchange's tests look at those).
        if (control.kind == KIND_BUTTON || control.kind == KIND_LABEL) {
            EXPECT_EQ(WindowText(child), WidenLatin1(control.text));
        }

        // Position and size in pixels, converted separately as the dialog
        // manager does, and back in dialog units.
        RECT rect;
        GetWindowRect(child, &rect);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
        RECT expected = {control.x, control.y, control.width, control.height};
        MapDialogRect(window, &expected);
        EXPECT_EQ(rect.left, expected.left);
        EXPECT_EQ(rect.top, expected.top);
        EXPECT_EQ(rect.right - rect.left, expected.right);
        EXPECT_EQ(rect.bottom - rect.top, expected.bottom);
        EXPECT_EQ(MulDiv(rect.left, 4, baseX), control.x);
        EXPECT_EQ(MulDiv(rect.top, 8, baseY), control.y);
        EXPECT_EQ(MulDiv(rect.right - rect.left, 4, baseX), control.width);
        EXPECT_EQ(MulDiv(rect.bottom - rect.top, 8, baseY), control.height);
    }
    EXPECT_EQ(index, static_cast<std::size_t>(CLIENT_CONTROL_COUNT));
}

TEST_F(ClientDialogTest, TabOrderIsTemplateOrderAndTheFirstControlHasTheFocus)
{
    std::vector<int> stops;
    for (const ControlTemplate& control : kClientTemplate)
        if (control.kind != KIND_LABEL)
            stops.push_back(control.id);
    EXPECT_EQ(GetFocus(), Control(stops.front()));
    HWND at = Control(stops.front());
    for (std::size_t i = 1; i < stops.size(); ++i) {
        at = GetNextDlgTabItem(window, at, FALSE);
        ASSERT_EQ(GetDlgCtrlID(at), stops[i]) << "tab stop " << i;
    }
    EXPECT_EQ(GetNextDlgTabItem(window, at, FALSE), Control(stops.front()));
}

// What a screen reader asks a control for, through Active Accessibility:
// its name, role and value.
struct Heard {
    std::wstring name;
    long role = 0;
    std::wstring value;
};
Heard HeardFrom(HWND control)
{
    Heard heard;
    IAccessible* object = nullptr;
    if (AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), PANE_IID_ACCESSIBLE,
                                   reinterpret_cast<void**>(&object)) != S_OK || object == nullptr)
        return heard;
    VARIANT self = {};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR text = nullptr;
    if (object->get_accName(self, &text) == S_OK && text != nullptr)
        heard.name.assign(text, SysStringLen(text));
    SysFreeString(text);
    text = nullptr;
    if (object->get_accValue(self, &text) == S_OK && text != nullptr)
        heard.value.assign(text, SysStringLen(text));
    SysFreeString(text);
    VARIANT role = {};
    if (object->get_accRole(self, &role) == S_OK && role.vt == VT_I4)
        heard.role = role.lVal;
    object->Release();
    return heard;
}

// Every box is heard by what it holds, as in the Qt window; the headings
// as one line; the texts stay the template's.
TEST_F(ClientDialogTest, AScreenReaderHearsEachBoxByWhatItHoldsAndTheHeadingsAsOneLine)
{
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    const auto name = [&](int id) { return HeardFrom(Control(id)).name; };
    EXPECT_EQ(name(READING_IDS[3]), L"Read A/D-3");
    EXPECT_EQ(name(DEVIATION_IDS[11]), L"Stdev A/D-B");
    EXPECT_EQ(name(IDC_CMD), L"Cmd");
    EXPECT_EQ(name(IDC_PR1), L"pr-1");
    EXPECT_EQ(name(IDC_PORT), L"Com Port");
    EXPECT_EQ(name(IDC_PERIOD_ARG2), L"Perid parameter 2");
    // Still an edit box with its text as the value; a button says its text.
    const Heard reading = HeardFrom(Control(READING_IDS[3]));
    EXPECT_EQ(reading.role, ROLE_SYSTEM_TEXT);
    EXPECT_EQ(reading.value, L"32768");
    EXPECT_EQ(WindowText(Control(READING_IDS[3])), L"32768");
    EXPECT_EQ(name(IDC_CONNECT), L"Connect");

    std::set<std::wstring> names;
    std::vector<std::wstring> headings;
    std::size_t index = 0;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr && index < kClientTemplate.size();
         child = GetWindow(child, GW_HWNDNEXT), ++index) {
        const ControlTemplate& control = kClientTemplate[index];
        if (control.kind == KIND_EDIT) {
            const std::wstring heard = HeardFrom(child).name;
            EXPECT_FALSE(heard.empty()) << "box " << control.id;
            EXPECT_TRUE(names.insert(heard).second) << "two boxes named " << Narrow(heard);
        } else if (control.kind == KIND_LABEL) {
            const std::wstring heard = HeardFrom(child).name;
            if (heard.rfind(L"Column headings: ", 0) == 0)
                headings.push_back(heard);
            EXPECT_EQ(WindowText(child), WidenLatin1(control.text));
        }
    }
    // In the template's order.
    EXPECT_EQ(headings, (std::vector<std::wstring>{L"Column headings: A/D-0 A/D-1 A/D-2 A/D-3 A/D-4 A/D-5 A/D-6 A/D-7",
                                                   L"Column headings: Cmd: pr-1 pr-2 pr-3 #pr:",
                                                   L"Column headings: A/D-8 A/D-9 A/D-A A/D-B A/D-C A/D-D A/D-E A/D-F"}));
    CoUninitialize();
}

// On a screen smaller than the window (a laptop at 200 %) the window is cut
// to the screen's work area and scrolls; nothing moves against anything
// else, and each control the keyboard reaches comes into view.
TEST_F(ClientDialogTest, OnAScreenTooSmallTheWindowFitsAndEveryTabStopScrollsIntoView)
{
    // The tests' screen holds the window: no scroll bars.
    EXPECT_FALSE(dialog.Scroller().Scrolls());
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & (WS_VSCROLL | WS_HSCROLL), 0);
    // Each child's rectangle in the content (the client area scrolled back).
    const auto places = [&] {
        std::vector<std::array<LONG, 4>> rects;
        const POINT scrolled = dialog.Scroller().Position();
        for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
            RECT rect;
            GetWindowRect(child, &rect);
            MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
            rects.push_back({rect.left + scrolled.x, rect.top + scrolled.y, rect.right + scrolled.x,
                             rect.bottom + scrolled.y});
        }
        return rects;
    };
    const auto before = places();
    RECT whole;
    GetClientRect(window, &whole);

    const RECT work = {50, 40, 450, 340};
    ASSERT_TRUE(dialog.Scroller().Fit(window, work));
    RECT frame;
    GetWindowRect(window, &frame);
    EXPECT_GE(frame.left, work.left);
    EXPECT_GE(frame.top, work.top);
    EXPECT_LE(frame.right, work.right);
    EXPECT_LE(frame.bottom, work.bottom);
    for (const int bar : {SB_HORZ, SB_VERT}) {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_ALL;
        ASSERT_TRUE(GetScrollInfo(window, bar, &info));
        // The range is the whole dialog with its status line.
        EXPECT_EQ(info.nMax + 1, bar == SB_HORZ ? whole.right : whole.bottom) << bar;
        EXPECT_LT(static_cast<LONG>(info.nPage), bar == SB_HORZ ? whole.right : whole.bottom) << bar;
    }
    EXPECT_EQ(places(), before);

    // Tab through every stop, as the keyboard does: each one in view.
    RECT view;
    GetClientRect(window, &view);
    SetFocus(Control(kClientTemplate.front().id));
    std::size_t stops = 0;
    for (const ControlTemplate& control : kClientTemplate)
        stops += control.kind != KIND_LABEL;
    bool scrolled = false;
    for (std::size_t i = 0; i < stops; ++i) {
        MSG tab{GetFocus(), WM_KEYDOWN, VK_TAB, 1, 0, {}};
        ASSERT_TRUE(dialog.PreTranslate(tab));
        HWND focus = GetFocus();
        ASSERT_TRUE(IsChild(window, focus));
        RECT rect;
        GetWindowRect(focus, &rect);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
        SCOPED_TRACE(testing::Message() << "tab stop " << i << ", id " << GetDlgCtrlID(focus));
        EXPECT_GE(rect.left, 0);
        EXPECT_GE(rect.top, 0);
        // A pane taller or wider than the view shows its top-left corner.
        if (rect.right - rect.left <= view.right) {
            EXPECT_LE(rect.right, view.right);
        }
        if (rect.bottom - rect.top <= view.bottom) {
            EXPECT_LE(rect.bottom, view.bottom);
        }
        scrolled = scrolled || dialog.Scroller().Position().y > 0;
    }
    EXPECT_TRUE(scrolled);
    EXPECT_EQ(places(), before);

    // The scroll bar and the wheel move the view and stop at the ends.
    SendMessageW(window, WM_VSCROLL, SB_TOP, 0);
    EXPECT_EQ(dialog.Scroller().Position().y, 0);
    SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0);
    EXPECT_GT(dialog.Scroller().Position().y, 0);
    SendMessageW(window, WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ(dialog.Scroller().Position().y, whole.bottom - view.bottom);
    SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0);
    EXPECT_EQ(dialog.Scroller().Position().y, whole.bottom - view.bottom);
    EXPECT_EQ(places(), before);
}

// --- system menu, icons, about box ------------------------------------------

TEST_F(ClientDialogTest, TheSystemMenuEndsWithReconnectAndTheAboutItemAndTheIconIsSet)
{
    HMENU menu = GetSystemMenu(window, FALSE);
    ASSERT_NE(menu, nullptr);
    const int count = GetMenuItemCount(menu);
    ASSERT_GE(count, 2);
    // About in a group of its own at the end.
    EXPECT_NE(GetMenuState(menu, static_cast<UINT>(count - 2), MF_BYPOSITION) & MF_SEPARATOR, 0u);
    EXPECT_EQ(GetMenuItemID(menu, count - 1), IDM_ABOUTBOX);
    wchar_t item[64] = {};
    GetMenuStringW(menu, static_cast<UINT>(count - 1), item, 64, MF_BYPOSITION);
    EXPECT_EQ(std::wstring(item), WidenLatin1(ABOUT_MENU_TEXT));

    // Before it, in a group of its own, "Reconnect automatically": a check
    // item that turns the console's reconnect on and off.
    ASSERT_GE(count, 4);
    EXPECT_EQ(GetMenuItemID(menu, count - 3), IDM_RECONNECT);
    EXPECT_NE(GetMenuState(menu, static_cast<UINT>(count - 4), MF_BYPOSITION) & MF_SEPARATOR, 0u);
    GetMenuStringW(menu, static_cast<UINT>(count - 3), item, 64, MF_BYPOSITION);
    EXPECT_EQ(std::wstring(item), RECONNECT_MENU_TEXT);
    EXPECT_FALSE(session.IsReconnectOn());
    EXPECT_EQ(GetMenuState(menu, IDM_RECONNECT, MF_BYCOMMAND) & MF_CHECKED, 0u);
    for (const bool on : {true, false}) {
        SendMessageW(window, WM_SYSCOMMAND, IDM_RECONNECT, 0);
        EXPECT_EQ(session.IsReconnectOn(), on);
        EXPECT_EQ((GetMenuState(menu, IDM_RECONNECT, MF_BYCOMMAND) & MF_CHECKED) != 0, on);
    }

    ASSERT_NE(dialog.Icon(), nullptr) << "icon 128 is not in the program's resources";
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_BIG, 0)), dialog.Icon());
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_SMALL, 0)), dialog.Icon());
    // Dragging the minimised window shows the same icon.
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(window, WM_QUERYDRAGICON, 0, 0)), dialog.Icon());
}

// What the about box showed, looked at from inside its modal loop.
struct AboutSeen {
    bool open = false;
    std::vector<std::wstring> texts;
    bool hasIcon = false;
    bool okIsDefault = false;
    bool consoleTicked = false;
};
AboutSeen* g_pAboutSeen = nullptr;
CClientDlg* g_pAboutConsole = nullptr;

void CALLBACK LookAtAbout(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND about = FindWindowW(L"#32770", WidenLatin1(ABOUT_CAPTION).c_str());
    if (about == nullptr || g_pAboutSeen == nullptr)
        return;
    AboutSeen& seen = *g_pAboutSeen;
    if (!seen.open) {
        seen.open = true;
        for (HWND child = GetWindow(about, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
            if ((GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON && ClassOf(child) == L"Static")
                seen.hasIcon = SendMessageW(child, STM_GETICON, 0, 0) != 0;
            else
                seen.texts.push_back(WindowText(child));
        }
        seen.okIsDefault = LOWORD(SendMessageW(about, DM_GETDEFID, 0, 0)) == IDOK;
        // Clear is carried out by the console's refresh tick: it must keep
        // ticking while the about box is up.
        g_pAboutConsole->OnClear();
        return;
    }
    CSingleLock dialogLock(&g_csDialog, true);
    if (ConsoleProbe(*g_pAboutConsole).m_strMessages == "1\r\n") {
        seen.consoleTicked = true;
        dialogLock.Unlock();
        KillTimer(nullptr, timer);
        // The operator presses Escape.
        PostMessageW(GetDlgItem(about, IDOK), WM_KEYDOWN, VK_ESCAPE, 1);
    }
}

TEST_F(ClientDialogTest, TheAboutItemShowsTheAboutBoxWhileTheConsoleRuns)
{
    AboutSeen seen;
    g_pAboutSeen = &seen;
    g_pAboutConsole = &console;
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, LookAtAbout);
    PostMessageW(window, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    // The about box's own loop runs inside this pump until Escape ends it.
    PumpFor(window, 200ms);
    const bool closed = PumpUntil(window, [&] { return seen.consoleTicked && !FindWindowW(L"#32770", WidenLatin1(ABOUT_CAPTION).c_str()); }, 5000ms);
    KillTimer(nullptr, timer);
    g_pAboutSeen = nullptr;

    ASSERT_TRUE(seen.open) << "no about box";
    EXPECT_TRUE(closed);
    EXPECT_TRUE(seen.hasIcon);
    EXPECT_TRUE(seen.okIsDefault);
    EXPECT_EQ(seen.texts, (std::vector<std::wstring>{WidenLatin1(ABOUT_VERSION_TEXT), WidenLatin1(ABOUT_NOTICE_TEXT), L"OK"}));
    EXPECT_TRUE(seen.consoleTicked);
    // The console is as it was: up, workers running.
    EXPECT_TRUE(IsWindow(window));
    EXPECT_FALSE(dialog.HasEnded());
    EXPECT_FALSE(console.IsStopRequested());
}

// --- the exchange -----------------------------------------------------------

}  // namespace

namespace exchangetest {

std::wstring WideOfUtf8(const std::string& text)
{
    std::wstring wide(text.size(), L'\0');
    wide.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                                             wide.data(), static_cast<int>(wide.size()))));
    return wide;
}

std::string Utf8OfWide(const std::wstring& wide)
{
    std::string text(wide.size() * 3, '\0');
    text.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                                             text.data(), static_cast<int>(text.size()), nullptr,
                                                             nullptr)));
    return text;
}

// The window's side of the exchange suite (tests/exchange/ExchangeSuite.h):
// the Win32 dialog, made by the dialog manager and driven by the messages
// the operator's keyboard and mouse produce.
struct Win32Window {
    Session session{"velmora-client"};
    CClientDialog dialog{session};
    HWND window = dialog.Create();

    HWND Control(int id) const { return GetDlgItem(window, id); }
    void Tick() { SendMessageW(window, WM_TIMER, REFRESH_TIMER_ID, 0); }
    std::string Shown(int id) const
    {
        std::string bytes;
        for (const wchar_t c : WindowText(Control(id)))
            bytes += c <= 0xFF ? static_cast<char>(c) : '?';
        return bytes;
    }
    std::string PaneShown(int id) const { return Utf8OfWide(CPaneControl::Of(Control(id))->ShownText()); }
    std::int64_t FirstLineInView(int id) const { return CPaneControl::Of(Control(id))->FirstVisibleRow(); }
    void Type(int id, const std::string& text)
    {
        HWND edit = Control(id);
        SetFocus(edit);
        SendMessageW(edit, EM_SETSEL, 0, -1);
        for (const wchar_t c : WideOfUtf8(text))
            SendMessageW(edit, WM_CHAR, c, 1);
    }
    void Click(int id) { SendMessageW(Control(id), BM_CLICK, 0, 0); }
    bool WaitUntil(const std::function<bool()>& done) { return PumpUntil(window, done); }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Win32Window, ExchangeSuite, Win32Window);

}  // namespace exchangetest

namespace {

// What the operator types, and the members it reaches, for the tests below.
class ExchangeTest : public ClientDialogTest {
protected:
    std::string Member(int id)
    {
        CSingleLock dialogLock(&g_csDialog, true);
        return ConsoleProbe::BoxText(console, id).Str();
    }
};

TEST_F(ExchangeTest, ConnectAndHelloAgainstTheSimulator)
{
    const char* com = std::getenv("VELMORA_TEST_COM");
    if (com == nullptr || *com == '\0')
        GTEST_SKIP() << "VELMORA_TEST_COM names no COM port linked to velmora-sim";
    Type(IDC_PORT, WidenLatin1(com));
    Click(IDC_CONNECT);
    EXPECT_EQ(Narrow(Shown(IDC_COMRESP)).rfind("Com port opened", 0), 0u) << Narrow(Shown(IDC_COMRESP));
    Click(IDC_SEND_HELLO);
    // The reader takes the answer; the timer shows it.
    EXPECT_TRUE(PumpUntil(window, [&] {
        return Narrow(Shown(IDC_MESSAGES)).find("(VelmoraSim 1.0)") != std::string::npos;
    }, 5000ms)) << Narrow(Shown(IDC_MESSAGES));
    Click(IDC_DISCONNECT);
    EXPECT_EQ(Narrow(Shown(IDC_MESSAGES)).rfind("Port closed", 0), 0u);
}

// --- the end of the dialog ---------------------------------------------------

struct WayToEnd {
    const char* name;
    int result;
    std::function<void(HWND window)> act;
};

class EndTest : public ExchangeTest, public ::testing::WithParamInterface<int> {};

const std::vector<WayToEnd>& WaysToEnd()
{
    static const std::vector<WayToEnd> ways = {
        {"Exit", IDCANCEL, [](HWND w) { SendMessageW(GetDlgItem(w, IDC_EXIT), BM_CLICK, 0, 0); }},
        {"close box", IDCANCEL, [](HWND w) { PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0); }},
        {"Alt+F4", IDCANCEL, [](HWND w) { PostMessageW(GetDlgItem(w, IDC_CMD), WM_SYSKEYDOWN, VK_F4, 0x20000001); }},
        {"WM_CLOSE", IDCANCEL, [](HWND w) { PostMessageW(w, WM_CLOSE, 0, 0); }},
        {"end of the session", IDCANCEL, [](HWND w) { SendMessageW(w, WM_ENDSESSION, TRUE, 0); }},
    };
    return ways;
}

TEST_P(EndTest, EveryWayToEndStopsTheWorkers)
{
    const WayToEnd& way = WaysToEnd()[static_cast<std::size_t>(GetParam())];
    SCOPED_TRACE(way.name);
    // Typing in an unlisted box: no way to end pulls it.
    Type(IDC_READ5, L"typed");
    way.act(window);
    EXPECT_TRUE(PumpUntil(window, [&] { return dialog.HasEnded(); }));
    EXPECT_EQ(dialog.Result(), way.result);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(console.IsStopRequested());
    ASSERT_NE(ConsoleProbe(console).m_pReaderThread, nullptr);
    EXPECT_TRUE(ConsoleProbe(console).m_pReaderThread->HasEnded());
    EXPECT_TRUE(ConsoleProbe(console).m_pSenderThread->HasEnded());
    EXPECT_EQ(Member(IDC_READ5), "32768");
}

INSTANTIATE_TEST_SUITE_P(Ways, EndTest, ::testing::Range(0, static_cast<int>(WaysToEnd().size())), [](const testing::TestParamInfo<int>& info) {
    std::string name = WaysToEnd()[static_cast<std::size_t>(info.param)].name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

// Enter and Escape reach the dialog manager from every box as OK and
// Cancel; on a console in use they are slips of the finger, and the console
// goes on with its panes, its boxes and its port as they were.
TEST_F(ExchangeTest, EnterAndEscapeInTheBoxesAndPanesLeaveTheConsoleRunning)
{
    const char* com = std::getenv("VELMORA_TEST_COM");
    const bool connect = com != nullptr && *com != '\0';
    if (connect) {
        Type(IDC_PORT, WidenLatin1(com));
        Click(IDC_CONNECT);
        ASSERT_TRUE(session.IsLineOpen()) << Narrow(Shown(IDC_COMRESP));
    }
    Locked([](CClientDlg& c) NO_THREAD_SAFETY_ANALYSIS {
        c.AddMessage("kept\r\n");
        return 0;
    });
    Tick();
    Type(IDC_CMD, L"H");
    const std::wstring messages = Shown(IDC_MESSAGES);
    ASSERT_NE(Narrow(messages).find("kept"), std::string::npos);

    for (const int id : {IDC_CMD, IDC_PORT, IDC_PR1, IDC_MESSAGES, IDC_COMMENTS}) {
        for (const WPARAM key : {WPARAM{VK_RETURN}, WPARAM{VK_ESCAPE}}) {
            SCOPED_TRACE(testing::Message() << "control " << id << (key == VK_RETURN ? ", Enter" : ", Escape"));
            SetFocus(Control(id));
            PostMessageW(Control(id), WM_KEYDOWN, key, 1);
            PostMessageW(Control(id), WM_KEYUP, key, 0xC0000001);
            PumpFor(window, 100ms);
            ASSERT_TRUE(IsWindow(window));
            EXPECT_FALSE(dialog.HasEnded());
            EXPECT_EQ(dialog.Result(), 0);
        }
    }
    EXPECT_FALSE(console.IsStopRequested());
    EXPECT_FALSE(ConsoleProbe(console).m_pReaderThread->HasEnded());
    EXPECT_FALSE(ConsoleProbe(console).m_pSenderThread->HasEnded());
    EXPECT_EQ(Shown(IDC_CMD), L"H");
    // The pane still holds what it showed (newest first: as its tail).
    Tick();
    const std::wstring now = Shown(IDC_MESSAGES);
    ASSERT_GE(now.size(), messages.size());
    EXPECT_EQ(now.substr(now.size() - messages.size()), messages);
    EXPECT_EQ(session.IsLineOpen(), connect);

    // Exit still ends it.
    Click(IDC_EXIT);
    EXPECT_TRUE(PumpUntil(window, [&] { return dialog.HasEnded(); }));
    EXPECT_EQ(dialog.Result(), IDCANCEL);
}

}  // namespace

namespace {

// The program's manifest (in the resources this test is linked with too),
// as the loader took it: awareness of each monitor's DPI. (Which common
// controls Wine's loader picked is not read here: its comctl32 answers 5
// to DllGetVersion either way.) Looked up by name: the headers offer
// the DPI calls only to programs built for Windows 10.
void* AddressOf(HMODULE module, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(module, name));
}

TEST(ProgramManifest, AwareOfEachMonitorsDpi)
{
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    using Context = HANDLE;
    using GetContext = Context(WINAPI*)();
    using AwarenessOf = int(WINAPI*)(Context);
    const auto getContext = reinterpret_cast<GetContext>(AddressOf(user32, "GetThreadDpiAwarenessContext"));
    const auto awarenessOf =
        reinterpret_cast<AwarenessOf>(AddressOf(user32, "GetAwarenessFromDpiAwarenessContext"));
    ASSERT_NE(getContext, nullptr);
    ASSERT_NE(awarenessOf, nullptr);
    EXPECT_EQ(awarenessOf(getContext()), 2);  // DPI_AWARENESS_PER_MONITOR_AWARE
}

}  // namespace
