// The console's windows of their own on Windows (Line health, Record...,
// Ports...), its status line and its answer to WM_DEVICECHANGE, driven
// in-process by the messages the operator's actions produce, as
// client_dialog_win32_test drives the console: the system menu's items and
// their shortcuts (through the same PreTranslate the program's loop calls),
// Escape closing each window, each window drawing what its presenter says,
// and the Win32 port survey and doctor. With VELMORA_TEST_COM set
// (scripts/test-windows.sh links it to velmora-sim) the survey must list
// that port, and the doctor must find it held while the test holds it.
#include "support/ConsoleProbe.h"

#include <windows.h>
#include <commctrl.h>
#include <dbt.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialog/ConsoleResources.h"
#include "dialog/ControlIds.h"
#include "present/HealthPresenter.h"
#include "present/WindowsPortsPresenter.h"
#include "serial/DeviceWatch.h"
#include "serial/WindowsPorts.h"
#include "winview/ClientDialog.h"
#include "windows/Win32TestSupport.h"
#include "winview/LineHealthWindow.h"
#include "winview/PortsWindow.h"
#include "winview/RecordWindow.h"
#include "winview/ToolWindow.h"

namespace {

using namespace std::chrono_literals;

int TestPort()
{
    const char* port = std::getenv("VELMORA_TEST_COM");
    return port != nullptr ? std::atoi(port) : 0;
}

class ToolWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = dialog.Create();
        ASSERT_NE(window, nullptr) << "CreateDialogIndirectParam failed: " << GetLastError();
    }

    // The program's message loop: the console's PreTranslate first.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds patience = 3000ms)
    {
        return ::PumpUntil(window, done, patience);
    }
    void Tick() { SendMessageW(window, WM_TIMER, REFRESH_TIMER_ID, 0); }
    // A key as the keyboard delivers it to `to`, through the loop.
    bool Key(HWND to, WPARAM key) { return KeyThroughLoop(dialog, to, key); }
    HWND Item(unsigned command, int id) { return GetDlgItem(dialog.Tool(command)->Window(), id); }

    Session session{"velmora-client"};
    CClientDialog dialog{session};
    HWND window = nullptr;
};

// --- the system menu and the shortcuts -----------------------------------

TEST_F(ToolWindowsTest, TheSystemMenuOffersEachWindowBeforeReconnectAndAbout)
{
    HMENU menu = GetSystemMenu(window, FALSE);
    ASSERT_NE(menu, nullptr);
    const int count = GetMenuItemCount(menu);
    // ..., separator, Line health, Trends, Record, Ports, Channels, Alarms,
    // (Publish to broker), separator, Reconnect, separator, About.
    const struct {
        unsigned command;
        const wchar_t* text;
    } items[] = {{IDM_LINE_HEALTH, L"&Line health...\tCtrl+H"}, {IDM_TRENDS, L"&Trends...\tCtrl+T"},
                 {IDM_RECORD, L"Rec&ord..."}, {IDM_PORTS, L"&Ports...\tCtrl+P"},
                 {IDM_CHANNELS, L"&Channels...\tCtrl+L"}, {IDM_ALARMS, L"&Alarms...\tCtrl+M"},
#ifdef VELMORA_HAVE_PUBLISH
                 {IDM_PUBLISH, L"Pu&blish to broker...\tCtrl+B"},
#endif
    };
    const int tools = static_cast<int>(std::size(items));
    const int first = count - 4 - tools;
    EXPECT_NE(GetMenuState(menu, static_cast<UINT>(first - 1), MF_BYPOSITION) & MF_SEPARATOR, 0u);
    for (int i = 0; i < tools; ++i) {
        EXPECT_EQ(GetMenuItemID(menu, first + i), items[i].command);
        wchar_t text[64] = {};
        GetMenuStringW(menu, static_cast<UINT>(first + i), text, 64, MF_BYPOSITION);
        EXPECT_EQ(std::wstring(text), items[i].text);
    }
    EXPECT_NE(GetMenuState(menu, static_cast<UINT>(count - 4), MF_BYPOSITION) & MF_SEPARATOR, 0u);
    EXPECT_EQ(GetMenuItemID(menu, count - 3), IDM_RECONNECT);
    EXPECT_EQ(GetMenuItemID(menu, count - 1), IDM_ABOUTBOX);
}

