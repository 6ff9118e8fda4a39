// The Channels and Alarms windows of the console on Windows and its greying
// of stale readings, driven in-process by the messages the operator's
// actions produce, as tool_windows_win32_test drives the other windows: the
// system menu's items and their Ctrl keys, Escape closing each; the
// channels' rows in units from a configuration set on the session; the
// editor's errors naming their key with the configuration in force kept;
// Save and Open; alarms raised by value reports handed to the session's
// alarm watch as the reader hands them, and acknowledged; a silent channel's
// boxes greyed (the colour the dialog answers for them) with its age in
// their tooltip.
#include "support/ConsoleProbe.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialog/ConsoleResources.h"
#include "dialog/ControlIds.h"
#include "platform/Locks.h"
#include "present/AlarmsPresenter.h"
#include "present/ChannelsPresenter.h"
#include "present/NumberText.h"
#include "protocol/ResponseReports.h"
#include "session/AlarmWatch.h"
#include "session/ChannelFreshness.h"
#include "winview/AlarmsWindow.h"
#include "winview/ChannelsWindow.h"
#include "winview/ClientDialog.h"
#include "windows/Win32TestSupport.h"
#include "winview/NativeText.h"
#include "winview/StaleReadings.h"
#include "winview/ToolWindow.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kInstrument = R"({"channels": {
   "3": {"name": "Inlet pressure", "unit": "kPa",
         "scale": {"gain": 0.01, "offset": -5.0},
         "limits": {"HH": 600, "H": 500, "L": 50, "LL": 10, "deadband": 5, "delay": 1, "latch": false},
         "calibrated": "2026-11-02", "due": "2027-05-02"},
   "9": {"name": "Old gauge", "due": "2020-01-01"}},
 "stale_after": 600})";

void Select(HWND list, int row)
{
    LVITEMW select{};
    select.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    select.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&select));
}

// The background a list's custom drawing gives a cell; none: the list's own.
std::optional<COLORREF> CellBackground(HWND list, int row, int column)
{
    NMLVCUSTOMDRAW draw{};
    draw.nmcd.hdr.hwndFrom = list;
    draw.nmcd.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(list));
    draw.nmcd.hdr.code = NM_CUSTOMDRAW;
    draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
    draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(row);
    draw.iSubItem = column;
    draw.clrTextBk = RGB(1, 2, 3);
    SendMessageW(GetParent(list), WM_NOTIFY, draw.nmcd.hdr.idFrom, reinterpret_cast<LPARAM>(&draw));
    if (draw.clrTextBk == CLR_DEFAULT)
        return std::nullopt;
    return draw.clrTextBk;
}

COLORREF ColourOf(AlarmTone tone)
{
    const Rgb rgb = *ToneColour(tone);
    return RGB(rgb.red, rgb.green, rgb.blue);
}

// A folder of this test's own under the temporary folder.
class TestFolder {
public:
    TestFolder()
    {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        m_path = std::filesystem::path(temp) / ("velmora-channels-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~TestFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;
    std::filesystem::path operator/(const char* name) const { return m_path / name; }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

class AlarmWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = dialog.Create();
        ASSERT_NE(window, nullptr) << "CreateDialogIndirectParam failed: " << GetLastError();
    }
    // Open remembers the file for the next start: the prefix's user keeps
    // what it had.
    void TearDown() override { RememberChannelFile(m_remembered); }

    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds patience = 3000ms)
    {
        return ::PumpUntil(window, done, patience);
    }
    void Tick() { SendMessageW(window, WM_TIMER, REFRESH_TIMER_ID, 0); }
    bool Key(HWND to, WPARAM key) { return KeyThroughLoop(dialog, to, key); }
    HWND Item(unsigned command, int id) { return GetDlgItem(dialog.Tool(command)->Window(), id); }

