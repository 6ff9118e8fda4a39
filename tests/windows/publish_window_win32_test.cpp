// "Publish to broker..." of the console on Windows, driven in-process by the
// messages the operator's actions produce, as tool_windows_win32_test drives
// the other windows: its item and Ctrl+B open it, Escape closes it; a bad
// URL, mqtts:// and a credentials file that does not read are refused in the
// window with their reasons and nothing is remembered; publishing that does
// not come back at start opens the window with why; a broker that does not
// answer is said in its state. Against the mosquitto broker that
// scripts/test-windows.sh starts (VELMORA_TEST_BROKER_PORT) with the
// simulator streaming on VELMORA_TEST_COM: it connects, the values of the
// reports reach the broker, the item is checked, the password is nowhere
// in the registry or the window, and the next console reads the fields back
// and publishes again at once. The registry values it changes are put back.
#include "session/Session.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialog/ControlIds.h"
#include "support/MqttClient.h"
#include "winview/ClientDialog.h"
#include "windows/Win32TestSupport.h"
#include "winview/PublishWindow.h"
#include "winview/ToolWindow.h"
#include "winview/UserSettings.h"

namespace {

using namespace std::chrono_literals;

int EnvNumber(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::atoi(value) : 0;
}

// A registry value as it was, put back when this goes (deleted when there
// was none).
class SavedValue {
public:
    explicit SavedValue(const wchar_t* name) : m_name(name)
    {
        DWORD bytes = 0;
        if (RegGetValueW(HKEY_CURRENT_USER, USER_SETTINGS_KEY, name, RRF_RT_ANY, &m_type, nullptr, &bytes)
            == ERROR_SUCCESS) {
            m_data.resize(bytes);
            m_had = RegGetValueW(HKEY_CURRENT_USER, USER_SETTINGS_KEY, name, RRF_RT_ANY, &m_type, m_data.data(),
                                 &bytes) == ERROR_SUCCESS;
        }
        RegDeleteKeyValueW(HKEY_CURRENT_USER, USER_SETTINGS_KEY, name);
    }
    ~SavedValue()
    {
        if (m_had)
            RegSetKeyValueW(HKEY_CURRENT_USER, USER_SETTINGS_KEY, m_name, m_type, m_data.data(),
                            static_cast<DWORD>(m_data.size()));
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, USER_SETTINGS_KEY, m_name);
    }
    SavedValue(const SavedValue&) = delete;
    SavedValue& operator=(const SavedValue&) = delete;

private:
    const wchar_t* m_name;
    DWORD m_type = 0;
    std::vector<BYTE> m_data;
    bool m_had = false;
};

// Every text value under the console's key, for a look for a secret.
std::wstring AllUserTexts()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, USER_SETTINGS_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    std::wstring all;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD nameLength = 256;
        BYTE data[4096];
        DWORD bytes = sizeof data;
        DWORD type = 0;
        if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, data, &bytes) != ERROR_SUCCESS)
            break;
        all += name;
        all += L'=';
        if (type == REG_SZ)
            all.append(reinterpret_cast<const wchar_t*>(data), bytes / sizeof(wchar_t));
        all += L'\n';
    }
    RegCloseKey(key);
    return all;
}

class PublishWindowTest : public ::testing::Test {
protected:
    void SetUp() override { OpenConsole(); }
    void TearDown() override { CloseConsole(); }

