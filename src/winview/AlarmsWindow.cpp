/*
 * Keeps a history of alarm transitions and draws it under a list of the alarms that stand. Follow
 * moves the session's news into m_history, also while the window is hidden; Refresh calls it and
 * then redraws both lists from a snapshot. The active list is written anew each time, while the
 * history list gets just the rows it lacks, counted as m_taken minus m_listed. Acknowledging goes
 * to the session and ends in a Refresh. The colours are not in the lists: custom drawing looks
 * them up by row in m_active and m_historyTones, which must therefore match the rows.
 */
#include "winview/AlarmsWindow.h"

#include <commctrl.h>

#include <array>
#include <optional>
#include <string>

#include "dialog/ConsoleResources.h"
#include "winview/DialogTemplate.h"
#include "winview/NativeText.h"
#include "winview/ToneDraw.h"

namespace {

// The history wants UTC milliseconds since the epoch, so finer parts of the time are cut off. The
// order of the snapshot is kept.
std::vector<AlarmEvent> EventsOf(const AlarmSnapshot& snapshot)
{
    std::vector<AlarmEvent> events;
    events.reserve(snapshot.recent.size());
    for (const TimedAlarmTransition& timed : snapshot.recent)
        events.push_back({std::chrono::duration_cast<std::chrono::milliseconds>(timed.utc.time_since_epoch()).count(),
                          timed.transition});
    return events;
}

constexpr int kHistoryToneColumn = 4;  // Event

}  // namespace

CAlarmsWindow::CAlarmsWindow(Session& session)
    : CToolWindow(session, L"Alarms - " + WidenLatin1(CLIENT_CAPTION), 420, 300)
{
}

// Each label stands directly before its list, so that the label's Alt letter moves the focus
// there. The widths in braces go with the headers one for one: six for the active alarms, seven
// for the history.
void CAlarmsWindow::OnInit()
{
    m_summary = AddControl(L"Static", L"", SS_LEFT | SS_NOPREFIX, 7, 7, 406, 18, IDC_ALARMS_SUMMARY);
    AddControl(L"Static", L"Ac&tive alarms", SS_LEFT, 7, 28, 100, 8, -1);
    m_activeList = AddList(L"Active alarms", 7, 38, 406, 96, IDC_ALARMS_ACTIVE, ActiveAlarmHeaders(),
                           {60, 34, 90, 34, 70, 110});
    m_acknowledge = AddControl(L"Button", L"&Acknowledge", WS_TABSTOP | BS_PUSHBUTTON, 287, 138, 60, 14,
                               IDC_ALARMS_ACKNOWLEDGE);
    m_acknowledgeAll = AddControl(L"Button", L"Acknowledge a&ll", WS_TABSTOP | BS_PUSHBUTTON, 351, 138, 62, 14,
                                  IDC_ALARMS_ACKNOWLEDGE_ALL);
    AddControl(L"Static", L"&History of this session", SS_LEFT, 7, 158, 150, 8, -1);
    m_historyList = AddList(L"Alarm history", 7, 168, 406, 125, IDC_ALARMS_HISTORY, AlarmHistoryHeaders(),
                            {60, 34, 80, 34, 42, 70, 80});
    m_listed = 0;  // the history list is new: all of the history goes in
}

// m_taken grows whether or not the list exists yet; ShowHistory works off the difference later.
// Take also gets the session's running count of transitions, beside the recent ones the snapshot
// still holds.
void CAlarmsWindow::Follow()
{
    const AlarmSnapshot snapshot = m_session.Alarms();
    m_taken += m_history.Take(EventsOf(snapshot), snapshot.transitions);
}

// Restart must come before Follow, so that the new count is not measured against the old one.
// m_taken and m_listed run on, so rows already listed are not added again.
void CAlarmsWindow::ConfigurationReplaced()
{
    m_history.Restart();
    Follow();
    if (IsShown())
        Refresh();
}