    void Configure(const char* text = kInstrument)
    {
        AlarmConfiguration configuration;
        std::string error;
        ASSERT_TRUE(ParseAlarmConfiguration(text, configuration, error)) << error;
        ASSERT_TRUE(session.SetAlarmConfiguration(configuration, error)) << error;
    }
    // A value report as the reader hands it to the session's followers.
    void Report(int seq, std::vector<ValueGroup> groups)
    {
        ValueReport report;
        report.seqNr = static_cast<std::uint8_t>(seq);
        report.groups = std::move(groups);
        const ValueReportSeen seen{&report, 0};
        ConsoleProbe::AlarmsOf(session).OnValueReport(seen);
        ConsoleProbe::FreshnessOf(session).OnValueReport(seen);
    }
    CChannelsWindow& Channels()
    {
        SendMessageW(window, WM_SYSCOMMAND, IDM_CHANNELS, 0);
        return *static_cast<CChannelsWindow*>(dialog.Tool(IDM_CHANNELS));
    }
    CAlarmsWindow& Alarms()
    {
        SendMessageW(window, WM_SYSCOMMAND, IDM_ALARMS, 0);
        return *static_cast<CAlarmsWindow*>(dialog.Tool(IDM_ALARMS));
    }

    const std::wstring m_remembered = RememberedChannelFile();
    Session session{"velmora-client"};
    CClientDialog dialog{session};
    HWND window = nullptr;
};

// --- the menu, the Ctrl keys, Escape ------------------------------------

TEST_F(AlarmWindowsTest, EachOpensFromItsMenuItemAndItsCtrlKeyAndEscapeClosesIt)
{
    const struct {
        unsigned command;
        const wchar_t* item;
        WPARAM key;
        const wchar_t* caption;
        int focusable;
    } windows[] = {{IDM_CHANNELS, L"&Channels...\tCtrl+L", 'L', L"Channels - VelmoraClient", IDC_CHANNELS_LIST},
                   {IDM_ALARMS, L"&Alarms...\tCtrl+M", 'M', L"Alarms - VelmoraClient", IDC_ALARMS_ACTIVE}};
    HMENU menu = GetSystemMenu(window, FALSE);
    HWND box = GetDlgItem(window, IDC_PORT);
    for (const auto& w : windows) {
        SCOPED_TRACE(testing::Message() << std::hex << w.command);
        wchar_t text[64] = {};
        GetMenuStringW(menu, w.command, text, 64, MF_BYCOMMAND);
        EXPECT_EQ(std::wstring(text), w.item);

        SendMessageW(window, WM_SYSCOMMAND, w.command, 0);
        CToolWindow* tool = dialog.Tool(w.command);
        ASSERT_NE(tool, nullptr);
        EXPECT_TRUE(tool->IsShown());
        EXPECT_EQ(ControlText(tool->Window()), w.caption);
        EXPECT_EQ(GetWindow(tool->Window(), GW_OWNER), window);
        HWND control = Item(w.command, w.focusable);
        ASSERT_NE(control, nullptr);
        SetFocus(control);
        EXPECT_TRUE(Key(control, VK_ESCAPE));
        EXPECT_TRUE(PumpUntil([&] { return !tool->IsShown(); }));
        EXPECT_FALSE(dialog.HasEnded()) << "Escape in a window of its own ended the console";

        // The Ctrl key from the console's port box: the same window again.
        SetFocus(box);
        {
            ControlKeyDown ctrl;
            EXPECT_TRUE(Key(box, w.key));
        }
        EXPECT_TRUE(PumpUntil([&] { return tool->IsShown(); }));
        EXPECT_EQ(dialog.Tool(w.command), tool);
        SetFocus(control);
        EXPECT_TRUE(Key(control, VK_ESCAPE));
        EXPECT_TRUE(PumpUntil([&] { return !tool->IsShown(); }));
    }
}

// --- Channels -------------------------------------------------------------