    // A console as the program starts one: its publish window made with it.
    void OpenConsole()
    {
        session = std::make_unique<Session>("velmora-client");
        dialog = std::make_unique<CClientDialog>(*session);
        window = dialog->Create();
        ASSERT_NE(window, nullptr) << "CreateDialogIndirectParam failed: " << GetLastError();
    }
    // As the program ends: the window goes, then the session (status offline).
    void CloseConsole()
    {
        dialog.reset();
        session.reset();
        window = nullptr;
    }

    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds patience = 3000ms)
    {
        return ::PumpUntil(window, done, patience);
    }
    void Tick() { SendMessageW(window, WM_TIMER, REFRESH_TIMER_ID, 0); }
    bool Key(HWND to, WPARAM key) { return KeyThroughLoop(*dialog, to, key); }
    CToolWindow* Publish()
    {
        SendMessageW(window, WM_SYSCOMMAND, IDM_PUBLISH, 0);
        return dialog->Tool(IDM_PUBLISH);
    }
    HWND Item(int id) { return GetDlgItem(dialog->Tool(IDM_PUBLISH)->Window(), id); }
    std::wstring State() { return WindowText(Item(IDC_PUBLISH_STATE)); }
    std::wstring Note() { return WindowText(Item(IDC_PUBLISH_NOTE)); }
    void Fill(const std::wstring& broker, const std::wstring& instrument, const std::wstring& credentials = L"")
    {
        SetWindowTextW(Item(IDC_PUBLISH_BROKER), broker.c_str());
        SetWindowTextW(Item(IDC_PUBLISH_INSTRUMENT), instrument.c_str());
        SetWindowTextW(Item(IDC_PUBLISH_CREDENTIALS), credentials.c_str());
    }
    void ClickStart() { SendMessageW(Item(IDC_PUBLISH_START), BM_CLICK, 0, 0); }
    bool ItemChecked()
    {
        return (GetMenuState(GetSystemMenu(window, FALSE), IDM_PUBLISH, MF_BYCOMMAND) & MF_CHECKED) != 0;
    }

    // Before the console: it reads them when it starts.
    SavedValue savedBroker{PUBLISH_BROKER_VALUE};
    SavedValue savedInstrument{PUBLISH_INSTRUMENT_VALUE};
    SavedValue savedCredentials{PUBLISH_CREDENTIALS_VALUE};
    SavedValue savedCommands{PUBLISH_COMMANDS_VALUE};
    SavedValue savedOn{PUBLISH_ON_VALUE};
    std::unique_ptr<Session> session;
    std::unique_ptr<CClientDialog> dialog;
    HWND window = nullptr;
};

TEST_F(PublishWindowTest, ItsItemAndCtrlBOpenItAndEscapeClosesIt)
{
    HMENU menu = GetSystemMenu(window, FALSE);
    wchar_t text[64] = {};
    GetMenuStringW(menu, IDM_PUBLISH, text, 64, MF_BYCOMMAND);
    EXPECT_EQ(std::wstring(text), L"Pu&blish to broker...\tCtrl+B");

    CToolWindow* tool = Publish();
    ASSERT_NE(tool, nullptr);
    EXPECT_TRUE(tool->IsShown());
    EXPECT_EQ(WindowText(tool->Window()), L"Publish to broker - VelmoraClient");
    EXPECT_EQ(GetWindow(tool->Window(), GW_OWNER), window);
    // No CA file field: the window says why.
    EXPECT_NE(WindowText(Item(IDC_PUBLISH_TLS)).find(L"TLS is not built into the Windows programs"), std::wstring::npos);
    EXPECT_EQ(State(), L"Not publishing.");
    EXPECT_FALSE(ItemChecked());

    HWND broker = Item(IDC_PUBLISH_BROKER);
    SetFocus(broker);
    EXPECT_TRUE(Key(broker, VK_ESCAPE));
    EXPECT_TRUE(PumpUntil([&] { return !tool->IsShown(); }));
    EXPECT_FALSE(dialog->HasEnded()) << "Escape in the publish window ended the console";

    // Ctrl+B from the console's port box, which keeps its text.
    HWND box = GetDlgItem(window, IDC_PORT);
    const std::wstring port = WindowText(box);
    SetFocus(box);
    {
        ControlKeyDown control;
        EXPECT_TRUE(Key(box, 'B'));
    }
    EXPECT_TRUE(PumpUntil([&] { return tool->IsShown(); }));
    EXPECT_EQ(WindowText(box), port);
}

