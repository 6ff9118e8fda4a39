// The alarm rules, reading by reading: deadband, delay, latch and its
// acknowledgement, the scale's table ends, a channel twice in one report,
// stale channels and the line's alarm.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "alarms/AlarmEngine.h"

namespace {

// Pastes channels in as the value of "channels" and appends rest as it stands, so a non-empty rest
// must begin with a comma. A parse failure does not stop the test; it prints the parser's error
// and goes on with whatever the configuration then holds.
AlarmConfiguration Configuration(const std::string& channels, const std::string& rest = "")
{
    AlarmConfiguration configuration;
    std::string error;
    const std::string text = R"({"channels": )" + channels + rest + "}";
    EXPECT_TRUE(ParseAlarmConfiguration(text, configuration, error)) << error;
    return configuration;
}

// "3H+ 3HH-": channel, kind, + came, - cleared.
std::string Text(const std::vector<AlarmTransition>& transitions)
{
    std::string text;
    // A negative channel is written without its number, so the line's alarm, on channel -1, reads
    // "losing+".
    for (const AlarmTransition& t : transitions)
        text += (text.empty() ? "" : " ") + (t.channel < 0 ? std::string() : std::to_string(t.channel)) +
                AlarmKindName(t.kind) + (t.active ? "+" : "-");
    return text;
}

// One step: a report's groups (channel, raw), or an acknowledgement of
// channel 3's alarm of the kind named ("ack H", "ack all").
struct Step {
    std::vector<std::pair<int, double>> groups;
    const char* expected = "";  // the transitions the step causes
    // Null means the step acknowledges nothing. "all" goes to AcknowledgeAll, "H" to the H alarm,
    // and any other text would be taken as L.
    const char* acknowledge = nullptr;
};

TEST(AlarmEngine, Rules)
{
    // Without a deadband a reading exactly at a limit leaves the alarm as it was: 500 does not
    // raise H, and 10 does not clear an LL raised by 5, but 11 does.
    const std::string plain = R"({"3": {"limits": {"HH": 600, "H": 500, "L": 50, "LL": 10}}})";
    // With deadband 5, H clears below 495 and L clears above 55. So 495 and 55 still hold their
    // alarms, while 494.9 and 55.1 clear them.
    const std::string deadband = R"({"3": {"limits": {"H": 500, "L": 50, "deadband": 5}}})";
    // The delay applies to coming only: the third 501 in a row raises H, but a single 499 clears
    // it at once and restarts the count.
    const std::string delay = R"({"3": {"limits": {"H": 500, "delay": 3}}})";
    const std::string latch = R"({"3": {"limits": {"H": 500, "latch": true}}})";
    // Raw 100 -> 0, 200 -> 10: beyond the table the end segments go on.
    const std::string table = R"({"3": {"scale": {"table": [[100, 0], [200, 10]]}, "limits": {"H": 20, "LL": -5}}})";
    // One raw count is 0.1 unit here, so raw 299 is 19.9 and 301 is 20.1 against H at 20, while 49
    // is -5.1 and 51 is -4.9 against LL at -5.
    struct Case {
        const char* what;
        std::string channels;
        std::vector<Step> steps;
        const char* states;  // the snapshot at the end
    } cases[] = {
        {"each limit in the order HH, H, L, LL; at the limit is not beyond",
         plain,
         {{{{3, 500}}, ""}, {{{3, 700}}, "3HH+ 3H+"}, {{{3, 550}}, "3HH-"}, {{{3, 5}}, "3H- 3L+ 3LL+"},
          {{{3, 10}}, ""}, {{{3, 11}}, "3LL-"}, {{{3, 51}}, "3L-"}},
         ""},
        {"deadband: back only beyond limit less deadband; nothing changes between",
         deadband,
         {{{{3, 501}}, "3H+"}, {{{3, 499}}, ""}, {{{3, 495}}, ""}, {{{3, 501}}, ""}, {{{3, 494.9}}, "3H-"},
          {{{3, 49}}, "3L+"}, {{{3, 55}}, ""}, {{{3, 55.1}}, "3L-"}},
         ""},
        {"delay: three consecutive readings beyond; one not beyond starts again",
         delay,
         {{{{3, 501}}, ""}, {{{3, 501}}, ""}, {{{3, 499}}, ""}, {{{3, 501}}, ""}, {{{3, 501}}, ""},
          {{{3, 501}}, "3H+"}, {{{3, 499}}, "3H-"}},
         ""},
        {"delay counts readings, not reports: a channel twice in one report",
         delay,
         {{{{3, 501}, {3, 501}}, ""}, {{{3, 501}, {3, 499}, {3, 501}}, "3H+ 3H-"}},
         ""},
        {"a channel twice in one report: each reading is evaluated, in order",
         plain,
         {{{{3, 501}, {4, 9999}, {3, 400}}, "3H+ 3H-"}},
         ""},
        {"latch: cleared but returned until acknowledged",
         latch,
         {{{{3, 501}}, "3H+"}, {{{3, 400}}, "3H-"}, {{{3, 400}}, ""}},
         "3H:returned"},
        {"latch: acknowledged when returned, back to normal",
         latch,
         {{{{3, 501}}, "3H+"}, {{{3, 400}}, "3H-"}, {{}, "", "H"}},
         ""},
        {"latch: acknowledged while active stays active, then clears to normal",
         latch,
         {{{{3, 501}}, "3H+"}, {{}, "", "H"}, {{{3, 502}}, ""}},
         "3H:acknowledged"},
        {"latch: acknowledged while active clears to normal",
         latch,
         {{{{3, 501}}, "3H+"}, {{}, "", "all"}, {{{3, 400}}, "3H-"}},
         ""},
        {"latch: a returned alarm comes again unacknowledged",
         latch,
         {{{{3, 501}}, "3H+"}, {{{3, 400}}, "3H-"}, {{{3, 600}}, "3H+"}},
         "3H:active"},
        {"without latch, a cleared alarm is normal, acknowledged or not",
         plain,
         {{{{3, 501}}, "3H+"}, {{{3, 400}}, "3H-"}},
         ""},
        {"table scale, beyond both ends",
         table,
         {{{{3, 299}}, ""}, {{{3, 301}}, "3H+"}, {{{3, 100}}, "3H-"}, {{{3, 49}}, "3LL+"}, {{{3, 51}}, "3LL-"}},
         ""},
        {"channels without limits and channels 16 and above are left alone",
         plain,
         {{{{2, 65535}, {16, 0}, {255, 0}, {3, 300}}, ""}},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own engine, so no delay count or latched alarm carries over from the
        // case before.
        AlarmEngine engine(Configuration(c.channels));
        int seq = 0;
        for (const Step& step : c.steps) {
            // The list is new for each step, so expected names only what this step caused.
            // Readings go in before the acknowledgement, which adds no transitions because it is
            // not given the list.
            std::vector<AlarmTransition> transitions;
            for (const auto& [channel, raw] : step.groups)
                engine.OnReading(seq, channel, raw, 0, transitions);
            if (step.acknowledge != nullptr) {
                const std::string which = step.acknowledge;
                if (which == "all")
                    engine.AcknowledgeAll();
                else
                    EXPECT_TRUE(engine.Acknowledge(3, which == "H" ? AlarmKind::H : AlarmKind::L));
            }
            EXPECT_EQ(Text(transitions), step.expected) << "at step " << seq;
            for (const AlarmTransition& t : transitions)
                EXPECT_EQ(t.seq, seq);
            ++seq;
        }
        std::string states;
        for (const AlarmStatus& status : engine.Snapshot())
            states += (states.empty() ? "" : " ") + std::to_string(status.channel) + AlarmKindName(status.kind) + ":" +
                      AlarmStateName(status.state);
        // An empty expectation demands only that no H alarm of channel 3 is left, not that the
        // snapshot is empty. Otherwise the text need only occur somewhere in the snapshot.
        if (std::string(c.states).empty())
            EXPECT_EQ(states.find("3H:"), std::string::npos) << states;
        else
            EXPECT_NE(states.find(c.states), std::string::npos) << states;
    }
}

TEST(AlarmEngine, TransitionsCarryTheValueInUnits)
{
    AlarmEngine engine(Configuration(R"({"3": {"scale": {"gain": 0.01, "offset": -5.0}, "limits": {"H": 500}}})"));
    std::vector<AlarmTransition> transitions;
    // Raw 51734 is 517.34 - 5 = 512.34 in units. The raw number is above 500 as well, so it is the
    // value check below that proves the scaling.
    engine.OnReading(17, 3, 51734, 0, transitions);
    ASSERT_EQ(transitions.size(), 1u);
    EXPECT_EQ(transitions[0].seq, 17);
    // The expected value is computed as gain times raw plus offset, because the comparison is
    // exact and allows no rounding difference.
    EXPECT_EQ(*transitions[0].value, 0.01 * 51734 + -5.0);
    ASSERT_EQ(engine.Snapshot().size(), 1u);
    EXPECT_EQ(engine.Snapshot()[0].value, transitions[0].value);
}

TEST(AlarmEngine, StaleChannelsAndTheLine)
{
    // The engine starts at time 100, and a channel that has not been read yet ages from there.
    // Channel 3 is therefore 4.9 old at 104.9 and becomes stale at 105, when its age reaches 5.
    AlarmEngine engine(Configuration(R"({"3": {"limits": {"H": 500}}, "4": {"limits": {"L": 5}}, "5": {}})",
                                     R"(, "stale_after": 5)"),
                       100);
    std::vector<AlarmTransition> transitions;
    engine.CheckStale(104.9, transitions);
    EXPECT_EQ(Text(transitions), "");
    // Raw 10 is not below channel 4's limit of 5, so this reading raises nothing and only restarts
    // that channel's age.
    engine.OnReading(1, 4, 10, 104.9, transitions);
    engine.CheckStale(105, transitions);
    EXPECT_EQ(Text(transitions), "3stale+");  // 5 has no limits, 4 was read
    engine.CheckStale(106, transitions);
    EXPECT_EQ(Text(transitions), "3stale+");  // once
    transitions.clear();
    // A new reading first ends the stale alarm and is then checked against the limits, hence the
    // order of the two transitions. The stale one takes the report's sequence number but carries
    // no value.
    engine.OnReading(2, 3, 600, 107, transitions);
    EXPECT_EQ(Text(transitions), "3stale- 3H+");
    EXPECT_EQ(transitions[0].seq, 2);
    EXPECT_FALSE(transitions[0].value);

    transitions.clear();
    engine.OnLineVerdict(true, transitions);
    // Repeating the same verdict adds no second transition.
    engine.OnLineVerdict(true, transitions);
    EXPECT_EQ(Text(transitions), "losing+");
    EXPECT_EQ(transitions[0].channel, -1);
    EXPECT_TRUE(engine.Acknowledge(-1, AlarmKind::Line));
    EXPECT_EQ(engine.State(-1, AlarmKind::Line), AlarmState::ActiveAcknowledged);
    // The alarm was acknowledged while active, so it goes straight to normal when the verdict
    // turns.
    engine.OnLineVerdict(false, transitions);
    EXPECT_EQ(Text(transitions), "losing+ losing-");
    EXPECT_EQ(engine.State(-1, AlarmKind::Line), AlarmState::Normal);

    // Without stale_after, never stale.
    AlarmEngine quiet(Configuration(R"({"3": {"limits": {"H": 500}}})"), 0);
    transitions.clear();
    quiet.CheckStale(1e9, transitions);
    EXPECT_EQ(Text(transitions), "");
    // Acknowledge returns false when there is nothing to acknowledge, here an H alarm that never
    // came, and likewise for channel 16.
    EXPECT_FALSE(quiet.Acknowledge(3, AlarmKind::H));
    EXPECT_FALSE(quiet.Acknowledge(16, AlarmKind::H));
}

}  // namespace