TEST_F(ToolWindowsTest, EachItemOpensItsWindowAndEscapeClosesIt)
{
    const struct {
        unsigned command;
        const wchar_t* caption;
        int focusable;  // a control of it that takes keys
    } windows[] = {{IDM_LINE_HEALTH, L"Line health - VelmoraClient", IDC_HEALTH_COUNTERS},
                   {IDM_RECORD, L"Record - VelmoraClient", IDC_RECORD_FOLDER},
                   {IDM_PORTS, L"Ports - VelmoraClient", IDC_PORTS_LIST}};
    for (const auto& w : windows) {
        SCOPED_TRACE(testing::Message() << std::hex << w.command);
        EXPECT_EQ(dialog.Tool(w.command), nullptr);
        SendMessageW(window, WM_SYSCOMMAND, w.command, 0);
        CToolWindow* tool = dialog.Tool(w.command);
        ASSERT_NE(tool, nullptr);
        EXPECT_TRUE(tool->IsShown());
        EXPECT_EQ(WindowText(tool->Window()), w.caption);
        // Its own window, owned by the console: in front of it, gone with it.
        EXPECT_EQ(GetWindow(tool->Window(), GW_OWNER), window);

        HWND control = Item(w.command, w.focusable);
        ASSERT_NE(control, nullptr);
        SetFocus(control);
        EXPECT_TRUE(Key(control, VK_ESCAPE));
        EXPECT_TRUE(PumpUntil([&] { return !tool->IsShown(); }));
        EXPECT_FALSE(dialog.HasEnded()) << "Escape in a window of its own ended the console";

        // Opened again: the same window, as it was left.
        const HWND made = tool->Window();
        SendMessageW(window, WM_SYSCOMMAND, w.command, 0);
        EXPECT_EQ(dialog.Tool(w.command)->Window(), made);
        EXPECT_TRUE(tool->IsShown());
        SendMessageW(made, WM_CLOSE, 0, 0);
        EXPECT_FALSE(tool->IsShown());
    }
}

TEST_F(ToolWindowsTest, CtrlHAndCtrlPOpenTheirWindowsFromTheConsoleAndFromEachOther)
{
    HWND box = GetDlgItem(window, IDC_PORT);
    ASSERT_NE(box, nullptr);
    SetFocus(box);
    {
        ControlKeyDown control;
        EXPECT_TRUE(Key(box, 'H'));
    }
    ASSERT_TRUE(PumpUntil([&] { return dialog.Tool(IDM_LINE_HEALTH) != nullptr && dialog.Tool(IDM_LINE_HEALTH)->IsShown(); }));
    // The port box kept its text: the key went to the shortcut alone.
    const std::wstring port = WindowText(box);

    HWND counters = Item(IDM_LINE_HEALTH, IDC_HEALTH_COUNTERS);
    SetFocus(counters);
    {
        ControlKeyDown control;
        EXPECT_TRUE(Key(counters, 'P'));
    }
    EXPECT_TRUE(PumpUntil([&] { return dialog.Tool(IDM_PORTS) != nullptr && dialog.Tool(IDM_PORTS)->IsShown(); }));
    EXPECT_EQ(WindowText(box), port);

    // Without Ctrl the letters are the boxes' own.
    dialog.Tool(IDM_LINE_HEALTH)->Hide();
    SetFocus(box);
    Key(box, 'H');
    PumpUntil([] { return false; }, 200ms);
    EXPECT_FALSE(dialog.Tool(IDM_LINE_HEALTH)->IsShown());
}