TEST_F(PublishWindowTest, RefusesWhatCannotPublishWithItsReasonAndRemembersNothing)
{
    ASSERT_NE(Publish(), nullptr);
    const struct {
        const wchar_t* broker;
        const wchar_t* credentials;
        const wchar_t* reason;
    } cases[] = {
        {L"", L"", L"which broker? (mqtt://HOST[:PORT])"},
        {L"http://127.0.0.1", L"", L"http://127.0.0.1"},
        {L"mqtts://127.0.0.1:8883", L"", L"mqtts:// is not available: TLS is not built into the Windows programs (use mqtt://)"},
        {L"mqtt://127.0.0.1:1", L"C:\\no-such-folder\\velmora.credentials", L"no-such-folder"},
        // A path the system's code page cannot write reaches no file call
        // mangled (where that page is UTF-8 it can, and is simply not there).
        {L"mqtt://127.0.0.1:1", L"C:\\\u0418\u0432\u0430\u043d\\velmora.credentials",
         GetACP() == CP_UTF8 ? L"velmora.credentials" : L"code page cannot write"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.broker));
        Fill(c.broker, L"wine-refused", c.credentials);
        ClickStart();
        EXPECT_FALSE(session->Publishing().on);
        const std::wstring note = Note();
        EXPECT_EQ(note.rfind(L"Not started: ", 0), 0u) << Narrow(note);
        EXPECT_NE(note.find(c.reason), std::wstring::npos) << Narrow(note);
        EXPECT_EQ(State(), L"Not publishing.");
        // The fields stay as typed for the next try.
        EXPECT_EQ(WindowText(Item(IDC_PUBLISH_BROKER)), c.broker);
    }
    EXPECT_TRUE(ReadUserText(PUBLISH_BROKER_VALUE).empty());
    EXPECT_FALSE(ReadUserFlag(PUBLISH_ON_VALUE));
}

TEST_F(PublishWindowTest, PublishingThatDoesNotComeBackAtStartOpensTheWindowWithWhy)
{
    CloseConsole();
    WriteUserText(PUBLISH_BROKER_VALUE, L"mqtts://127.0.0.1:8883");
    WriteUserFlag(PUBLISH_ON_VALUE, true);
    OpenConsole();
    EXPECT_FALSE(session->Publishing().on);
    ASSERT_TRUE(PumpUntil([&] { return dialog->Tool(IDM_PUBLISH) != nullptr && dialog->Tool(IDM_PUBLISH)->IsShown(); }));
    EXPECT_EQ(Note().rfind(L"Not started: mqtts:// is not available", 0), 0u) << Narrow(Note());
    EXPECT_EQ(WindowText(Item(IDC_PUBLISH_BROKER)), L"mqtts://127.0.0.1:8883");
}

TEST_F(PublishWindowTest, ABrokerThatDoesNotAnswerIsSaidUntilStopped)
{
    // Port 1 on the loopback: nothing listens there.
    ASSERT_NE(Publish(), nullptr);
    Fill(L"mqtt://127.0.0.1:1", L"wine-unreachable");
    ClickStart();
    ASSERT_TRUE(session->Publishing().on) << Narrow(Note());
    EXPECT_EQ(WindowText(Item(IDC_PUBLISH_START)), L"&Stop publishing");
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_PUBLISH_BROKER)));
    EXPECT_TRUE(PumpUntil([&] {
        Tick();
        return State().find(L"not connected: ") != std::wstring::npos;
    }, 15000ms)) << Narrow(State());
    EXPECT_EQ(State().rfind(L"Publishing to 127.0.0.1:1 as velmora/wine-unreachable/", 0), 0u) << Narrow(State());
    EXPECT_NE(State().find(L"; trying again"), std::wstring::npos);
    EXPECT_TRUE(ItemChecked());

    ClickStart();
    EXPECT_FALSE(session->Publishing().on);
    EXPECT_EQ(Note(), L"Stopped; status offline.");
    EXPECT_EQ(State(), L"Not publishing.");
    Tick();
    EXPECT_FALSE(ItemChecked());
    EXPECT_FALSE(ReadUserFlag(PUBLISH_ON_VALUE));
}

