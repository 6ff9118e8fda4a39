// The alarm watch's news as its listener (the session's, which feeds the
// recording and the broker) hears it: every change in order with the
// alarms not normal afterwards, a reading's transition at the time of the
// read that brought it, acknowledgements and configurations too; and the
// JSON the transitions file and the alarms topics carry.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "session/AlarmNewsJson.h"
#include "session/AlarmWatch.h"

namespace {

using namespace std::chrono;

// Keeps a copy of each news item in the order told. Whether a configuration came with it is noted
// during the call itself, so the checks at the end need not touch the configuration pointers held
// in the copies.
struct NewsLog : AlarmListener {
    void OnAlarmNews(const AlarmNews& news) override
    {
        heard.push_back(news);
        configured.push_back(news.configuration != nullptr);
    }
    std::vector<AlarmNews> heard;
    // Entry i belongs to heard[i]; both vectors grow together in OnAlarmNews.
    std::vector<bool> configured;
};

// Configures channel 3 alone. The gain of 0.01 turns raw counts into kPa, so raw 6000 reads 60 and
// breaks the high limit of 50, while raw 4000 reads 40 and stays below it. With latch set, an
// alarm whose value has returned stays listed until it is acknowledged.
AlarmConfiguration PressureWithHighLimit(bool latch)
{
    AlarmConfiguration configuration;
    ChannelConfiguration& channel = configuration.channels[3];
    channel.present = true;
    channel.name = "Inlet pressure";
    channel.unit = "kPa";
    channel.scale.kind = ChannelScale::Kind::Linear;
    channel.scale.gain = 0.01;
    channel.limits.limit[static_cast<std::size_t>(LimitKind::H)] = 50.0;
    channel.limits.latch = latch;
    return configuration;
}

// Plays one read from the line that brings one value report for channel 3. The sequence number is
// cut to 8 bits and the raw value to 16, so larger arguments would wrap.
void Feed(AlarmWatch& watch, int seq, int raw, system_clock::time_point readUtc)
{
    ChunkRead read;
    read.utc = readUtc;
    // The read has to come before its report: the report carries no time, and the transitions are
    // expected to bear this read's time.
    watch.OnChunkRead(read);
    ValueReport report;
    report.seqNr = static_cast<std::uint8_t>(seq);
    report.groups = {{3, static_cast<std::uint16_t>(raw), 0}};
    watch.OnValueReport({&report, 0});
}

}  // namespace

// Takes one latched alarm through raise, return and acknowledgement, then removes the
// configuration, and checks the collected news only afterwards.
TEST(AlarmNewsTest, EveryChangeInOrderWithTheAlarmsNotNormalAfterIt)
{
    NewsLog log;
    AlarmWatch watch;
    watch.SetListener(&log);
    // A fixed instant instead of the clock, so that the offsets of 20 and 40 ms can be compared
    // exactly.
    const auto read = system_clock::time_point(milliseconds(1797426855123LL));
    Feed(watch, 0, 6000, read);  // no configuration: nothing
    EXPECT_TRUE(log.heard.empty());

    watch.SetConfiguration(PressureWithHighLimit(true));
    Feed(watch, 1, 4000, read);                        // below: no change, no news
    Feed(watch, 2, 6000, read + milliseconds(20));     // above 50 kPa
    Feed(watch, 3, 4000, read + milliseconds(40));     // back: latched
    // A failed ASSERT in here leaves only the lambda; the test itself goes on.
    watch.WithNews([&](const AlarmNews& now) {
        ASSERT_EQ(now.active.size(), 1u) << "latched: still in the list";
        EXPECT_EQ(now.active[0].status.state, AlarmState::ReturnedUnacknowledged);
        EXPECT_EQ(now.active[0].status.seq, 3);
        EXPECT_EQ(now.active[0].utc, read + milliseconds(40)) << "the time of its last transition";
    });
    EXPECT_TRUE(watch.Acknowledge(3, AlarmKind::H));   // back to normal
    watch.SetConfiguration(std::nullopt);

    // Configured, raised, returned, acknowledged, configuration removed. The reading below the
    // limit and the WithNews call add nothing. The ASSERT protects the indexing that follows.
    ASSERT_EQ(log.heard.size(), 5u);
    EXPECT_EQ(log.heard[0].cause, AlarmNews::Cause::Configured);
    EXPECT_TRUE(log.heard[0].active.empty());

    const AlarmNews& raised = log.heard[1];
    ASSERT_EQ(raised.transitions.size(), 1u);
    EXPECT_TRUE(raised.transitions[0].transition.active);
    EXPECT_EQ(raised.transitions[0].state, AlarmState::Active);
    EXPECT_EQ(raised.transitions[0].utc, read + milliseconds(20)) << "the time of the read, not of the telling";
    EXPECT_FALSE(raised.listed) << "the reader's news leaves the list to WithNews";

    const AlarmNews& back = log.heard[2];
    ASSERT_EQ(back.transitions.size(), 1u);
    EXPECT_EQ(back.transitions[0].state, AlarmState::ReturnedUnacknowledged);

    EXPECT_EQ(log.heard[3].cause, AlarmNews::Cause::Acknowledged);
    // This news does carry the list, so the empty one below means that no alarm is left.
    EXPECT_TRUE(log.heard[3].listed);
    EXPECT_TRUE(log.heard[3].active.empty());
    EXPECT_EQ(log.heard[4].cause, AlarmNews::Cause::Configured);
    EXPECT_EQ(log.configured, (std::vector<bool>{true, true, true, true, false})) << "the configuration went";

    // A part that starts listening takes the alarms as they stand.
    watch.SetConfiguration(PressureWithHighLimit(false));
    Feed(watch, 4, 6000, read);
    // The expectations sit inside the callback; without this flag a callback that never ran would
    // pass unnoticed.
    bool ran = false;
    watch.WithNews([&](const AlarmNews& now) {
        ran = true;
        ASSERT_NE(now.configuration, nullptr);
        ASSERT_EQ(now.active.size(), 1u);
        EXPECT_EQ(now.active[0].status.seq, 4);
    });
    EXPECT_TRUE(ran);
}