// The program's own way: DoModal's loop, driven from a timer of the thread
// while it runs, takes Ctrl+H, and the close box ends it.
TEST(ModalLoop, DoModalsLoopRunsTheShortcutsAndEndsWhenClosed)
{
    static CClientDialog* running = nullptr;
    static int step = 0;
    static bool healthShown = false;
    Session session{"velmora-client"};
    CClientDialog dialog{session};
    running = &dialog;
    step = 0;
    healthShown = false;
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR, DWORD) {
        HWND console = running->Window();
        if (console == nullptr)
            return;
        ++step;
        if (step == 1) {
            HWND box = GetDlgItem(console, IDC_PORT);
            SetFocus(box);
            BYTE keys[256];
            GetKeyboardState(keys);
            keys[VK_CONTROL] = 0x80;
            SetKeyboardState(keys);
            PostMessageW(box, WM_KEYDOWN, 'H', 1);
        } else if (step == 3) {
            BYTE keys[256];
            GetKeyboardState(keys);
            keys[VK_CONTROL] = 0;
            SetKeyboardState(keys);
            healthShown = running->Tool(IDM_LINE_HEALTH) != nullptr && running->Tool(IDM_LINE_HEALTH)->IsShown();
            PostMessageW(console, WM_CLOSE, 0, 0);
        } else if (step > 50) {
            DestroyWindow(console);  // a loop that never ends would hang the run
        }
    });
    ASSERT_NE(timer, 0u);
    const auto begun = std::chrono::steady_clock::now();
    const INT_PTR result = dialog.DoModal();
    KillTimer(nullptr, timer);
    running = nullptr;
    EXPECT_TRUE(healthShown) << "Ctrl+H in DoModal's loop did not open Line health";
    EXPECT_TRUE(dialog.HasEnded());
    EXPECT_EQ(dialog.Window(), nullptr);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(result, dialog.Result());
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 4000ms);
}

// --- what each window shows --------------------------------------------

TEST_F(ToolWindowsTest, LineHealthShowsThePresentersVerdictCountersAndDriverRows)
{
    SendMessageW(window, WM_SYSCOMMAND, IDM_LINE_HEALTH, 0);
    Tick();
    const LineHealth::Clock::time_point now = LineHealth::Clock::now();
    const HealthView health = PresentHealth(session.HealthCounters().Take(now), session.KernelCounters(), now);

    EXPECT_EQ(WindowText(Item(IDM_LINE_HEALTH, IDC_HEALTH_VERDICT)), L"clean");
    EXPECT_EQ(WindowText(Item(IDM_LINE_HEALTH, IDC_HEALTH_VERDICT)), Widen(health.verdict));
    EXPECT_EQ(WindowText(Item(IDM_LINE_HEALTH, IDC_HEALTH_REASON)), Widen(health.reason));
    HWND counters = Item(IDM_LINE_HEALTH, IDC_HEALTH_COUNTERS);
    ASSERT_EQ(RowsOf(counters), static_cast<int>(health.counters.size()));
    const std::vector<std::string> names = HealthCounterNames();
    for (int row = 0; row < RowsOf(counters); ++row) {
        const HealthCounterRow& counter = health.counters[static_cast<std::size_t>(row)];
        EXPECT_EQ(CellOf(counters, row, 0), Widen(names[static_cast<std::size_t>(row)]));
        EXPECT_EQ(CellOf(counters, row, 1), Widen(counter.connection)) << row;
        EXPECT_EQ(CellOf(counters, row, 2), Widen(counter.total)) << row;
        EXPECT_EQ(CellOf(counters, row, 3), Widen(counter.lastMinute)) << row;
    }
    HWND driver = Item(IDM_LINE_HEALTH, IDC_HEALTH_DRIVER);
    ASSERT_EQ(RowsOf(driver), static_cast<int>(health.driver.size()));
    for (int row = 0; row < RowsOf(driver); ++row)
        EXPECT_EQ(CellOf(driver, row, 1), Widen(health.driver[static_cast<std::size_t>(row)].value));
    // Accessible names: the lists' and the bars' texts.
    EXPECT_EQ(WindowText(counters), L"Line counters");
    EXPECT_EQ(WindowText(driver), L"Driver counters");
    EXPECT_EQ(WindowText(Item(IDM_LINE_HEALTH, IDC_HEALTH_HISTORY)), Widen(HEALTH_HISTORY_CAPTION));
}