TEST_F(PublishWindowTest, PublishesTheReportsToTheBrokerAndAgainAtTheNextStart)
{
    const int brokerPort = EnvNumber("VELMORA_TEST_BROKER_PORT");
    const int com = EnvNumber("VELMORA_TEST_COM");
    if (brokerPort == 0 || com == 0)
        GTEST_SKIP() << "VELMORA_TEST_BROKER_PORT and VELMORA_TEST_COM not set (scripts/test-windows.sh sets them)";
    const std::string name = "wine-window-" + std::to_string(GetCurrentProcessId());
    const std::string prefix = "velmora/" + name + "/";
    velmoratest::MqttClient watcher(brokerPort, prefix + "#");
    ASSERT_TRUE(watcher.WaitReady());

    // A credentials file: the broker lets anyone in, and the password must
    // stay in the file.
    const std::string secret = "s3cret-of-the-wine-test";
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::filesystem::path credentials =
        std::filesystem::path(temp) / ("velmora-publish-" + std::to_string(GetCurrentProcessId()) + ".credentials");
    std::ofstream(credentials, std::ios::binary) << "user=wine-operator\npassword=" << secret << "\n";

    session->SetPortBox(com);
    SendMessageW(GetDlgItem(window, IDC_CONNECT), BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return session->Connection().state == ConnectionState::Connected; }, 5000ms));

    ASSERT_NE(Publish(), nullptr);
    const std::wstring broker = L"mqtt://127.0.0.1:" + std::to_wstring(brokerPort);
    Fill(broker, Widen(name), credentials.wstring());
    SendMessageW(Item(IDC_PUBLISH_COMMANDS), BM_CLICK, 0, 0);
    ClickStart();
    ASSERT_TRUE(session->Publishing().on) << Narrow(Note());
    EXPECT_TRUE(PumpUntil([&] {
        Tick();
        return State().find(L" - connected, line online.") != std::wstring::npos;
    }, 10000ms)) << Narrow(State());
    // The values of the instrument's reports reach the broker, and the
    // window counts them delivered.
    EXPECT_TRUE(PumpUntil([&] { return !watcher.Payloads(prefix + "values").empty(); }, 10000ms));
    const auto status = watcher.Payloads(prefix + "status");
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(), "online");
    Tick();
    EXPECT_EQ(State().find(L"\n0 delivered"), std::wstring::npos) << Narrow(State());
    EXPECT_TRUE(ItemChecked());
    EXPECT_EQ(AllUserTexts().find(Widen(secret)), std::wstring::npos);
    EXPECT_NE(AllUserTexts().find(credentials.wstring()), std::wstring::npos);
    for (const int id : {IDC_PUBLISH_STATE, IDC_PUBLISH_NOTE, IDC_PUBLISH_CREDENTIALS})
        EXPECT_EQ(WindowText(Item(id)).find(Widen(secret)), std::wstring::npos) << id;

    // The end of the console: offline. The next one publishes again at
    // once, with the fields as they were.
    CloseConsole();
    EXPECT_TRUE(PumpUntil([&] {
        const auto said = watcher.Payloads(prefix + "status");
        return !said.empty() && said.back() == "offline";
    }, 5000ms));
    const std::size_t before = watcher.Payloads(prefix + "publisher").size();
    OpenConsole();
    EXPECT_TRUE(session->Publishing().on);
    ASSERT_NE(Publish(), nullptr);
    // A new publisher announces itself; its line is not open yet.
    EXPECT_TRUE(PumpUntil([&] {
        Tick();
        return watcher.Payloads(prefix + "publisher").size() > before &&
               State().find(L" - connected, line offline.") != std::wstring::npos;
    }, 10000ms)) << Narrow(State()) << " / " << Narrow(Note());
    EXPECT_EQ(WindowText(Item(IDC_PUBLISH_BROKER)), broker);
    EXPECT_EQ(WindowText(Item(IDC_PUBLISH_INSTRUMENT)), Widen(name));
    EXPECT_EQ(WindowText(Item(IDC_PUBLISH_CREDENTIALS)), credentials.wstring());
    EXPECT_EQ(SendMessageW(Item(IDC_PUBLISH_COMMANDS), BM_GETCHECK, 0, 0), BST_CHECKED);
    Tick();
    EXPECT_TRUE(ItemChecked());

    ClickStart();
    EXPECT_FALSE(session->Publishing().on);
    EXPECT_FALSE(ReadUserFlag(PUBLISH_ON_VALUE));
    CloseConsole();
    std::error_code ignored;
    std::filesystem::remove(credentials, ignored);
}

}  // namespace