// Does nothing before OnInit has made the lists. Follow comes first so that the history includes
// the latest transitions when the active rows look them up.
void CAlarmsWindow::Refresh()
{
    if (m_activeList == nullptr)
        return;
    Follow();
    const AlarmSnapshot snapshot = m_session.Alarms();
    const std::optional<AlarmConfiguration> configuration = m_session.AlarmConfig();
    // Points into the local copy above, so it is good for this call alone; null means no
    // configuration.
    const AlarmConfiguration* in = configuration ? &*configuration : nullptr;
    std::string summary;
    if (!snapshot.configured)
        summary = "Alarms off: no channel configuration is in force (Channels... opens one).";
    else if (const std::string text = AlarmsStatusText(snapshot.alarms); text.empty())
        summary = "No alarms.";
    else
        summary = text;
    if (m_history.Missed() > 0)
        summary += " " + std::to_string(m_history.Missed()) + " transitions came and went too fast to be listed.";
    SetText(m_summary, WidenUtf8(summary));
    ShowActive(snapshot.alarms, in);
    ShowHistory(in);
}

// Starting at -1 searches from the first row; the result is -1 when nothing is selected.
int CAlarmsWindow::SelectedRow() const
{
    return static_cast<int>(SendMessageW(m_activeList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void CAlarmsWindow::ShowActive(const std::vector<AlarmStatus>& alarms, const AlarmConfiguration* configuration)
{
    // The selection follows its alarm, wherever its row moves.
    std::optional<std::pair<int, AlarmKind>> selected;
    // Read before the rows are rewritten, while m_active still describes what the list shows.
    // Channel and kind together identify an alarm: if the selected one moves from row 2 to row 3,
    // reselect becomes 3 and the selection is moved there.
    if (const int row = SelectedRow(); row >= 0 && static_cast<std::size_t>(row) < m_active.size())
        selected = std::make_pair(m_active[static_cast<std::size_t>(row)].channel, m_active[static_cast<std::size_t>(row)].kind);
    std::vector<ActiveAlarmRow> rows = PresentActiveAlarms(alarms, m_history.Events(), configuration);
    SetRowCount(m_activeList, static_cast<int>(rows.size()));
    int reselect = -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ActiveAlarmRow& row = rows[i];
        const std::array<const std::string*, 6> cells = {&row.time, &row.subject, &row.name, &row.kindText, &row.value, &row.state};
        for (std::size_t column = 0; column < cells.size(); ++column)
            SetCell(m_activeList, static_cast<int>(i), static_cast<int>(column), WidenUtf8(*cells[column]));
        if (selected && selected->first == row.channel && selected->second == row.kind)
            reselect = static_cast<int>(i);
    }
    // From here on, drawing and acknowledging see the new rows.
    m_active = std::move(rows);
    if (reselect >= 0 && SelectedRow() != reselect) {
        LVITEMW select{};
        select.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        select.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(m_activeList, LVM_SETITEMSTATE, static_cast<WPARAM>(reselect), reinterpret_cast<LPARAM>(&select));
    }
    // A tone lives in m_active and not in the list, so the list is told to repaint for it.
    InvalidateRect(m_activeList, nullptr, FALSE);
    EnableWindow(m_acknowledge, !m_active.empty());
    EnableWindow(m_acknowledgeAll, !m_active.empty());
}

// Appends the events not yet listed. With m_taken 12 and m_listed 9, three are new, and the last
// three of the history are added. With 500 new and a history of 200, the list is emptied and all
// 200 go in.
void CAlarmsWindow::ShowHistory(const AlarmConfiguration* configuration)
{
    const std::deque<AlarmEvent>& events = m_history.Events();
    const std::uint64_t added = m_taken - m_listed;
    if (added == 0)
        return;
    // More new than the history keeps: the list is made again from it.
    if (added > events.size()) {
        SetRowCount(m_historyList, 0);
        m_historyTones.clear();
    }
    const std::size_t fresh = static_cast<std::size_t>(std::min<std::uint64_t>(added, events.size()));
    // With 30 rows and 10 to a page, a top row of 20 is the end and a top row of 12 is not. An
    // empty list counts as at the end.
    const auto scrolledToEnd = [&] {
        const int count = static_cast<int>(SendMessageW(m_historyList, LVM_GETITEMCOUNT, 0, 0));
        const int top = static_cast<int>(SendMessageW(m_historyList, LVM_GETTOPINDEX, 0, 0));
        const int page = static_cast<int>(SendMessageW(m_historyList, LVM_GETCOUNTPERPAGE, 0, 0));
        return top + page >= count;
    };
    // Asked before rows are added, since afterwards the old end is no longer the end. An operator
    // who has scrolled up to read is not pulled down.
    const bool atEnd = scrolledToEnd();
    int first = static_cast<int>(SendMessageW(m_historyList, LVM_GETITEMCOUNT, 0, 0));
    SetRowCount(m_historyList, first + static_cast<int>(fresh));
    for (std::size_t i = 0; i < fresh; ++i) {
        // Counts from the back of the history: with 200 events and 3 fresh, i = 0 is event 197,
        // the oldest of the new ones.
        const AlarmHistoryRow row = PresentAlarmEvent(events[events.size() - fresh + i], configuration);
        const std::array<const std::string*, 7> cells = {&row.time,  &row.subject, &row.name,  &row.kindText,
                                                         &row.event, &row.value,   &row.report};
        for (std::size_t column = 0; column < cells.size(); ++column)
            SetCell(m_historyList, first + static_cast<int>(i), static_cast<int>(column), WidenUtf8(*cells[column]));
        m_historyTones.push_back(row.tone);
    }
    // The list keeps what the history keeps.
    while (m_historyTones.size() > events.size()) {
        // Row and tone leave together from the front. If only one of them went, each colour below
        // would sit on the wrong row.
        SendMessageW(m_historyList, LVM_DELETEITEM, 0, 0);
        m_historyTones.pop_front();
    }
    m_listed = m_taken;
    if (atEnd) {
        const int count = static_cast<int>(SendMessageW(m_historyList, LVM_GETITEMCOUNT, 0, 0));
        if (count > 0)
            SendMessageW(m_historyList, LVM_ENSUREVISIBLE, static_cast<WPARAM>(count - 1), FALSE);
    }
}

bool CAlarmsWindow::AcknowledgeSelected()
{
    const int row = SelectedRow();
    if (row < 0 || static_cast<std::size_t>(row) >= m_active.size())
        return false;
    // A reference into m_active, which Refresh replaces. It must not be used after that call, so
    // the result is kept in done first.
    const ActiveAlarmRow& alarm = m_active[static_cast<std::size_t>(row)];
    const bool done = m_session.AcknowledgeAlarm(alarm.channel, alarm.kind);
    Refresh();
    return done;
}

int CAlarmsWindow::AcknowledgeAll()
{
    // Taken before Refresh, so the caller learns how many the session acknowledged.
    const int count = m_session.AcknowledgeAllAlarms();
    Refresh();
    return count;
}

void CAlarmsWindow::OnCommand(int id, int code)
{
    // BN_CLICKED is 0, which is also the code that comes with IDOK from the Enter key, so Enter
    // passes this test.
    if (code != BN_CLICKED)
        return;
    // Enter in the active list (IDOK, as the dialog manager sends it)
    // acknowledges the selected alarm, as the button does; in the history
    // it does nothing.
    if (id == IDC_ALARMS_ACKNOWLEDGE || (id == IDOK && GetFocus() == m_activeList))
        AcknowledgeSelected();
    else if (id == IDC_ALARMS_ACKNOWLEDGE_ALL)
        AcknowledgeAll();
}

INT_PTR CAlarmsWindow::OnMessage(UINT message, WPARAM, LPARAM lParam)
{
    if (message != WM_NOTIFY)
        return FALSE;
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header->code != NM_CUSTOMDRAW || (header->hwndFrom != m_activeList && header->hwndFrom != m_historyList))
        return FALSE;
    const bool active = header->hwndFrom == m_activeList;
    const LRESULT result = DrawToneCell(*reinterpret_cast<NMLVCUSTOMDRAW*>(lParam), [this, active](int row, int column) {
        // The size checks below matter while a list is being filled: it may already have rows that
        // m_active or m_historyTones does not hold yet. Such a cell gets no tone.
        if (row < 0)
            return std::optional<Rgb>();
        const auto index = static_cast<std::size_t>(row);
        if (active)
            return column == AAC_STATE && index < m_active.size() ? ToneColour(m_active[index].tone) : std::nullopt;
        return column == kHistoryToneColumn && index < m_historyTones.size() ? ToneColour(m_historyTones[index])
                                                                              : std::nullopt;
    });
    // A dialog procedure hands back the result of WM_NOTIFY through DWLP_MSGRESULT; TRUE only says
    // that it was handled.
    SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, result);
    return TRUE;
}