TEST_F(ToolWindowsTest, TheStatusLineSaysWhatTheStatusPartsSay)
{
    const auto expected = [&] {
        std::wstring text;
        for (const std::string& part : StatusParts(session.Status())) {
            if (!text.empty())
                text += L"   |   ";
            text += Widen(part);
        }
        return text;
    };
    EXPECT_EQ(WindowText(dialog.StatusLine()), expected());
    EXPECT_NE(WindowText(dialog.StatusLine()).find(L"not connected"), std::wstring::npos);

    // A Connect that fails says why, on the next tick.
    session.SetPortBox(TestPort() == 13 ? 14 : 13);
    SendMessageW(GetDlgItem(window, IDC_CONNECT), BM_CLICK, 0, 0);
    Tick();
    EXPECT_EQ(WindowText(dialog.StatusLine()), expected());
    EXPECT_NE(WindowText(dialog.StatusLine()).find(L"not connected: Error creating file for port."), std::wstring::npos)
        << std::string(TextOf(dialog.StatusLine()));
}

TEST_F(ToolWindowsTest, RecordStartsAndStopsARecordingIntoTheFolderTyped)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::filesystem::path folder = std::filesystem::path(temp) / ("velmora-record-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::remove_all(folder);

    SendMessageW(window, WM_SYSCOMMAND, IDM_RECORD, 0);
    HWND start = Item(IDM_RECORD, IDC_RECORD_START);
    HWND state = Item(IDM_RECORD, IDC_RECORD_STATE);
    EXPECT_EQ(WindowText(start), RECORD_START_TEXT);
    EXPECT_EQ(WindowText(state), L"Not recording.");

    // No folder yet: asked for, nothing started.
    SendMessageW(start, BM_CLICK, 0, 0);
    EXPECT_FALSE(session.Recording().recording);
    EXPECT_EQ(WindowText(state), L"Type the folder to record into, or Browse for it.");

    SetWindowTextW(Item(IDM_RECORD, IDC_RECORD_FOLDER), folder.wstring().c_str());
    SendMessageW(start, BM_CLICK, 0, 0);
    ASSERT_TRUE(session.Recording().recording) << std::string(TextOf(state));
    EXPECT_EQ(WindowText(start), RECORD_STOP_TEXT);
    EXPECT_EQ(WindowText(state), L"Recording to " + Widen(session.Recording().directory));
    Tick();
    HMENU menu = GetSystemMenu(window, FALSE);
    EXPECT_NE(GetMenuState(menu, IDM_RECORD, MF_BYCOMMAND) & MF_CHECKED, 0u);

    SendMessageW(start, BM_CLICK, 0, 0);
    EXPECT_FALSE(session.Recording().recording);
    EXPECT_EQ(WindowText(state), L"Stopped.");
    EXPECT_EQ(WindowText(start), RECORD_START_TEXT);
    Tick();
    EXPECT_EQ(GetMenuState(menu, IDM_RECORD, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_TRUE(std::filesystem::exists(session.Recording().metadataPath));
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

TEST_F(ToolWindowsTest, PortsListsTheSurveyAndChecksThePortBoxsNumber)
{
    SendMessageW(window, WM_SYSCOMMAND, IDM_PORTS, 0);
    auto* ports = static_cast<CPortsWindow*>(dialog.Tool(IDM_PORTS));
    HWND list = Item(IDM_PORTS, IDC_PORTS_LIST);
    const std::vector<WindowsPort>& listed = ports->Listed();
    if (listed.empty()) {
        ASSERT_EQ(RowsOf(list), 1);
        EXPECT_EQ(CellOf(list, 0, WPORTS_NAME), Widen(WINDOWS_PORTS_NONE_TEXT));
    } else {
        ASSERT_EQ(RowsOf(list), static_cast<int>(listed.size()));
        for (int row = 0; row < RowsOf(list); ++row) {
            const auto cells = WindowsPortsCells(listed[static_cast<std::size_t>(row)]);
            for (int column = 0; column < WPORTS_COLUMNS; ++column)
                EXPECT_EQ(CellOf(list, row, column), Widen(cells[static_cast<std::size_t>(column)]));
        }
    }
    EXPECT_EQ(WindowText(list), L"COM ports");

    // Nothing selected: Check runs the doctor on the port box's number.
    const int missing = TestPort() == 13 ? 14 : 13;
    session.SetPortBox(missing);
    SendMessageW(Item(IDM_PORTS, IDC_PORTS_CHECK), BM_CLICK, 0, 0);
    const std::wstring doctor = WindowText(Item(IDM_PORTS, IDC_PORTS_DOCTOR));
    EXPECT_EQ(doctor.rfind(L"COM" + std::to_wstring(missing) + L" (\\\\.\\COM", 0), 0u) << std::string(TextOf(Item(IDM_PORTS, IDC_PORTS_DOCTOR)));
    EXPECT_NE(doctor.find(L"does not exist"), std::wstring::npos);
    EXPECT_NE(doctor.find(L"\r\n  fix: "), std::wstring::npos);

    // A row selected: Use this port puts its number in the port box.
    if (!listed.empty()) {
        const int row = static_cast<int>(listed.size()) - 1;
        LVITEMW select{};
        select.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        select.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&select));
        SendMessageW(Item(IDM_PORTS, IDC_PORTS_USE), BM_CLICK, 0, 0);
        EXPECT_EQ(session.PortBoxNumber(), listed[static_cast<std::size_t>(row)].number);
    }

    // A device announced: the list is read again (and stays the survey's).
    DEV_BROADCAST_HDR arrival{sizeof arrival, DBT_DEVTYP_DEVICEINTERFACE, 0};
    SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&arrival));
    EXPECT_EQ(RowsOf(list), std::max<int>(1, static_cast<int>(ports->Listed().size())));
}

