/*
 * Shows the channels with their readings and lets the operator edit one entry at a time, and keeps
 * the channel file's path for the next start. The session holds the configuration in force: edits
 * start from a copy of it, and Put hands the changed copy back, so nothing half applied is kept
 * here. Typed text counts only after Apply, and a file is written only by Save. Open and Put tell
 * the alarms window before and after a change so that its history stays in step. The functions
 * outside the class run before the window exists and leave it a path and a message.
 */
#include "winview/ChannelsWindow.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cwchar>
#include <optional>
#include <vector>

#include "dialog/ConsoleResources.h"
#include "present/ReadingFreshness.h"
#include "winview/AlarmsWindow.h"
#include "winview/ClientDialog.h"
#include "winview/DialogTemplate.h"
#include "winview/NativeText.h"
#include "winview/ToneDraw.h"

namespace {

// In the order of CHANNEL_FIELD_KEYS and of Field below. The position also gives the control's ID
// (IDC_CHANNELS_FIELD plus the index) and its place on the form, so the three change together.
constexpr std::array<const wchar_t*, CHANNEL_FIELD_KEYS.size()> kFieldLabels = {
    L"&Name", L"&Unit", L"&Gain", L"O&ffset", L"HH", L"H", L"L", L"LL", L"&Deadband", L"De&lay (readings)",
    L"&Calibrated (YYYY-MM-DD)", L"Du&e (YYYY-MM-DD)", L"&Stale after (s, whole file)"};
// Indexes into m_fields. STALE_AFTER stays last: it belongs to the whole configuration, and Edit
// and Apply treat it apart from the twelve before it.
enum Field { NAME, UNIT, GAIN, OFFSET, HH, H, L, LL, DEADBAND, DELAY, CALIBRATED, DUE, STALE_AFTER };

// The message of an error, as the Qt window colours it.
constexpr COLORREF kErrorColour = RGB(0xA0, 0x00, 0x40);

// The window's constructor copies this path once, so a later change does not reach a window
// already made.
std::wstring& StartFile()
{
    static std::wstring path;
    return path;
}

// What the window says when it opens, about the file taken at start.
struct StartNote {
    std::wstring text;
    bool error = false;
};
// Kept until the window is made: OnInit shows the note once and then clears it.
StartNote& StartMessage()
{
    static StartNote note;
    return note;
}

constexpr const wchar_t* kSettingsKey = L"Software\\Velmora\\VelmoraClient";
constexpr const wchar_t* kFileValue = L"ChannelFile";

}  // namespace

void SetStartChannelFile(const std::wstring& path)
{
    StartFile() = path;
}

// Empty when the value is missing, is not a string or cannot be read. The first call asks for the
// size in bytes, the second fetches the text.
std::wstring RememberedChannelFile()
{
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, kFileValue, RRF_RT_REG_SZ, nullptr, nullptr, &bytes)
            != ERROR_SUCCESS
        || bytes < sizeof(wchar_t))
        return {};
    std::wstring path(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, kFileValue, RRF_RT_REG_SZ, nullptr, path.data(), &bytes)
        != ERROR_SUCCESS)
        return {};
    // The size counts the terminator, which must not stay in the path: C:\a.json takes 20 bytes,
    // so the buffer has 10 characters and is cut back to 9.
    path.resize(wcsnlen(path.c_str(), path.size()));
    return path;
}

