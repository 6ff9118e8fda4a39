// The Alarms window's rows, the status bar's alarms part and the session's
// history as the window collects it, without a window.
#include <gtest/gtest.h>

#include "present/AlarmsPresenter.h"

namespace {

// Each list of alarms is turned into the whole status text. An alarm in state Normal adds nothing,
// so a list holding only such entries gives the same empty text as no list at all. A plain active
// alarm gets no state word, while acknowledged and returned ones do. Channel numbers are written
// as hex digits, so 10 becomes A/D-A and 12 becomes A/D-C; channel -1 is the line itself.
TEST(AlarmsPresenterTest, StatusTextNamesEveryAlarmThatStands)
{
    struct Case {
        std::vector<AlarmStatus> alarms;
        const char* text;
    };
    const Case cases[] = {
        {{}, ""},
        {{{3, AlarmKind::H, AlarmState::Normal, {}, {}}}, ""},
        {{{3, AlarmKind::H, AlarmState::Active, 4, 510.0}}, "1 alarm: A/D-3 H"},
        {{{-1, AlarmKind::Line, AlarmState::Active, {}, {}}, {3, AlarmKind::H, AlarmState::Active, 4, 510.0}},
         "2 alarms: line losing, A/D-3 H"},
        {{{10, AlarmKind::Stale, AlarmState::ActiveAcknowledged, {}, {}},
          {12, AlarmKind::LL, AlarmState::ReturnedUnacknowledged, 8, 1.0}},
         "2 alarms: A/D-A stale acknowledged, A/D-C LL returned"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AlarmsStatusText(c.alarms), c.text);
}

TEST(AlarmsPresenterTest, RowsCarryTimeNameValueWithUnitAndState)
{
    AlarmConfiguration configuration;
    configuration.channels[3].present = true;
    configuration.channels[3].name = "Inlet pressure";
    configuration.channels[3].unit = "kPa";
    // Oldest first. Channel 3's H alarm is set, cleared and set again, so a row that took the
    // first matching transition would show 1000 instead of 4000.
    std::deque<AlarmEvent> history = {
        {1000, {3, AlarmKind::H, true, 4, 510.0}},
        {2000, {5, AlarmKind::Stale, true, {}, {}}},
        {3000, {3, AlarmKind::H, false, 6, 480.0}},
        {4000, {3, AlarmKind::H, true, 7, 520.25}},
    };
    const std::vector<ActiveAlarmRow> rows = PresentActiveAlarms(
        {{3, AlarmKind::H, AlarmState::Active, 7, 520.25}, {5, AlarmKind::Stale, AlarmState::ActiveAcknowledged, {}, {}},
         {-1, AlarmKind::Line, AlarmState::ReturnedUnacknowledged, {}, {}}},
        history, &configuration);
    ASSERT_EQ(rows.size(), 3u);
    // The expected time comes from PresentAlarmEvent, so the check ties the two presenters
    // together without fixing how a time is written.
    EXPECT_EQ(rows[0].time, PresentAlarmEvent(history[3], &configuration).time) << "its newest transition";
    EXPECT_EQ(rows[0].subject, "A/D-3");
    EXPECT_EQ(rows[0].name, "Inlet pressure");
    EXPECT_EQ(rows[0].kindText, "H");
    EXPECT_EQ(rows[0].value, "520.25 kPa");
    EXPECT_EQ(rows[0].state, "active");
    EXPECT_EQ(rows[0].tone, AlarmTone::Active);
    EXPECT_EQ(rows[0].spoken, "Since " + rows[0].time + ", Channel A/D-3, Name Inlet pressure, Kind H, Value 520.25 kPa, State active");
    EXPECT_EQ(rows[1].state, "acknowledged");
    EXPECT_EQ(rows[1].tone, AlarmTone::Acknowledged);
    EXPECT_EQ(rows[1].value, "");
    EXPECT_EQ(rows[2].subject, "line");
    EXPECT_EQ(rows[2].kindText, "losing");
    EXPECT_EQ(rows[2].time, "") << "no transition of its own in the history";
    EXPECT_EQ(rows[2].tone, AlarmTone::Returned);

    // Numbers drop trailing zeros: 480.0 reads 480, while 520.25 above keeps both decimals.
    const AlarmHistoryRow cleared = PresentAlarmEvent(history[2], &configuration);
    EXPECT_EQ(cleared.event, "cleared");
    EXPECT_EQ(cleared.value, "480 kPa");
    EXPECT_EQ(cleared.report, "6");
    // A null configuration is accepted, and an event that carries no report number leaves that
    // column blank.
    EXPECT_EQ(PresentAlarmEvent(history[1], nullptr).report, "");
    // Every tone in use has its own colour, and plain has none.
    EXPECT_FALSE(ToneColour(AlarmTone::Plain));
    EXPECT_NE(*ToneColour(AlarmTone::Active), *ToneColour(AlarmTone::Acknowledged));
    EXPECT_NE(*ToneColour(AlarmTone::Returned), *ToneColour(AlarmTone::Normal));
}

// Both ends are included. The time equals the running number, so the test below can tell from the
// times alone which events were kept.
std::vector<AlarmEvent> Events(int first, int last)
{
    std::vector<AlarmEvent> events;
    for (int i = first; i <= last; ++i)
        events.push_back({i, {i % 16, AlarmKind::H, true, i, {}}});
    return events;
}

TEST(AlarmsPresenterTest, HistoryTakesOnlyWhatItHasNotSeen)
{
    AlarmHistory history;
    // The second argument is the session's running count of transitions, and its growth since the
    // last call tells how many entries at the end of the list are new.
    EXPECT_EQ(history.Take(Events(1, 3), 3), 3u);
    EXPECT_EQ(history.Take(Events(1, 3), 3), 0u) << "the same look again";
    EXPECT_EQ(history.Take(Events(2, 5), 5), 2u) << "the list moved on by two";
    // Ten more came, but the session's list kept the last four only.
    EXPECT_EQ(history.Take(Events(12, 15), 15), 4u);
    // The count went from 5 to 15, so ten are new; four are in the list and the other six are
    // counted as missed.
    EXPECT_EQ(history.Missed(), 6u);
    // A new configuration: the session counts from zero again.
    EXPECT_EQ(history.Take(Events(100, 101), 2), 2u);
    // Put in force by the window, it restarts at once even where the count
    // has come back above the last one.
    history.Restart();
    // Without the restart, a count going from 2 to 3 would mean one new event, and 200 and 201
    // would be lost.
    EXPECT_EQ(history.Take(Events(200, 202), 3), 3u);
    std::vector<std::int64_t> times;
    for (const AlarmEvent& event : history.Events())
        times.push_back(event.utcMillis);
    EXPECT_EQ(times, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 12, 13, 14, 15, 100, 101, 200, 201, 202}));
}

}  // namespace
