// "Channels..." (Ctrl+L) on Windows: the sixteen channels as the lab knows
// them (name, the reading in units, the deviation in units, the limits, the
// alarm state in words and colour, the calibration's due date, a past one
// flagged in the row), and the editor of one channel's entry, as the Qt
// window has them, from the same presenter. What the editor makes is read
// by the channel file's own reader: a bad field shows the error naming its
// key and the configuration in force stays. Save writes the file whole (a
// temporary file renamed over it); Open... reads another.
#pragma once

#include "winview/ToolWindow.h"

#include <array>
#include <string>

#include "alarms/AlarmConfiguration.h"
#include "present/ChannelsPresenter.h"

inline constexpr int IDC_CHANNELS_FILE = 300;
inline constexpr int IDC_CHANNELS_OPEN = 301;
inline constexpr int IDC_CHANNELS_SAVE = 302;
inline constexpr int IDC_CHANNELS_SAVE_AS = 303;
inline constexpr int IDC_CHANNELS_LIST = 304;
inline constexpr int IDC_CHANNELS_EDITOR = 305;
// The editor's fields, IDC_CHANNELS_FIELD + their place in CHANNEL_FIELD_KEYS.
inline constexpr int IDC_CHANNELS_FIELD = 310;
inline constexpr int IDC_CHANNELS_LATCH = 330;
inline constexpr int IDC_CHANNELS_SCALE_NOTE = 331;
inline constexpr int IDC_CHANNELS_APPLY = 332;
inline constexpr int IDC_CHANNELS_REMOVE = 333;
inline constexpr int IDC_CHANNELS_UNDO = 334;
inline constexpr int IDC_CHANNELS_MESSAGE = 335;

// The editor's fields, by the key each stands for in the file.
inline constexpr std::array<const char*, 13> CHANNEL_FIELD_KEYS = {
    "name", "unit", "gain", "offset", "HH", "H", "L", "LL", "deadband", "delay", "calibrated", "due", "stale_after"};

// The columns of the list, as ChannelHeaders names them.
enum ChannelColumn { CHC_CHANNEL, CHC_NAME, CHC_VALUE, CHC_UNIT, CHC_DEVIATION, CHC_LIMITS, CHC_STATE, CHC_DUE };

// The file the program was started with (--config), the file Save writes
// until another is opened or saved here.
void SetStartChannelFile(const std::wstring& path);

// The channel file last opened here or saved here under a name asked for,
// kept for the user (HKEY_CURRENT_USER\Software\Velmora\VelmoraClient,
// ChannelFile) as the Qt window keeps it in its settings; empty: none.
std::wstring RememberedChannelFile();
void RememberChannelFile(const std::wstring& path);
// At a start without --config: the file remembered, put in force and made
// the window's file (its calibration warnings said when the window opens).
// A file that no longer reads is not taken, since a Save would write over
// what the operator means to mend: the window says so when it opens, and
// false. True when none is remembered.
bool LoadRememberedChannelFile(Session& session);

class CChannelsWindow : public CToolWindow {
public:
    explicit CChannelsWindow(Session& session);

    // Reads a channel file and puts it in force. False with the error,
    // shown; the configuration in force stays.
    bool Open(const std::wstring& path);
    // Writes the configuration in force to path, which becomes the file in
    // use. False with the error, shown.
    // `remember`: the file to take at the next start (a name asked for, as
    // Save as... and a first Save ask).
    bool SaveTo(const std::wstring& path, bool remember = false);
    // To the file in use; none: asks for one.
    bool Save();
    const std::wstring& File() const { return m_path; }

    // The editor: the channel it edits and Apply. False with the error,
    // shown; the configuration in force stays.
    void Edit(int channel);
    int EditedChannel() const { return m_nChannel; }
    HWND Field(const std::string& key) const;
    bool Apply();
    // Takes the channel's entry out of the configuration.
    bool RemoveEntry();
    // The last message: an error (naming its key), a warning, or what was done.
    std::wstring Message() const;
    bool MessageIsError() const { return m_bError; }
    // The rows as last drawn.
    const std::array<ChannelRow, ALARM_CHANNELS>& Rows() const { return m_rows; }

protected:
    void OnInit() override;
    void Refresh() override;
    void OnCommand(int id, int code) override;
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    AlarmConfiguration Base() const;
    void Put(const AlarmConfiguration& configuration, const std::wstring& done);
    void Say(const std::wstring& text, bool error);
    void ShowFile();
    // The Alarms window's history starts again with a new configuration.
    void TellAlarms(bool before);
    std::wstring AskForPath(bool save);

    HWND m_file = nullptr;
    HWND m_list = nullptr;
    HWND m_editor = nullptr;
    std::array<HWND, CHANNEL_FIELD_KEYS.size()> m_fields{};
    HWND m_latch = nullptr;
    HWND m_scaleNote = nullptr;
    HWND m_message = nullptr;
    std::array<ChannelRow, ALARM_CHANNELS> m_rows{};
    std::wstring m_path;
    bool m_bUnsaved = false;
    bool m_bError = false;
    int m_nChannel = 0;
};
