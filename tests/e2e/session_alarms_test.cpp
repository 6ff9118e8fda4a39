// The session's alarms against velmora-sim: the channel file put in force
// (or refused, keeping the one in force), alarms raised from the line as it
// streams, stale channels once it stops, acknowledgement of one and of all.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/E2eSupport.h"
#include "session/Session.h"
#include "support/ScopedEnv.h"
#include "support/WaitFor.h"

using namespace e2e;
using velmoratest::ScopedEnv;
using velmoratest::WaitFor;

namespace {

AlarmState StateOf(const AlarmSnapshot& snapshot, int channel, AlarmKind kind)
{
    for (const AlarmStatus& status : snapshot.alarms)
        if (status.channel == channel && status.kind == kind)
            return status.state;
    return AlarmState::Normal;
}

}  // namespace

TEST(SessionAlarmsTest, AlarmsFromTheLineAcknowledgedAndAConfigurationReplacedOnlyByAGoodOne)
{
    TempDir dir;
    const std::string good = dir.Path() + "/inst.json";
    std::ofstream(good) << R"({"channels": {"1": {"unit": "mbar", "limits": {"H": 0, "latch": true}},
                                            "2": {"limits": {"L": 0}}}, "stale_after": 0.5})";
    const std::string bad = dir.Path() + "/bad.json";
    std::ofstream(bad) << R"({"channels": {"1": {"limits": {"H": 0, "HH": 0}}}})";

    Simulator sim({"--seed", "8", "--count", "5", "--rate", "20", "--stream-at-start"});
    ScopedEnv ports("VELMORA_PORTS", sim.PortDirectory());
    Session session("velmora-test");
    std::string error;
    EXPECT_FALSE(session.LoadAlarmConfiguration(bad, error));
    EXPECT_EQ(error, bad + ": channels.1.limits: HH (0) must be above H (0)");
    EXPECT_FALSE(session.Alarms().configured);
    std::vector<std::string> warnings{"left over"};
    ASSERT_TRUE(session.LoadAlarmConfiguration(good, error, &warnings)) << error;
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(session.AlarmConfig()->Channel(1).unit, "mbar");

    session.Start();
    ASSERT_TRUE(session.ConnectTo(9));
    // Channel 1 at its first reading; channels 1 and 2 stale once the five
    // reports are over.
    ASSERT_TRUE(WaitFor(
        [&session] {
            session.Service();
            const AlarmSnapshot snapshot = session.Alarms();
            return StateOf(snapshot, 1, AlarmKind::Stale) == AlarmState::Active &&
                   StateOf(snapshot, 2, AlarmKind::Stale) == AlarmState::Active;
        },
        std::chrono::seconds(10)));
    AlarmSnapshot snapshot = session.Alarms();
    EXPECT_EQ(StateOf(snapshot, 1, AlarmKind::H), AlarmState::Active);
    ASSERT_FALSE(snapshot.recent.empty());
    EXPECT_EQ(snapshot.recent.front().transition.channel, 1);
    EXPECT_EQ(snapshot.recent.front().transition.seq, 0);
    EXPECT_EQ(snapshot.transitions, 3u);

    EXPECT_TRUE(session.AcknowledgeAlarm(1, AlarmKind::H));
    EXPECT_FALSE(session.AcknowledgeAlarm(1, AlarmKind::H));
    EXPECT_EQ(StateOf(session.Alarms(), 1, AlarmKind::H), AlarmState::ActiveAcknowledged);
    EXPECT_EQ(session.AcknowledgeAllAlarms(), 2);
    EXPECT_EQ(StateOf(session.Alarms(), 2, AlarmKind::Stale), AlarmState::ActiveAcknowledged);

    // An editor's configuration is checked as a file is; a bad one changes nothing.
    AlarmConfiguration edited = *session.AlarmConfig();
    edited.channels[2].limits.limit[static_cast<int>(LimitKind::H)] = -1;
    EXPECT_FALSE(session.SetAlarmConfiguration(edited, error));
    EXPECT_EQ(error, "channels.2.limits: H (-1) must be above L (0)");
    EXPECT_EQ(session.Alarms().transitions, 3u);
    EXPECT_TRUE(session.SetAlarmConfiguration(std::nullopt, error));
    EXPECT_FALSE(session.Alarms().configured);
    EXPECT_FALSE(session.AlarmConfig());
    session.Close();
}