TEST_F(AlarmWindowsTest, ChannelsShowAConfiguredChannelsReadingInUnitsWithItsLimitsAndDueDate)
{
    Configure();
    {
        ConsoleProbe state(session);
        CSingleLock lock(&g_csDialog, true);
        state.m_strRead[3] = "51234";
        state.m_strStdev[3] = "12.5";
        state.m_strRead[0] = "1000";
    }
    CChannelsWindow& channels = Channels();
    HWND list = Item(IDM_CHANNELS, IDC_CHANNELS_LIST);
    ASSERT_EQ(RowsOf(list), 16);
    EXPECT_EQ(ControlText(list), L"Channels");
    EXPECT_EQ(CellOf(list, 0, CHC_CHANNEL), L"A/D-0");
    EXPECT_EQ(CellOf(list, 11, CHC_CHANNEL), L"A/D-B");
    EXPECT_EQ(CellOf(list, 3, CHC_NAME), L"Inlet pressure");
    EXPECT_EQ(CellOf(list, 3, CHC_VALUE), WidenUtf8(GeneralText(0.01 * 51234 - 5.0, 6)));
    EXPECT_EQ(CellOf(list, 3, CHC_VALUE), L"507.34");
    EXPECT_EQ(CellOf(list, 3, CHC_UNIT), L"kPa");
    EXPECT_EQ(CellOf(list, 3, CHC_DEVIATION), WidenUtf8(GeneralText(0.01 * 12.5, 4)));
    EXPECT_EQ(CellOf(list, 3, CHC_LIMITS), L"HH 600, H 500, L 50, LL 10");
    EXPECT_EQ(CellOf(list, 3, CHC_STATE), L"normal");
    EXPECT_EQ(CellOf(list, 3, CHC_DUE), L"2027-05-02");
    // A channel without an entry: its raw reading, no limits.
    EXPECT_EQ(CellOf(list, 0, CHC_VALUE), L"1000");
    EXPECT_EQ(CellOf(list, 0, CHC_STATE), L"no limits");
    // Every cell is what the presenter says, the state's colour too.
    const AlarmConfiguration configuration = *session.AlarmConfig();
    std::array<std::string, 16> read, stdev;
    session.ReadingTexts(read, stdev);
    const ChannelRow row = PresentChannel(3, configuration.Channel(3), read[3], stdev[3], {}, LocalDateToday());
    EXPECT_EQ(CellOf(list, 3, CHC_LIMITS), WidenUtf8(row.limits));
    EXPECT_EQ(CellBackground(list, 3, CHC_STATE), ColourOf(row.tone));
    EXPECT_EQ(CellBackground(list, 3, CHC_NAME), std::nullopt);
    // An overdue calibration: in words and in the warning's colour.
    EXPECT_EQ(CellOf(list, 9, CHC_DUE), L"2020-01-01, overdue");
    EXPECT_EQ(CellBackground(list, 9, CHC_DUE), ColourOf(AlarmTone::Acknowledged));
    EXPECT_EQ(CellBackground(list, 3, CHC_DUE), std::nullopt);

    // A row selected: the editor edits that channel, its fields as the file has them.
    Select(list, 3);
    EXPECT_EQ(channels.EditedChannel(), 3);
    EXPECT_EQ(ControlText(Item(IDM_CHANNELS, IDC_CHANNELS_EDITOR)), L"Edit A/D-3");
    EXPECT_EQ(ControlText(channels.Field("name")), L"Inlet pressure");
    EXPECT_EQ(ControlText(channels.Field("gain")), L"0.01");
    EXPECT_EQ(ControlText(channels.Field("HH")), L"600");
    EXPECT_EQ(ControlText(channels.Field("due")), L"2027-05-02");
    EXPECT_EQ(ControlText(channels.Field("stale_after")), L"600");
}

