// The Channels window's rows and editor without a window: the value and the
// deviation in units through each kind of scale, the alarm state in words,
// an overdue calibration, and the editor's fields read back by the
// configuration's own reader, every bad field named by its key.
#include <gtest/gtest.h>

#include "present/ChannelsPresenter.h"

namespace {

// Sends the text through the real configuration reader, so the tests work on channels as the
// program would load them. It uses EXPECT because gtest's ASSERT macros need a function that
// returns void.
ChannelConfiguration Parsed(const std::string& channelJson, int channel = 3)
{
    AlarmConfiguration configuration;
    std::string error;
    // For channel 3 and an empty object the text becomes {"channels": {"3": {}}}.
    const std::string text = R"({"channels": {")" + std::to_string(channel) + R"(": )" + channelJson + "}}";
    EXPECT_TRUE(ParseAlarmConfiguration(text, configuration, error)) << error;
    return configuration.Channel(channel);
}

// The value goes through the whole scale, but the deviation is multiplied only by the size of the
// slope there. With gain 0.01 and offset -5, 51000 gives 505 and a deviation of 20 gives 0.2,
// untouched by the offset. The polynomial's coefficients start at the constant: at 1000 the value
// is 1 + 0.001 * 1000 * 1000 = 1001, the slope is 2, and a deviation of 2 becomes 4.
TEST(ChannelsPresenterTest, ValueAndDeviationInUnitsThroughEachScale)
{
    struct Case {
        const char* what;
        const char* channel;
        const char* read;
        const char* stdev;
        const char* value;
        const char* deviation;
    };
    // In the table case 150 lies between 100 and 200, where the slope is 30 / 100 = 0.3. The value
    // is 10 + 50 * 0.3 = 25 and the deviation is 4 * 0.3 = 1.2; the first segment's slope of 0.1
    // would give 0.4.
    const Case cases[] = {
        {"no scale: the raw reading", R"({})", "32768", "12.5", "32768", "12.5"},
        {"gain and offset", R"({"scale": {"gain": 0.01, "offset": -5}})", "51000", "20", "505", "0.2"},
        {"a negative gain: the deviation stays positive", R"({"scale": {"gain": -0.5}})", "100", "3", "-50", "1.5"},
        {"polynomial: its derivative at the reading", R"({"scale": {"poly": [1, 0, 0.001]}})", "1000", "2", "1001",
         "4"},
        {"table: the slope of the reading's segment", R"({"scale": {"table": [[0, 0], [100, 10], [200, 40]]}})",
         "150", "4", "25", "1.2"},
        {"no reading yet", R"({"scale": {"gain": 2}})", "", "", "", ""},
        {"a reading without a deviation", R"({"scale": {"gain": 2}})", "10", "", "20", ""},
    };
    for (const Case& c : cases) {
        const ChannelRow row = PresentChannel(3, Parsed(c.channel), c.read, c.stdev, {}, "2027-01-01");
        EXPECT_EQ(row.value, c.value) << c.what;
        EXPECT_EQ(row.deviation, c.deviation) << c.what;
    }
}

TEST(ChannelsPresenterTest, NamesLimitsStatesAndCalibrationInWordsAndTone)
{
    const ChannelConfiguration pressure = Parsed(
        R"({"name": "Inlet pressure", "unit": "kPa", "limits": {"HH": 600, "H": 500, "L": 50.5},
            "calibrated": "2026-01-02", "due": "2026-07-02"})");
    struct Case {
        const char* what;
        std::vector<AlarmStatus> alarms;
        const char* state;
        AlarmTone tone;
    };
    // Only alarms of the row's own channel count. The words follow the order of the list, but the
    // tone does not: in the fourth case the acknowledged HH comes first and the active H still
    // sets the tone.
    const Case cases[] = {
        {"none stands", {}, "normal", AlarmTone::Normal},
        {"another channel's alarm", {{4, AlarmKind::H, AlarmState::Active, 1, 9.0}}, "normal", AlarmTone::Normal},
        {"one active", {{3, AlarmKind::H, AlarmState::Active, 1, 510.0}}, "H active", AlarmTone::Active},
        {"the worst sets the tone",
         {{3, AlarmKind::HH, AlarmState::ActiveAcknowledged, 1, 610.0}, {3, AlarmKind::H, AlarmState::Active, 1, 610.0}},
         "HH acknowledged, H active", AlarmTone::Active},
        {"returned", {{3, AlarmKind::Stale, AlarmState::ReturnedUnacknowledged, {}, {}}}, "stale returned",
         AlarmTone::Returned},
    };
    for (const Case& c : cases) {
        // The reading of 40000 is far above HH 600, yet the first case expects normal: the state
        // comes from the alarms handed in, not from comparing the value with the limits here.
        const ChannelRow row = PresentChannel(3, pressure, "40000", "5", c.alarms, "2027-01-03");
        EXPECT_EQ(row.state, c.state) << c.what;
        EXPECT_EQ(row.tone, c.tone) << c.what;
    }
    const ChannelRow row = PresentChannel(3, pressure, "40000", "5", {}, "2027-01-03");
    EXPECT_EQ(row.channel, "A/D-3");
    EXPECT_EQ(row.name, "Inlet pressure");
    EXPECT_EQ(row.unit, "kPa");
    // LL is not configured and is left out instead of being shown empty.
    EXPECT_EQ(row.limits, "HH 600, H 500, L 50.5");
    EXPECT_TRUE(row.overdue);
    EXPECT_EQ(row.due, "2026-07-02, overdue");
    // The spoken text puts the column's title before each cell except the channel, which leads on
    // its own.
    EXPECT_EQ(row.spoken, "A/D-3, Name Inlet pressure, Value 40000, Unit kPa, Deviation 5, Limits HH 600, H 500, "
                          "L 50.5, Alarm state normal, Calibration due 2026-07-02, overdue");
    EXPECT_FALSE(PresentChannel(3, pressure, "1", "0", {}, "2026-07-02").overdue) << "due today is not overdue";