// Hands made-up transitions straight to the JSON functions, with no watch involved; the
// configuration supplies only the name and unit, so 512.34 need not fit its limit.
TEST(AlarmNewsTest, TheJsonOfATransitionAndOfTheListEveryKeyAlwaysThere)
{
    const AlarmConfiguration configuration = PressureWithHighLimit(false);
    const auto utc = system_clock::time_point(milliseconds(1797426855123LL));
    TimedAlarmTransition reading{utc, {3, AlarmKind::H, true, 17, 512.34}, AlarmState::Active};
    // Compared as whole text, so the order of the keys and the lack of spaces count too.
    EXPECT_EQ(AlarmEventJson(&configuration, reading),
              R"({"channel":3,"name":"Inlet pressure","unit":"kPa","kind":"H","state":"active","seq":17,)"
              R"("value":512.34,"time":"2026-12-16T13:14:15.123Z"})");
    // Channel -1 stands for the line itself: it becomes null with an empty name and unit, and the
    // absent sequence number and value become null instead of being left out.
    TimedAlarmTransition line{utc, {-1, AlarmKind::Line, false, std::nullopt, std::nullopt}, AlarmState::Normal};
    EXPECT_EQ(AlarmEventJson(&configuration, line),
              R"({"channel":null,"name":"","unit":"","kind":"losing","state":"normal","seq":null,"value":null,)"
              R"("time":"2026-12-16T13:14:15.123Z"})");
    // The lab's UTF-8 stays as it is, quotes and control characters escaped;
    // a value JSON has no number for is null, never a broken payload.
    AlarmConfiguration odd = configuration;
    odd.channels[3].name = "Fl\u00fcssigkeit \"A\"\t";
    odd.channels[3].unit = "\u00b0C";
    const nlohmann::json parsedOdd = nlohmann::json::parse(AlarmEventJson(&odd, reading));
    EXPECT_EQ(parsedOdd["name"], "Fl\u00fcssigkeit \"A\"\t");
    EXPECT_EQ(parsedOdd["unit"], "\u00b0C");
    TimedAlarmTransition whole{utc, {3, AlarmKind::H, true, 2, 65.0}, AlarmState::Active};
    // Searched in the raw text because parsed numbers 65 and 65.0 compare equal; the comma after
    // 65 rules out "65.0".
    EXPECT_NE(AlarmEventJson(&configuration, whole).find(R"("value":65,)"), std::string::npos);
    TimedAlarmTransition overflow{utc, {3, AlarmKind::H, true, 1, 1.0 / 0.0}, AlarmState::Active};
    EXPECT_TRUE(nlohmann::json::parse(AlarmEventJson(&configuration, overflow))["value"].is_null());

    EXPECT_EQ(ActiveAlarmsJson(&configuration, {}), "[]");
    const nlohmann::json list = nlohmann::json::parse(ActiveAlarmsJson(
        &configuration, {{utc, {3, AlarmKind::H, AlarmState::ActiveAcknowledged, 17, 512.34}},
                         {utc, {3, AlarmKind::Stale, AlarmState::Active, std::nullopt, std::nullopt}}}));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["state"], "acknowledged");
    EXPECT_EQ(list[1]["kind"], "stale");

    const nlohmann::json change = nlohmann::json::parse(ConfigurationChangeJson(&configuration, utc));
    // Channels are keyed by their number written as a string, not by position in an array.
    EXPECT_EQ(change["configuration"]["channels"]["3"]["unit"], "kPa");
    EXPECT_TRUE(nlohmann::json::parse(ConfigurationChangeJson(nullptr, utc))["configuration"].is_null());
}