TEST_F(AlarmWindowsTest, ABadEditShowsTheKeysErrorAndTheConfigurationInForceStays)
{
    Configure();
    const std::optional<AlarmConfiguration> before = session.AlarmConfig();
    CChannelsWindow& channels = Channels();
    const struct {
        const char* key;
        const wchar_t* text;
        const wchar_t* error;
    } cases[] = {
        {"HH", L"lots", L"channels.3.limits.HH: must be a number"},
        {"H", L"700", L"channels.3.limits: HH (600) must be above H (700)"},
        {"due", L"2026-01-01", L"channels.3.due: is before the calibration (2026-11-02)"},
        {"stale_after", L"-1", L"stale_after: must be a number of seconds above 0, up to 86400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        channels.Edit(3);
        SetWindowTextW(channels.Field(c.key), c.text);
        EXPECT_FALSE(channels.Apply());
        EXPECT_EQ(channels.Message(), std::wstring(L"Not applied: ") + c.error + L". The configuration in force stays.");
        EXPECT_TRUE(channels.MessageIsError());
        EXPECT_EQ(session.AlarmConfig(), before);
    }
    // Enter in a field applies, as the button does.
    channels.Edit(3);
    SetWindowTextW(channels.Field("HH"), L"x");
    SetFocus(channels.Field("HH"));
    Key(channels.Field("HH"), VK_RETURN);
    PumpUntil([] { return false; }, 50ms);
    EXPECT_NE(channels.Message().find(L"channels.3.limits.HH: must be a number"), std::wstring::npos);
    EXPECT_EQ(session.AlarmConfig(), before);

    // A good edit is put in force.
    channels.Edit(3);
    SetWindowTextW(channels.Field("H"), L"450");
    SendMessageW(Item(IDM_CHANNELS, IDC_CHANNELS_LATCH), BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(Item(IDM_CHANNELS, IDC_CHANNELS_APPLY), BM_CLICK, 0, 0);
    EXPECT_FALSE(channels.MessageIsError()) << NarrowUtf8(channels.Message());
    EXPECT_EQ(channels.Message(), L"A/D-3 applied; not saved: Save as... names a file");
    EXPECT_EQ(session.AlarmConfig()->Channel(3).limits[LimitKind::H], 450);
    EXPECT_TRUE(session.AlarmConfig()->Channel(3).limits.latch);
    EXPECT_EQ(CellOf(Item(IDM_CHANNELS, IDC_CHANNELS_LIST), 3, CHC_LIMITS), L"HH 600, H 450, L 50, LL 10");
}

TEST_F(AlarmWindowsTest, SaveWritesAFileThatReadsBackEqualAndABadFileOpensNothing)
{
    TestFolder folder;
    const std::filesystem::path file = folder / "inst.json";
    std::ofstream(file) << kInstrument;
    CChannelsWindow& channels = Channels();
    EXPECT_EQ(ControlText(Item(IDM_CHANNELS, IDC_CHANNELS_FILE)), L"Channel file: none");
    ASSERT_TRUE(channels.Open(file.wstring())) << NarrowUtf8(channels.Message());
    EXPECT_NE(channels.Message().find(L"Warning: channels.9 (Old gauge): calibration was due on 2020-01-01"),
              std::wstring::npos)
        << NarrowUtf8(channels.Message());
    EXPECT_EQ(CellOf(Item(IDM_CHANNELS, IDC_CHANNELS_LIST), 3, CHC_NAME), L"Inlet pressure");

    // An edit with a name beyond ASCII, saved over the file it came from.
    channels.Edit(7);
    SetWindowTextW(channels.Field("name"), L"Durchfluss \u00e9\u00b0\"1\"");
    SetWindowTextW(channels.Field("unit"), L"l/min");
    SetWindowTextW(channels.Field("gain"), L"0.5");
    SetWindowTextW(channels.Field("L"), L"3");
    ASSERT_TRUE(channels.Apply()) << NarrowUtf8(channels.Message());
    EXPECT_EQ(ControlText(Item(IDM_CHANNELS, IDC_CHANNELS_FILE)), L"Channel file: " + file.wstring() + L" (changed, not saved)");
    SendMessageW(Item(IDM_CHANNELS, IDC_CHANNELS_SAVE), BM_CLICK, 0, 0);
    EXPECT_EQ(channels.Message(), L"Saved to " + file.wstring());
    AlarmConfiguration reread;
    std::string error;
    ASSERT_TRUE(LoadAlarmConfiguration(file.string(), reread, error)) << error;
    EXPECT_EQ(reread, *session.AlarmConfig());
    EXPECT_EQ(reread.Channel(7).name, "Durchfluss \xc3\xa9\xc2\xb0\"1\"");
    EXPECT_EQ(CellOf(Item(IDM_CHANNELS, IDC_CHANNELS_LIST), 7, CHC_NAME), L"Durchfluss \u00e9\u00b0\"1\"");

    // Save as: another file, which becomes the one in use.
    const std::filesystem::path other = folder / "other.json";
    ASSERT_TRUE(channels.SaveTo(other.wstring()));
    EXPECT_EQ(channels.File(), other.wstring());
    ASSERT_TRUE(LoadAlarmConfiguration(other.string(), reread, error)) << error;
    EXPECT_EQ(reread, *session.AlarmConfig());

    // A file that does not read: the error, and nothing changes.
    const std::filesystem::path bad = folder / "bad.json";
    std::ofstream(bad) << R"({"channels": {"3": {"limits": {"H": "high"}}}})";
    const std::optional<AlarmConfiguration> before = session.AlarmConfig();
    EXPECT_FALSE(channels.Open(bad.wstring()));
    EXPECT_NE(channels.Message().find(L"channels.3.limits.H: must be a number"), std::wstring::npos)
        << NarrowUtf8(channels.Message());
    EXPECT_EQ(channels.Message().rfind(L"Not opened: ", 0), 0u);
    EXPECT_EQ(session.AlarmConfig(), before);
    EXPECT_EQ(channels.File(), other.wstring());
    // A folder that is not there: the reason, and the file in use stays.
    EXPECT_FALSE(channels.SaveTo((folder / "no such folder" / "inst.json").wstring()));
    EXPECT_EQ(channels.Message().rfind(L"Not saved: ", 0), 0u) << NarrowUtf8(channels.Message());
    EXPECT_EQ(channels.File(), other.wstring());
    // Nothing in force: nothing to save.
    ASSERT_TRUE(session.SetAlarmConfiguration(std::nullopt, error));
    EXPECT_FALSE(channels.Save());
    EXPECT_EQ(channels.Message(), L"Nothing to save: no channel configuration is in force.");

    // Written whole: no temporary file left beside them.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"bad.json", "inst.json", "other.json"}));
}

// The file opened, or saved under a name asked for, is the next start's, as
// the Qt window keeps it; one that no longer reads is not taken.
TEST_F(AlarmWindowsTest, TheFileOpenedOrSavedAsIsTakenAtTheNextStartAndOneThatNoLongerReadsIsNot)
{
    RememberChannelFile(L"");
    EXPECT_TRUE(LoadRememberedChannelFile(session));
    EXPECT_FALSE(session.AlarmConfig());

    TestFolder folder;
    const std::filesystem::path file = folder / "inst.json";
    const std::filesystem::path other = folder / "other.json";
    std::ofstream(file) << kInstrument;
    CChannelsWindow& channels = Channels();
    ASSERT_TRUE(channels.Open(file.wstring())) << NarrowUtf8(channels.Message());
    EXPECT_EQ(RememberedChannelFile(), file.wstring());
    // Saving to a file named in code is not a name asked for; Save as is.
    ASSERT_TRUE(channels.SaveTo(other.wstring()));
    EXPECT_EQ(RememberedChannelFile(), file.wstring());
    ASSERT_TRUE(channels.SaveTo(other.wstring(), true));
    EXPECT_EQ(RememberedChannelFile(), other.wstring());

    // The next start, a console of its own: the file in force and the
    // window's file, its calibration warning said when the window opens.
    const auto nextStart = [](const std::function<void(Session&, CChannelsWindow&)>& check) {
        Session next{"velmora-client"};
        CClientDialog nextDialog{next};
        const bool taken = LoadRememberedChannelFile(next);
        HWND nextWindow = nextDialog.Create();
        ASSERT_NE(nextWindow, nullptr);
        SendMessageW(nextWindow, WM_SYSCOMMAND, IDM_CHANNELS, 0);
        auto* nextChannels = static_cast<CChannelsWindow*>(nextDialog.Tool(IDM_CHANNELS));
        ASSERT_NE(nextChannels, nullptr);
        EXPECT_EQ(taken, next.AlarmConfig().has_value());
        check(next, *nextChannels);
        SetStartChannelFile(L"");
    };
    nextStart([&](Session& next, CChannelsWindow& nextChannels) {
        ASSERT_TRUE(next.AlarmConfig());
        EXPECT_EQ(*next.AlarmConfig(), *session.AlarmConfig());
        EXPECT_EQ(nextChannels.File(), other.wstring());
        EXPECT_NE(nextChannels.Message().find(L"Warning: channels.9 (Old gauge): calibration was due on 2020-01-01"),
                  std::wstring::npos)
            << NarrowUtf8(nextChannels.Message());
        EXPECT_FALSE(nextChannels.MessageIsError());
    });

    std::ofstream(other, std::ios::trunc) << R"({"channels": {"3": {"limits": {"H": "high"}}}})";
    nextStart([&](Session& next, CChannelsWindow& nextChannels) {
        EXPECT_FALSE(next.AlarmConfig());
        EXPECT_EQ(nextChannels.File(), L"");
        EXPECT_TRUE(nextChannels.MessageIsError());
        EXPECT_EQ(nextChannels.Message().rfind(L"The channel file last used did not read: " + other.wstring(), 0), 0u)
            << NarrowUtf8(nextChannels.Message());
        EXPECT_NE(nextChannels.Message().find(L"channels.3.limits.H: must be a number"), std::wstring::npos);
    });
    // Still remembered: mended, it is taken again.
    EXPECT_EQ(RememberedChannelFile(), other.wstring());
}

// --- Alarms ---------------------------------------------------------------

TEST_F(AlarmWindowsTest, AlarmsListsWhatTheReportsRaiseAndAcknowledgeChangesTheirState)
{
    Configure();
    // Made with the console: the history is collected before it is opened.
    ASSERT_NE(dialog.Tool(IDM_ALARMS), nullptr);
    EXPECT_EQ(dialog.Tool(IDM_ALARMS)->Window(), nullptr);
    // 62000 raw: 615 kPa, above HH and H.
    Report(17, {{3, 62000, 0}});
    Tick();
    CAlarmsWindow& alarms = Alarms();
    HWND active = Item(IDM_ALARMS, IDC_ALARMS_ACTIVE);
    HWND history = Item(IDM_ALARMS, IDC_ALARMS_HISTORY);
    EXPECT_EQ(ControlText(active), L"Active alarms");
    EXPECT_EQ(ControlText(Item(IDM_ALARMS, IDC_ALARMS_SUMMARY)), L"2 alarms: A/D-3 HH, A/D-3 H");
    ASSERT_EQ(RowsOf(active), 2);
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(CellOf(active, row, AAC_SINCE).empty());
        EXPECT_EQ(CellOf(active, row, AAC_CHANNEL), L"A/D-3");
        EXPECT_EQ(CellOf(active, row, AAC_NAME), L"Inlet pressure");
        EXPECT_EQ(CellOf(active, row, AAC_VALUE), L"615 kPa");
        EXPECT_EQ(CellOf(active, row, AAC_STATE), L"active");
        EXPECT_EQ(CellBackground(active, row, AAC_STATE), ColourOf(AlarmTone::Active));
    }
    // The status line names them too, after the line's verdict.
    const std::wstring status = ControlText(dialog.StatusLine());
    EXPECT_EQ(status.substr(status.rfind(L"   |   ") + 7), L"2 alarms: A/D-3 HH, A/D-3 H") << NarrowUtf8(status);
    EXPECT_EQ(CellOf(active, 0, AAC_KIND), L"HH");
    EXPECT_EQ(CellOf(active, 1, AAC_KIND), L"H");
    ASSERT_EQ(RowsOf(history), 2);
    EXPECT_EQ(CellOf(history, 0, 4), L"came");
    EXPECT_EQ(CellOf(history, 0, 6), L"17");

    // Enter in the history acknowledges nothing; on the selected row of the
    // active list, that one alone.
    Select(active, 1);
    SetFocus(history);
    Key(history, VK_RETURN);
    PumpUntil([] { return false; }, 50ms);
    EXPECT_EQ(CellOf(active, 1, AAC_STATE), L"active");
    SetFocus(active);
    Key(active, VK_RETURN);
    PumpUntil([] { return false; }, 50ms);
    EXPECT_EQ(CellOf(active, 0, AAC_STATE), L"active");
    EXPECT_EQ(CellOf(active, 1, AAC_STATE), L"acknowledged");
    EXPECT_EQ(CellBackground(active, 1, AAC_STATE), ColourOf(AlarmTone::Acknowledged));
    EXPECT_EQ(static_cast<int>(SendMessageW(active, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)), 1);
    // Acknowledge all: the rest.
    SendMessageW(Item(IDM_ALARMS, IDC_ALARMS_ACKNOWLEDGE_ALL), BM_CLICK, 0, 0);
    EXPECT_EQ(CellOf(active, 0, AAC_STATE), L"acknowledged");

    // Back below H less the deadband: they clear, the history says so.
    Report(18, {{3, 40000, 0}});
    Tick();
    EXPECT_EQ(RowsOf(active), 0);
    EXPECT_FALSE(IsWindowEnabled(Item(IDM_ALARMS, IDC_ALARMS_ACKNOWLEDGE)));
    EXPECT_EQ(ControlText(Item(IDM_ALARMS, IDC_ALARMS_SUMMARY)), L"No alarms.");
    EXPECT_EQ(ControlText(dialog.StatusLine()).find(L"alarm"), std::wstring::npos);
    ASSERT_EQ(RowsOf(history), 4);
    EXPECT_EQ(CellOf(history, 3, 4), L"cleared");
    EXPECT_EQ(CellOf(history, 3, 6), L"18");
    EXPECT_EQ(alarms.History().Events().size(), 4u);

    // A configuration put in force from the Channels window: the session
    // counts afresh, and its first transitions are listed as new.
    CChannelsWindow& channels = Channels();
    channels.Edit(3);
    SetWindowTextW(channels.Field("H"), L"450");
    ASSERT_TRUE(channels.Apply()) << NarrowUtf8(channels.Message());
    Report(19, {{3, 50000, 0}});  // 495 kPa: above the new H
    Tick();
    ASSERT_EQ(RowsOf(history), 5);
    EXPECT_EQ(CellOf(history, 4, 3), L"H");
    EXPECT_EQ(CellOf(history, 4, 6), L"19");
    SendMessageW(window, WM_SYSCOMMAND, IDM_ALARMS, 0);
    EXPECT_EQ(RowsOf(active), 1);
}

TEST_F(AlarmWindowsTest, WithoutAConfigurationTheAlarmsWindowSaysAlarmsAreOff)
{
    Alarms();
    EXPECT_EQ(ControlText(Item(IDM_ALARMS, IDC_ALARMS_SUMMARY)),
              L"Alarms off: no channel configuration is in force (Channels... opens one).");
    EXPECT_EQ(RowsOf(Item(IDM_ALARMS, IDC_ALARMS_ACTIVE)), 0);
}

// --- stale readings -------------------------------------------------------

TEST_F(AlarmWindowsTest, ASilentChannelsBoxesAreGreyWithTheirAgeOnHoverAndKeepTheirTexts)
{
    HWND reading = GetDlgItem(window, IDC_READ11);
    HWND deviation = GetDlgItem(window, IDC_STDEV11);
    HWND never = GetDlgItem(window, IDC_READ0);
    const std::wstring readingText = ControlText(reading);
    const std::wstring deviationText = ControlText(deviation);
    CStaleReadings& stale = dialog.StaleReadings();
    const auto colourOf = [&](HWND box, UINT message, COLORREF& text) {
        HDC dc = CreateCompatibleDC(nullptr);
        SetTextColor(dc, RGB(1, 2, 3));
        const auto brush = static_cast<INT_PTR>(SendMessageW(window, message, reinterpret_cast<WPARAM>(dc),
                                                             reinterpret_cast<LPARAM>(box)));
        text = GetTextColor(dc);
        DeleteDC(dc);
        return brush;
    };

    // Channel B reported, and the look is worked out 12 s after.
    Report(5, {{11, 1234, 0}});
    const auto ages = ConsoleProbe::FreshnessOf(session).Ages(ChannelFreshness::Clock::now() + 12s);
    stale.Show(ages);
    EXPECT_TRUE(stale.IsStale(11));
    EXPECT_FALSE(stale.IsStale(0)) << "a box that never had a report shows no stale news";
    for (HWND box : {reading, deviation}) {
        COLORREF text = 0;
        EXPECT_EQ(colourOf(box, WM_CTLCOLOREDIT, text), reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW)));
        EXPECT_EQ(text, GetSysColor(COLOR_GRAYTEXT));
        EXPECT_EQ(colourOf(box, WM_CTLCOLORSTATIC, text), reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE)));
        EXPECT_EQ(text, GetSysColor(COLOR_GRAYTEXT));
        EXPECT_EQ(stale.HintOf(box), L"A/D-B: no report for 12 s");
    }
    // Another box: the dialog manager's colours, the window's text colour.
    COLORREF text = 0;
    EXPECT_EQ(colourOf(never, WM_CTLCOLOREDIT, text), reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW)));
    EXPECT_EQ(text, GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_EQ(stale.HintOf(never), L"");
    EXPECT_EQ(ControlText(reading), readingText);
    EXPECT_EQ(ControlText(deviation), deviationText);
    // The hint shows on hover: a tool of the tooltip that watches the box itself.
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = window;
    tool.uId = reinterpret_cast<UINT_PTR>(reading);
    ASSERT_TRUE(SendMessageW(stale.Tooltip(), TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool)));
    EXPECT_NE(tool.uFlags & TTF_SUBCLASS, 0u);

    // The tick looks at the session's ages as they are: reported just now.
    Tick();
    EXPECT_FALSE(stale.IsStale(11));
    colourOf(reading, WM_CTLCOLOREDIT, text);
    EXPECT_EQ(text, GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_EQ(stale.HintOf(reading), L"");
    EXPECT_EQ(ControlText(reading), readingText);
}

}  // namespace
