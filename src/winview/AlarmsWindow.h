// "Alarms..." (Ctrl+M) on Windows: the alarms that stand (since when,
// channel, name, kind, value with its unit, state in words and colour),
// acknowledged one at a time (Enter on the selected row, or the button) or
// all at once, and the history of the session's transitions, newest last;
// what the Qt window shows, from the same presenter. Made with the console
// (its row in kToolItems says so) and collecting the history from then on,
// shown or not.
#pragma once

#include "winview/ToolWindow.h"

#include <cstdint>
#include <deque>
#include <vector>

#include "present/AlarmsPresenter.h"

inline constexpr int IDC_ALARMS_SUMMARY = 350;
inline constexpr int IDC_ALARMS_ACTIVE = 351;
inline constexpr int IDC_ALARMS_ACKNOWLEDGE = 352;
inline constexpr int IDC_ALARMS_ACKNOWLEDGE_ALL = 353;
inline constexpr int IDC_ALARMS_HISTORY = 354;

// The active list's columns, as ActiveAlarmHeaders names them.
enum ActiveAlarmColumn { AAC_SINCE, AAC_CHANNEL, AAC_NAME, AAC_KIND, AAC_VALUE, AAC_STATE };

class CAlarmsWindow : public CToolWindow {
public:
    explicit CAlarmsWindow(Session& session);

    // Takes the session's news into the history (every tick).
    void Follow() override;
    // A new configuration was put in force: the session counts afresh.
    void ConfigurationReplaced();

    // Acknowledges the selected alarm; false when none is selected or it had
    // nothing to acknowledge.
    bool AcknowledgeSelected();
    int AcknowledgeAll();

    const AlarmHistory& History() const { return m_history; }
    // The active rows as last drawn.
    const std::vector<ActiveAlarmRow>& Active() const { return m_active; }

protected:
    void OnInit() override;
    void Refresh() override;
    void OnCommand(int id, int code) override;
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void ShowActive(const std::vector<AlarmStatus>& alarms, const AlarmConfiguration* configuration);
    void ShowHistory(const AlarmConfiguration* configuration);
    int SelectedRow() const;

    HWND m_summary = nullptr;
    HWND m_activeList = nullptr;
    HWND m_historyList = nullptr;
    HWND m_acknowledge = nullptr;
    HWND m_acknowledgeAll = nullptr;
    AlarmHistory m_history;
    std::uint64_t m_taken = 0;   // transitions ever taken into the history
    std::uint64_t m_listed = 0;  // of those, the count when the list was last brought up to date
    std::vector<ActiveAlarmRow> m_active;
    std::deque<AlarmTone> m_historyTones;  // one a row of the history list
};