    // A channel without limits says so in a plain tone; normal would suggest that something
    // watches it. Channel 15 is the hex digit F.
    const ChannelRow unconfigured = PresentChannel(15, ChannelConfiguration{}, "7", "0", {}, "2027-01-03");
    EXPECT_EQ(unconfigured.channel, "A/D-F");
    EXPECT_EQ(unconfigured.state, "no limits");
    EXPECT_EQ(unconfigured.tone, AlarmTone::Plain);
}

// Taking a channel's fields and applying them unchanged must give back an equal configuration.
// Channel 3 fills every field and has a quote and an accented letter in its name, so escaping on
// the way to the reader is covered too.
TEST(ChannelsPresenterTest, FieldsReadBackToTheSameChannel)
{
    AlarmConfiguration base;
    std::string error;
    ASSERT_TRUE(ParseAlarmConfiguration(
        R"({"channels": {"3": {"name": "Inlet \"A\" \u00e9", "unit": "kPa", "scale": {"gain": 0.01, "offset": -5.0},
             "limits": {"HH": 600, "H": 500, "L": 50, "LL": 10, "deadband": 5, "delay": 2, "latch": true},
             "calibrated": "2026-11-02", "due": "2027-05-02"},
             "7": {"scale": {"poly": [1, 2, 3]}, "limits": {"H": 9}}}, "stale_after": 2.5})",
        base, error))
        << error;
    // Channel 7 has a polynomial that the gain and offset fields cannot show, so applying its
    // empty gain must keep the polynomial. Channel 9 is not in the base; applying its empty fields
    // adds an entry, which is why it is not compared with the base.
    for (const int channel : {3, 7, 9}) {
        AlarmConfiguration out;
        ASSERT_TRUE(ApplyChannelFields(base, channel, FieldsOf(base.Channel(channel)), StaleAfterField(base), out, error))
            << channel << ": " << error;
        if (channel == 9)
            EXPECT_TRUE(out.Channel(9).present) << "an entry, empty";
        else
            EXPECT_EQ(out, base) << channel;
    }
    EXPECT_FALSE(EditableScale(base.Channel(7).scale));
    EXPECT_TRUE(FieldsOf(base.Channel(7)).gain.empty());
}