// The length is in bytes and includes the terminating zero, as REG_SZ wants it: 9 characters are
// stored as 20 bytes.
void RememberChannelFile(const std::wstring& path)
{
    // Not kept is no harm to the work: the next start has no file.
    RegSetKeyValueW(HKEY_CURRENT_USER, kSettingsKey, kFileValue, REG_SZ, path.c_str(),
                    static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
}

// False only when a remembered file was tried and failed. With no file remembered, or with a
// configuration already in force, there is nothing to do and the answer is true. On failure the
// registry value stays as it is, so the next start tries the file again.
bool LoadRememberedChannelFile(Session& session)
{
    StartMessage() = {};
    const std::wstring path = RememberedChannelFile();
    if (path.empty() || session.AlarmConfig())
        return true;
    std::string narrow;
    std::string error;
    std::vector<std::string> warnings;
    // An empty error afterwards means success: a path that cannot be narrowed sets it here, a
    // failed load leaves its own reason in it, and a good load clears it.
    if (!NarrowPath(path, narrow))
        error = "the path has characters this system's code page cannot write";
    else if (session.LoadAlarmConfiguration(narrow, error, &warnings))
        error.clear();
    if (!error.empty()) {
        StartMessage() = {L"The channel file last used did not read: " + path + L": " + WidenUtf8(error), true};
        return false;
    }
    SetStartChannelFile(path);
    // Without warnings this stays empty, and the window then opens with no message.
    std::wstring said;
    for (const std::string& warning : warnings)
        said += (said.empty() ? L"Warning: " : L"\r\nWarning: ") + WidenUtf8(warning);
    StartMessage() = {said, false};
    return true;
}

CChannelsWindow::CChannelsWindow(Session& session)
    : CToolWindow(session, L"Channels - " + WidenLatin1(CLIENT_CAPTION), 480, 372), m_path(StartFile())
{
}

// Creation order is also the Tab order and ties each Alt letter to the control after its label.
// ShowFile and Edit come last because they write into the controls made above.
void CChannelsWindow::OnInit()
{
    m_file = AddControl(L"Static", L"", SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS, 7, 9, 290, 8, IDC_CHANNELS_FILE);
    AddControl(L"Button", L"&Open...", WS_TABSTOP | BS_PUSHBUTTON, 302, 6, 52, 14, IDC_CHANNELS_OPEN);
    AddControl(L"Button", L"Sa&ve", WS_TABSTOP | BS_PUSHBUTTON, 358, 6, 52, 14, IDC_CHANNELS_SAVE);
    AddControl(L"Button", L"Save &as...", WS_TABSTOP | BS_PUSHBUTTON, 414, 6, 59, 14, IDC_CHANNELS_SAVE_AS);
    m_list = AddList(L"Channels", 7, 24, 466, 172, IDC_CHANNELS_LIST, ChannelHeaders(),
                     {34, 72, 50, 34, 44, 96, 66, 66});
    // The row count is fixed here, one row for each channel; Refresh only rewrites cells, so row
    // and channel number are the same.
    SetRowCount(m_list, ALARM_CHANNELS);

    m_editor = AddControl(L"Button", L"", BS_GROUPBOX, 7, 200, 466, 136, IDC_CHANNELS_EDITOR);
    // Three columns of label and field, in the file's order; each label
    // before its field, so its letter moves there and a screen reader
    // names the field by it.
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        // Field 7 (LL) lands in column 1, row 2, at x = 14 + 152 = 166 and y = 212 + 36 = 248. The
        // thirteenth field starts a fifth row at y = 284, which ends above the latch box at 304.
        const int column = static_cast<int>(i) % 3;
        const int row = static_cast<int>(i) / 3;
        const int x = 14 + column * 152;
        const int y = 212 + row * 18;
        AddControl(L"Static", kFieldLabels[i], SS_LEFT, x, y + 2, 84, 16, -1);
        m_fields[i] = AddControl(L"Edit", L"", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, x + 86, y, 58, 12,
                                 IDC_CHANNELS_FIELD + static_cast<int>(i));
    }
    // This bounds what can be typed; text set by the program is not cut by it.
    SendMessageW(m_fields[NAME], EM_SETLIMITTEXT, 80, 0);
    SendMessageW(m_fields[UNIT], EM_SETLIMITTEXT, 80, 0);
    m_latch = AddControl(L"Button", L"La&tch: a cleared alarm waits for its acknowledgement",
                         WS_TABSTOP | BS_AUTOCHECKBOX, 14, 304, 220, 10, IDC_CHANNELS_LATCH);
    m_scaleNote = AddControl(L"Static", L"", SS_LEFT | SS_NOPREFIX, 240, 300, 226, 16, IDC_CHANNELS_SCALE_NOTE);
    AddControl(L"Button", L"Undo ed&its", WS_TABSTOP | BS_PUSHBUTTON, 292, 318, 54, 14, IDC_CHANNELS_UNDO);
    AddControl(L"Button", L"&Remove entry", WS_TABSTOP | BS_PUSHBUTTON, 350, 318, 58, 14, IDC_CHANNELS_REMOVE);
    AddControl(L"Button", L"A&pply", WS_TABSTOP | BS_PUSHBUTTON, 412, 318, 54, 14, IDC_CHANNELS_APPLY);
    m_message = AddControl(L"Static", L"", SS_LEFT | SS_NOPREFIX, 7, 340, 466, 26, IDC_CHANNELS_MESSAGE);

    ShowFile();
    Edit(0);
    if (!StartMessage().text.empty()) {
        Say(StartMessage().text, StartMessage().error);
        StartMessage() = {};
    }
}