// --- the survey and the doctor under Wine ------------------------------

TEST(WindowsPortSurvey, ListsTheTestPortOpeningNothingAndEachPortOnce)
{
    const std::vector<WindowsPort> ports = SurveyWindowsPorts();
    int previous = 0;
    for (const WindowsPort& port : ports) {
        EXPECT_GT(port.number, previous) << "by number, each once";
        previous = port.number;
        EXPECT_EQ(port.name, "COM" + std::to_string(port.number));
    }
    const int test = TestPort();
    if (test == 0)
        GTEST_SKIP() << "VELMORA_TEST_COM not set";
    bool found = false;
    for (const WindowsPort& port : ports)
        found = found || port.number == test;
    EXPECT_TRUE(found) << "COM" << test << " (Wine's dosdevices link) not listed";

    // Listed without opening: the port still opens exclusively right after.
    const std::string path = "\\\\.\\COM" + std::to_string(test);
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(handle, INVALID_HANDLE_VALUE) << GetLastError();
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
}

TEST(WindowsPortDoctor, NoSuchPortAndAPortThatOpensWithItsSettingsPutBack)
{
    const int test = TestPort();
    const int missing = test == 13 ? 14 : 13;
    std::vector<DoctorFinding> findings = DiagnoseWindowsPort(missing);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].problem, "COM" + std::to_string(missing) + " does not exist: Windows has no port of that number now.");

    findings = DiagnoseWindowsPort(0);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].problem, "COM0 is not a COM number Windows has.");

    if (test == 0)
        GTEST_SKIP() << "VELMORA_TEST_COM not set";
    // The port at 9600 baud: the doctor tries 57600 8N1 and puts 9600 back.
    // (A port held by another open is the words' table's: Wine lets a
    // second open of a serial device through, where Windows refuses it.)
    const std::string path = "\\\\.\\COM" + std::to_string(test);
    const auto baud = [&](DWORD set) {
        const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return DWORD{0};
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        GetCommState(handle, &dcb);
        if (set != 0) {
            dcb.BaudRate = set;
            SetCommState(handle, &dcb);
            GetCommState(handle, &dcb);
        }
        CloseHandle(handle);
        return dcb.BaudRate;
    };
    ASSERT_EQ(baud(CBR_9600), DWORD{CBR_9600});
    findings = DiagnoseWindowsPort(test);
    EXPECT_TRUE(findings.empty()) << findings.front().problem;
    EXPECT_EQ(baud(0), DWORD{CBR_9600});
    baud(CBR_57600);
}