TEST(ChannelsPresenterTest, BadFieldsAreNamedByTheirKeyAndChangeNothing)
{
    AlarmConfiguration base;
    std::string error;
    ASSERT_TRUE(ParseAlarmConfiguration(R"({"channels": {"3": {"limits": {"H": 500, "L": 50}}}})", base, error));
    // The edits are plain function pointers, so the lambdas in the table must not capture
    // anything.
    struct Case {
        const char* what;
        void (*edit)(ChannelFields&);
        const char* staleAfter;
        const char* error;
    };
    // Index 0 of the limits is HH and index 1 is H. Setting H to 40 is a valid number by itself
    // and fails only against the L of 50 from the base.
    const Case cases[] = {
        {"a word for a limit", [](ChannelFields& f) { f.limits[0] = "lots"; }, "",
         "channels.3.limits.HH: must be a number"},
        {"limits out of order", [](ChannelFields& f) { f.limits[1] = "40"; }, "",
         "channels.3.limits: H (40) must be above L (50)"},
        {"a delay of a fraction", [](ChannelFields& f) { f.delay = "1.5"; }, "",
         "channels.3.limits.delay: must be a whole number of evaluations from 1 to 1000000"},
        {"a gain as a word", [](ChannelFields& f) { f.gain = "x2"; }, "", "channels.3.scale.gain: must be a number"},
        {"a date that is none", [](ChannelFields& f) { f.due = "2027-02-30"; }, "", "channels.3.due: "},
        {"due before calibrated",
         [](ChannelFields& f) {
             // Both dates are real ones, so only their order can be refused.
             f.calibrated = "2027-01-02";
             f.due = "2026-01-02";
         },
         "", "channels.3.due: is before the calibration (2027-01-02)"},
        {"a control character in the name", [](ChannelFields& f) { f.name = "a\nb"; }, "", "channels.3.name: "},
        {"stale after zero", [](ChannelFields&) {}, "0", "stale_after: must be a number of seconds above 0, up to 86400"},
        {"stale after a word", [](ChannelFields&) {}, "soon", "stale_after: must be a number"},
    };
    for (const Case& c : cases) {
        // Fresh fields for each case, so that one bad edit does not carry over into the next.
        ChannelFields fields = FieldsOf(base.Channel(3));
        c.edit(fields);
        AlarmConfiguration out;
        // A marker that neither the base's text nor the cases contain: if a refused edit wrote to
        // the output, it would show.
        out.staleAfter = 99;
        std::string message;
        EXPECT_FALSE(ApplyChannelFields(base, 3, fields, c.staleAfter, out, message)) << c.what;
        // True only when the message begins with the expected text; several cases give just the
        // key and leave the wording after it open.
        EXPECT_EQ(message.rfind(c.error, 0), 0u) << c.what << ": " << message;
        EXPECT_EQ(out.staleAfter, 99) << c.what << ": out is left alone";
    }
    ChannelFields fields = FieldsOf(base.Channel(3));
    // Blanks around a number are accepted. 600 also has to stay above the base's H of 500 to pass
    // the order check.
    fields.limits[0] = " 600 ";
    fields.unit = "kPa";
    AlarmConfiguration out;
    ASSERT_TRUE(ApplyChannelFields(base, 3, fields, "5", out, error)) << error;
    EXPECT_EQ(out.Channel(3).limits[LimitKind::HH], 600);
    EXPECT_EQ(out.Channel(3).unit, "kPa");
    EXPECT_EQ(out.staleAfter, 5);
}

}  // namespace
