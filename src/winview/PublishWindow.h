// "Publish to broker..." on Windows: the Qt window's fields (the broker,
// the instrument's name, a credentials file, whether the broker may send
// commands), Start and Stop, and the publisher's state refreshed on the
// console's tick. No CA file: the Windows programs have no TLS, which the
// window says beside the fields. The fields, and whether publishing was on,
// are remembered between runs (UserSettings.h): made with the console, it
// starts publishing again at once when it was on at the last end, and shows
// itself when that fails. The password is never asked for or kept: it comes
// from the credentials file or the environment, as for velmora-cli publish.
#pragma once

#include "winview/ToolWindow.h"

inline constexpr int IDC_PUBLISH_BROKER = 400;
inline constexpr int IDC_PUBLISH_INSTRUMENT = 401;
inline constexpr int IDC_PUBLISH_CREDENTIALS = 402;
inline constexpr int IDC_PUBLISH_BROWSE = 403;
inline constexpr int IDC_PUBLISH_COMMANDS = 404;
inline constexpr int IDC_PUBLISH_START = 405;
inline constexpr int IDC_PUBLISH_STATE = 406;
inline constexpr int IDC_PUBLISH_NOTE = 407;
inline constexpr int IDC_PUBLISH_TLS = 408;

// Where the fields are remembered (UserSettings.h).
inline constexpr const wchar_t* PUBLISH_BROKER_VALUE = L"PublishBroker";
inline constexpr const wchar_t* PUBLISH_INSTRUMENT_VALUE = L"PublishInstrument";
inline constexpr const wchar_t* PUBLISH_CREDENTIALS_VALUE = L"PublishCredentials";
inline constexpr const wchar_t* PUBLISH_COMMANDS_VALUE = L"PublishAllowCommands";
inline constexpr const wchar_t* PUBLISH_ON_VALUE = L"PublishOn";

class CPublishWindow : public CToolWindow {
public:
    explicit CPublishWindow(Session& session);

    bool ShowsAtStart() const override { return m_bShowAtStart; }
    void OnNews(const SessionNews& news) override;

protected:
    void OnInit() override;
    void Refresh() override;
    void OnCommand(int id, int code) override;

private:
    struct Fields {
        std::string broker;
        std::string instrument;
        // As typed: it goes to the C library's file calls in the system's
        // code page, so a path that page cannot write is refused at Start.
        std::wstring credentials;
        bool allowCommands = false;
    };
    // The fields as shown, or as remembered before the window is made.
    Fields Current() const;
    bool Start();
    void Stop();
    void Browse();

    Fields m_fields;
    HWND m_broker = nullptr;
    HWND m_instrument = nullptr;
    HWND m_credentials = nullptr;
    HWND m_browse = nullptr;
    HWND m_commands = nullptr;
    HWND m_start = nullptr;
    HWND m_state = nullptr;
    HWND m_note = nullptr;
    std::wstring m_instrumentHint;
    // The last news of the broker connection, or what Start or Stop said.
    std::string m_strNote;
    bool m_bShowAtStart = false;
};