// --- WM_DEVICECHANGE and the reconnect's wait ---------------------------

TEST_F(ToolWindowsTest, APortArrivingWakesTheReconnectsWaitAtOnce)
{
    DeviceWatcher& watch = ConsoleProbe::ReturnWatchOf(session);
    EXPECT_FALSE(watch.Wait(0ms));

    // Another kind of device arriving, or a port leaving: no wake.
    DEV_BROADCAST_HDR volume{sizeof volume, DBT_DEVTYP_VOLUME, 0};
    SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&volume));
    EXPECT_FALSE(watch.Wait(0ms));
    DEV_BROADCAST_PORT_W port{};
    port.dbcp_size = sizeof port;
    port.dbcp_devicetype = DBT_DEVTYP_PORT;
    wcscpy(port.dbcp_name, L"COM1");
    SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&port));
    EXPECT_FALSE(watch.Wait(0ms));

    // A port arriving, as Windows announces it (the port's broadcast, or
    // the COM port interface the window registered for).
    SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&port));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(watch.Wait(2000ms));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 100ms);
    DEV_BROADCAST_HDR interface{sizeof interface, DBT_DEVTYP_DEVICEINTERFACE, 0};
    SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&interface));
    EXPECT_TRUE(watch.Wait(0ms));
    // The wake is one look: consumed.
    EXPECT_FALSE(watch.Wait(0ms));
}

// Against velmora-sim ended and started again behind the same COM link
// (scripts/test-windows.sh, which names a folder for the two steps in
// VELMORA_TEST_RESTART): Wine announces no device, so this is the timed
// wait, the fallback a Windows PC needs only when no notification comes.
TEST_F(ToolWindowsTest, ReopensALostPortWithinASecondOfItsReturn)
{
    const char* steps = std::getenv("VELMORA_TEST_RESTART");
    const int test = TestPort();
    if (steps == nullptr || test == 0)
        GTEST_SKIP() << "VELMORA_TEST_RESTART and VELMORA_TEST_COM not set";
    const auto tell = [&](const char* step) {
        const std::string path = std::string(steps) + "\\" + step;
        const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
        CloseHandle(file);
    };
    const auto state = [&] { return session.Connection().state; };

    SendMessageW(window, WM_SYSCOMMAND, IDM_RECONNECT, 0);
    ASSERT_TRUE(session.IsReconnectOn());
    session.SetPortBox(test);
    SendMessageW(GetDlgItem(window, IDC_CONNECT), BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return state() == ConnectionState::Connected; }, 5000ms));
    tell("connected");
    ASSERT_TRUE(PumpUntil([&] { return state() == ConnectionState::WaitingForReturn; }, 20000ms));
    Tick();
    EXPECT_NE(WindowText(dialog.StatusLine()).find(L"waiting for COM" + std::to_wstring(test) + L" to return"),
              std::wstring::npos);
    tell("waiting");

    std::optional<std::chrono::steady_clock::time_point> back;
    ASSERT_TRUE(PumpUntil([&] {
        if (!back && PortDevicePresent(static_cast<std::int16_t>(test)))
            back = std::chrono::steady_clock::now();
        return state() == ConnectionState::Connected;
    }, 20000ms));
    ASSERT_TRUE(back.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - *back, 1000ms);
    Tick();
    EXPECT_NE(WindowText(dialog.StatusLine()).find(L"COM" + std::to_wstring(test) + L" connected"), std::wstring::npos);
}

}  // namespace