// A copy, so an edit that is refused leaves the session untouched. With nothing in force, editing
// starts from a default configuration.
AlarmConfiguration CChannelsWindow::Base() const
{
    const std::optional<AlarmConfiguration> inForce = m_session.AlarmConfig();
    return inForce ? *inForce : AlarmConfiguration{};
}

// Null for a key that is not in CHANNEL_FIELD_KEYS.
HWND CChannelsWindow::Field(const std::string& key) const
{
    for (std::size_t i = 0; i < CHANNEL_FIELD_KEYS.size(); ++i)
        if (key == CHANNEL_FIELD_KEYS[i])
            return m_fields[i];
    return nullptr;
}

// Fills the form from the configuration in force and so drops whatever was typed but not applied.
// The Undo button relies on this, as do Open and RemoveEntry to show the new state.
void CChannelsWindow::Edit(int channel)
{
    if (channel < 0 || channel >= ALARM_CHANNELS || m_hWnd == nullptr)
        return;
    // Set before the list's selection is changed below. That change comes back as LVN_ITEMCHANGED,
    // and OnMessage calls Edit again only for a channel other than this one.
    m_nChannel = channel;
    const AlarmConfiguration base = Base();
    const ChannelConfiguration& entry = base.Channel(channel);
    const ChannelFields fields = FieldsOf(entry);
    // In Field's order. The null at the end stands for STALE_AFTER, which is not part of the
    // entry; the loop takes its text from the whole configuration.
    const std::array<const std::string*, CHANNEL_FIELD_KEYS.size()> texts = {
        &fields.name,      &fields.unit,      &fields.gain,      &fields.offset,   &fields.limits[0],
        &fields.limits[1], &fields.limits[2], &fields.limits[3], &fields.deadband, &fields.delay,
        &fields.calibrated, &fields.due,      nullptr};
    for (std::size_t i = 0; i < texts.size(); ++i)
        SetText(m_fields[i], WidenUtf8(texts[i] != nullptr ? *texts[i] : StaleAfterField(base)));
    SendMessageW(m_latch, BM_SETCHECK, fields.latch ? BST_CHECKED : BST_UNCHECKED, 0);
    // Gain and offset can describe only a linear scale. For the other kinds the two fields are
    // disabled and the note says why.
    const bool linear = EditableScale(entry.scale);
    EnableWindow(m_fields[GAIN], linear);
    EnableWindow(m_fields[OFFSET], linear);
    SetText(m_scaleNote, linear ? std::wstring()
                                : std::wstring(L"The scale is a ")
                                      + (entry.scale.kind == ChannelScale::Kind::Polynomial ? L"polynomial" : L"table of points")
                                      + L" in the file: it stays as it is (edit the file to change it).");
    SetText(m_editor, L"Edit " + WidenUtf8(ChannelName(channel)));
    // Called from a click, the row is selected already and nothing is sent; called from OnInit or
    // Open, the list is brought to the channel.
    const int selected = static_cast<int>(SendMessageW(m_list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    if (selected != channel) {
        LVITEMW select{};
        select.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        select.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(m_list, LVM_SETITEMSTATE, static_cast<WPARAM>(channel), reinterpret_cast<LPARAM>(&select));
    }
}

// Reads all the fields into text, and ApplyChannelFields checks them and builds a changed copy. If
// it refuses, the fields keep what was typed, so the operator can correct it.
bool CChannelsWindow::Apply()
{
    ChannelFields fields;
    // Twelve targets in Field's order, so index i is the same field here and in m_fields. The
    // stale time goes to ApplyChannelFields separately.
    std::string* texts[] = {&fields.name,      &fields.unit,      &fields.gain,      &fields.offset,
                            &fields.limits[0], &fields.limits[1], &fields.limits[2], &fields.limits[3],
                            &fields.deadband,  &fields.delay,     &fields.calibrated, &fields.due};
    for (std::size_t i = 0; i < std::size(texts); ++i)
        *texts[i] = NarrowUtf8(ControlText(m_fields[i]));
    fields.latch = SendMessageW(m_latch, BM_GETCHECK, 0, 0) == BST_CHECKED;
    AlarmConfiguration edited;
    std::string error;
    if (!ApplyChannelFields(Base(), m_nChannel, fields, NarrowUtf8(ControlText(m_fields[STALE_AFTER])), edited, error)) {
        Say(L"Not applied: " + WidenUtf8(error) + L". The configuration in force stays.", true);
        return false;
    }
    Put(edited, WidenUtf8(ChannelName(m_nChannel)) + L" applied");
    return true;
}

// Puts a default entry in place of the channel's own; the other channels and the stale time stay.
// Edit then reads the form back from the session, so it shows what is in force. The file changes
// only with the next save.
bool CChannelsWindow::RemoveEntry()
{
    AlarmConfiguration edited = Base();
    edited.channels[static_cast<std::size_t>(m_nChannel)] = ChannelConfiguration{};
    Put(edited, WidenUtf8(ChannelName(m_nChannel)) + L"'s entry removed");
    Edit(m_nChannel);
    return true;
}

void CChannelsWindow::TellAlarms(bool before)
{
    // The alarms window is reached through the console that owns this window. Without a console,
    // or without that tool, there is no history to keep in step.
    CClientDialog* console = m_hWnd != nullptr ? CClientDialog::FromWindow(GetWindow(m_hWnd, GW_OWNER)) : nullptr;
    auto* alarms = console != nullptr ? dynamic_cast<CAlarmsWindow*>(console->Tool(IDM_ALARMS)) : nullptr;
    if (alarms == nullptr)
        return;
    // Before: what the old configuration did up to now goes into the
    // history; after: the session counts afresh.
    if (before)
        alarms->Follow();
    else
        alarms->ConfigurationReplaced();
}

// The one way by which edits reach the session. On refusal it returns before anything of the
// window's state changes.
void CChannelsWindow::Put(const AlarmConfiguration& configuration, const std::wstring& done)
{
    std::string error;
    // Must come before the change, because the old configuration's last transitions are read from
    // the session. If the change is then refused, this was just an early Follow.
    TellAlarms(true);
    if (!m_session.SetAlarmConfiguration(configuration, error)) {
        Say(L"Not applied: " + WidenUtf8(error) + L". The configuration in force stays.", true);
        return;
    }
    TellAlarms(false);
    m_bUnsaved = true;
    ShowFile();
    Say(done + (m_path.empty() ? L"; not saved: Save as... names a file" : L"; not saved yet"), false);
    Refresh();
}

// The path, the unsaved mark and the remembered file change only after the load has succeeded; a
// file that fails leaves them alone. Edits applied but not saved are replaced by the file's
// configuration.
bool CChannelsWindow::Open(const std::wstring& path)
{
    std::string narrow;
    if (!NarrowPath(path, narrow)) {
        Say(L"Not opened: " + path + L": the path has characters this system's code page cannot write. The "
                                     L"configuration in force stays.",
            true);
        return false;
    }
    std::string error;
    std::vector<std::string> warnings;
    TellAlarms(true);
    if (!m_session.LoadAlarmConfiguration(narrow, error, &warnings)) {
        Say(L"Not opened: " + WidenUtf8(error) + L". The configuration in force stays.", true);
        return false;
    }
    TellAlarms(false);
    m_path = path;
    m_bUnsaved = false;
    RememberChannelFile(path);
    ShowFile();
    // The same channel stays selected, now with the new file's entry.
    Edit(m_nChannel);
    std::wstring said = L"Opened " + path;
    for (const std::string& warning : warnings)
        said += L"\r\nWarning: " + WidenUtf8(warning);
    Say(said, false);
    Refresh();
    return true;
}

bool CChannelsWindow::Save()
{
    if (m_path.empty()) {
        // An empty path means that the dialog was cancelled, and the save then counts as not done.
        const std::wstring path = AskForPath(true);
        return !path.empty() && SaveTo(path, true);
    }
    return SaveTo(m_path);
}

// Writes the configuration in force, so text typed but not applied is not saved. The path changes
// only after the file is written: a failed save under a new name leaves the window on the old
// file.
bool CChannelsWindow::SaveTo(const std::wstring& path, bool remember)
{
    const std::optional<AlarmConfiguration> inForce = m_session.AlarmConfig();
    if (!inForce) {
        Say(L"Nothing to save: no channel configuration is in force.", true);
        return false;
    }
    std::string narrow;
    if (!NarrowPath(path, narrow)) {
        Say(L"Not saved: " + path + L": the path has characters this system's code page cannot write.", true);
        return false;
    }
    std::string error;
    if (!SaveAlarmConfiguration(narrow, *inForce, error)) {
        Say(L"Not saved: " + WidenUtf8(error), true);
        return false;
    }
    m_path = path;
    m_bUnsaved = false;
    if (remember)
        RememberChannelFile(path);
    ShowFile();
    Say(L"Saved to " + path, false);
    return true;
}

// Empty when the operator cancels or the dialog fails.
std::wstring CChannelsWindow::AskForPath(bool save)
{
    // Filled with zeros because copy below adds no terminator. A path of up to 259 characters
    // leaves at least one zero at the end; a longer one is not offered as the starting name.
    wchar_t chosen[MAX_PATH] = {};
    if (m_path.size() < MAX_PATH)
        m_path.copy(chosen, m_path.size());
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = m_hWnd;
    // Pairs of description and pattern, each ended by a zero. The list ends with an empty string,
    // which the literal's own terminator supplies.
    dialog.lpstrFilter = save ? L"Channel files (*.json)\0*.json\0" : L"Channel files (*.json)\0*.json\0All files (*.*)\0*.*\0";
    dialog.lpstrFile = chosen;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrDefExt = L"json";
    dialog.lpstrTitle = save ? L"Save the channel file" : L"Open a channel file";
    // OFN_NOCHANGEDIR keeps the process's current directory, so browsing does not change what
    // relative paths mean elsewhere.
    dialog.Flags = OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    const BOOL done = save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
    return done ? std::wstring(chosen) : std::wstring();
}

void CChannelsWindow::ShowFile()
{
    if (m_file == nullptr)
        return;
    std::wstring text = m_path.empty() ? L"Channel file: none" : L"Channel file: " + m_path;
    if (m_bUnsaved)
        text += L" (changed, not saved)";
    SetText(m_file, text);
}

void CChannelsWindow::Say(const std::wstring& text, bool error)
{
    // Set before the text, since painting asks OnMessage for the colour and that reads this flag.
    m_bError = error;
    if (m_message == nullptr)
        return;
    SetText(m_message, text);
    InvalidateRect(m_message, nullptr, TRUE);
}

std::wstring CChannelsWindow::Message() const
{
    return m_message != nullptr ? ControlText(m_message) : std::wstring();
}

// Rewrites the cells of every channel but leaves the edit fields alone, so typing is not disturbed
// by new readings.
void CChannelsWindow::Refresh()
{
    if (m_list == nullptr)
        return;
    const AlarmConfiguration configuration = Base();
    std::array<std::string, 16> read{};
    std::array<std::string, 16> stdev{};
    // Without readings both sets are blanked, so that nothing left over is shown as a value.
    if (!m_session.ReadingTexts(read, stdev)) {
        read = {};
        stdev = {};
    }
    const AlarmSnapshot alarms = m_session.Alarms();
    const std::string today = LocalDateToday();
    bool toneChanged = false;
    for (int channel = 0; channel < ALARM_CHANNELS; ++channel) {
        const auto index = static_cast<std::size_t>(channel);
        ChannelRow row = PresentChannel(channel, configuration.Channel(channel), read[index], stdev[index], alarms.alarms, today);
        const std::array<const std::string*, 8> cells = {&row.channel,   &row.name,   &row.value, &row.unit,
                                                         &row.deviation, &row.limits, &row.state, &row.due};
        for (std::size_t column = 0; column < cells.size(); ++column)
            SetCell(m_list, channel, static_cast<int>(column), WidenUtf8(*cells[column]));
        // Compared before the new row replaces the old one. The colours come from m_rows during
        // custom drawing, so a changed tone needs a repaint even where the cell's text is the
        // same.
        toneChanged = toneChanged || row.tone != m_rows[index].tone || row.overdue != m_rows[index].overdue;
        m_rows[index] = std::move(row);
    }
    if (toneChanged)
        InvalidateRect(m_list, nullptr, FALSE);
}

void CChannelsWindow::OnCommand(int id, int code)
{
    if (code != BN_CLICKED)
        return;
    switch (id) {
    case IDC_CHANNELS_OPEN:
        if (const std::wstring path = AskForPath(false); !path.empty())
            Open(path);
        break;
    case IDC_CHANNELS_SAVE:
        Save();
        break;
    case IDC_CHANNELS_SAVE_AS:
        if (const std::wstring path = AskForPath(true); !path.empty())
            SaveTo(path, true);
        break;
    case IDC_CHANNELS_APPLY:
        Apply();
        break;
    case IDC_CHANNELS_REMOVE:
        RemoveEntry();
        break;
    case IDC_CHANNELS_UNDO:
        Edit(m_nChannel);
        break;
    case IDOK:
        // Enter in a field applies the entry; in the list it does nothing.
        if (GetFocus() != m_list)
            Apply();
        break;
    default:
        break;
    }
}

INT_PTR CChannelsWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The dialog manager takes this message's return value directly as the brush, without
    // DWLP_MSGRESULT. A system colour brush is not to be deleted.
    if (message == WM_CTLCOLORSTATIC && reinterpret_cast<HWND>(lParam) == m_message) {
        const auto dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, m_bError ? kErrorColour : GetSysColor(COLOR_BTNTEXT));
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
    }
    if (message != WM_NOTIFY)
        return FALSE;
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header->hwndFrom != m_list)
        return FALSE;
    if (header->code == LVN_ITEMCHANGED) {
        // A move of the selection is reported for the row that loses it and for the row that gains
        // it. Only the gain counts, and only for a channel not already in the form; otherwise
        // Edit's own selection would lead back into Edit and wipe typed text.
        const auto* change = reinterpret_cast<NMLISTVIEW*>(lParam);
        if ((change->uChanged & LVIF_STATE) != 0 && (change->uNewState & LVIS_SELECTED) != 0
            && (change->uOldState & LVIS_SELECTED) == 0 && change->iItem >= 0 && change->iItem != m_nChannel)
            Edit(change->iItem);
        return TRUE;
    }
    if (header->code == NM_CUSTOMDRAW) {
        const LRESULT result = DrawToneCell(*reinterpret_cast<NMLVCUSTOMDRAW*>(lParam), [this](int row, int column) {
            // A negative row belongs to no channel and must not index m_rows.
            if (row < 0 || row >= ALARM_CHANNELS)
                return std::optional<Rgb>();
            const ChannelRow& shown = m_rows[static_cast<std::size_t>(row)];
            if (column == CHC_STATE)
                return ToneColour(shown.tone);
            // An overdue date borrows the tone of an acknowledged alarm; it has no tone of its
            // own.
            if (column == CHC_DUE && shown.overdue)
                return ToneColour(AlarmTone::Acknowledged);
            return std::optional<Rgb>();
        });
        SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
    return FALSE;
}
