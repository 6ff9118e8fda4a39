// The Alarms window's content without its widgets, and the status bar's
// alarms part: which alarms stand and how they are named ("A/D-3 H",
// "line losing"), each in words and in a colour (colour is never the only
// carrier: the words say the same), the history of the session's
// transitions as the window has collected them, and the rows of both
// tables.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "alarms/AlarmConfiguration.h"
#include "alarms/AlarmEngine.h"
#include "present/HealthPresenter.h"

// How an alarm or a channel looks: no colour, or the colour of its state.
enum class AlarmTone { Plain, Normal, Active, Acknowledged, Returned };
AlarmTone ToneOf(AlarmState state);
// Colours that stay apart for colour-blind readers too (the line health's
// red-purple and orange, a blue, a green), each with white text; Plain:
// the table's own background (none).
std::optional<Rgb> ToneColour(AlarmTone tone);

// "A/D-3" for a channel, "line" for the line's alarm (channel -1).
std::string AlarmSubject(int channel);
// "A/D-3 H", "A/D-5 stale", "line losing".
std::string AlarmLabel(int channel, AlarmKind kind);
// The status bar's part: "" when no alarm stands, "1 alarm: A/D-3 H",
// "2 alarms: A/D-3 H, line losing"; one acknowledged or returned says so
// ("A/D-3 H acknowledged").
std::string AlarmsStatusText(const std::vector<AlarmStatus>& alarms);
// What the windows' status bars say, in one line: the session's status
// parts, then the alarms that stand (when any do), joined by "   |   ".
std::string StatusLineText(std::vector<std::string> parts, const std::vector<AlarmStatus>& alarms);

// A transition with the wall-clock time it happened (milliseconds since
// 1970 UTC).
struct AlarmEvent {
    std::int64_t utcMillis = 0;
    AlarmTransition transition;
};

// A value in units as the tables show it: "512.3 kPa"; "" when none.
std::string AlarmValueText(const std::optional<double>& value, const AlarmConfiguration* configuration, int channel);

// One row of the active table: every alarm not normal.
struct ActiveAlarmRow {
    int channel = -1;
    AlarmKind kind = AlarmKind::H;
    std::string time;     // local clock of its last transition, "" when the history has lost it
    std::string subject;  // "A/D-3", "line"
    std::string name;     // the channel's name in the configuration
    std::string kindText; // "H", "stale", "losing"
    std::string value;
    std::string state;    // "active", "acknowledged", "returned"
    AlarmTone tone = AlarmTone::Plain;
    std::string spoken;   // the whole row in words, for a screen reader
};
std::vector<ActiveAlarmRow> PresentActiveAlarms(const std::vector<AlarmStatus>& alarms,
                                                const std::deque<AlarmEvent>& history,
                                                const AlarmConfiguration* configuration);

// One row of the history, a transition.
struct AlarmHistoryRow {
    std::string time;
    std::string subject;
    std::string name;
    std::string kindText;
    std::string event;   // "came", "cleared"
    std::string value;
    std::string report;  // the report's sequence number, "" when none caused it
    AlarmTone tone = AlarmTone::Plain;
    std::string spoken;
};
AlarmHistoryRow PresentAlarmEvent(const AlarmEvent& event, const AlarmConfiguration* configuration);

std::vector<std::string> ActiveAlarmHeaders();
std::vector<std::string> AlarmHistoryHeaders();

// The session keeps its recent transitions only (a bounded list, restarted
// with every new configuration); the window collects them into the history
// of the whole session, taking from each look what it has not seen yet.
class AlarmHistory {
public:
    static constexpr std::size_t kLimit = 10000;  // transitions kept (a table row each), the oldest dropped

    // recent: the session's list, oldest first; total: how many transitions
    // it has counted since its configuration was set. A total below the
    // last one means a new configuration: its transitions all are new.
    // Returns how many were added.
    std::size_t Take(const std::vector<AlarmEvent>& recent, std::uint64_t total);
    // A new configuration was put in force: the session counts afresh, so
    // the next look's transitions all are new (whatever its total).
    void Restart() { m_seen = 0; }
    const std::deque<AlarmEvent>& Events() const { return m_events; }
    // Transitions that came and went from the session's list between two
    // looks, or were dropped for the limit: counted, not shown.
    std::uint64_t Missed() const { return m_missed; }

private:
    std::deque<AlarmEvent> m_events;
    std::uint64_t m_seen = 0;  // of the session's total
    std::uint64_t m_missed = 0;
};
