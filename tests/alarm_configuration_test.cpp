// An instrument's channel configuration: the scales from raw readings to
// units, the strict reading of the JSON file (every error names its key and
// changes nothing), the text it is saved as, and the calibration warnings.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "alarms/AlarmConfiguration.h"
#include "support/TempDir.h"

using velmoratest::TempDir;

namespace {

// The valid baseline that three tests parse: one channel with a linear scale and all four limits.
// Its numbers are repeated in their expectations, such as HH 600 in the message for a raised H, so
// a change here has to be carried there.
const char* const kExample = R"({"channels": {"3": {"name": "Inlet pressure", "unit": "kPa",
    "scale": {"gain": 0.01, "offset": -5.0},
    "limits": {"HH": 600, "H": 500, "L": 50, "LL": 10, "deadband": 5, "delay": 2, "latch": false},
    "calibrated": "2026-11-02", "due": "2027-05-02"}}, "stale_after": 5.0})";

// Fills the scale directly, past the parser's checks, so the caller must give at least two points
// with increasing raw values.
ChannelScale Table(std::vector<std::pair<double, double>> points)
{
    ChannelScale scale;
    scale.kind = ChannelScale::Kind::Table;
    scale.points = std::move(points);
    return scale;
}

TEST(ChannelScale, ValuesAndSlopes)
{
    // Left as constructed: the first case relies on a default scale giving the raw reading back
    // with slope 1.
    ChannelScale none;
    ChannelScale linear;
    linear.kind = ChannelScale::Kind::Linear;
    linear.gain = 0.01;
    linear.offset = -5;
    ChannelScale poly;
    poly.kind = ChannelScale::Kind::Polynomial;
    poly.coefficients = {1, 2, 3};  // 1 + 2x + 3x^2
    const ChannelScale table = Table({{100, 0}, {200, 10}, {400, 30}});
    // Holds the scale by reference, so the scales above must outlive the table. The expected
    // numbers come by hand: 0.01 * 51234 - 5 = 507.34; the polynomial at 2 is 1 + 4 + 12 = 17 with
    // slope 2 + 6 * 2 = 14; the table at 0 runs back 100 counts from its first point, 0 - 100 *
    // 0.1 = -10, and at 600 runs on 200 counts from its last, 30 + 200 * 0.1 = 50.
    struct Case {
        const char* what;
        const ChannelScale& scale;
        double raw, value, slope;
    } cases[] = {
        {"none is the raw reading", none, 1234, 1234, 1},
        {"gain and offset", linear, 51234, 507.34, 0.01},
        {"polynomial", poly, 2, 17, 14},
        {"table, on a point: the segment that starts there", table, 200, 10, 0.1},
        {"table, inside a segment", table, 300, 20, 0.1},
        {"table, below its first point: the first segment goes on", table, 0, -10, 0.1},
        {"table, above its last point: the last segment goes on", table, 600, 50, 0.1},
        {"table, at its last point", table, 400, 30, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Compared within a tolerance, since factors such as 0.01 have no exact binary form.
        EXPECT_NEAR(c.scale.Apply(c.raw), c.value, 1e-9);
        EXPECT_NEAR(c.scale.Slope(c.raw), c.slope, 1e-12);
    }
    // The first segment's slope below, not the last's.
    EXPECT_NEAR(table.Slope(50), 0.1, 1e-12);
}

TEST(ChannelScale, RawForAValueWhereTheScaleGoesOneWay)
{
    ChannelScale linear;
    linear.kind = ChannelScale::Kind::Linear;
    linear.gain = 0.01;
    linear.offset = -5;
    // The inverse of gain and offset: (500 + 5) / 0.01 = 50500. The value 1000 on the next line
    // would need 100500 counts, so no raw reading is returned.
    EXPECT_NEAR(*linear.RawFor(500), 50500, 1e-6);
    EXPECT_FALSE(linear.RawFor(1000));  // beyond 65535 counts
    const ChannelScale table = Table({{0, 0}, {1000, 100}, {65535, 6553.5}});
    // 50 lies in the first segment, which rises 100 over 1000 counts, so the raw value is 50 / 0.1
    // = 500.
    EXPECT_NEAR(*table.RawFor(50), 500, 1e-6);
    ChannelScale bowl;
    bowl.kind = ChannelScale::Kind::Polynomial;
    // The slope is -1000 + 0.02x, zero at x = 50000. That turn lies within the 0 to 65535 counts,
    // so the scale has no single inverse.
    bowl.coefficients = {0, -1000, 0.01};  // falls to 50000, then rises
    EXPECT_FALSE(bowl.RawFor(100));
}

TEST(AlarmConfiguration, ReadsTheExample)
{
    AlarmConfiguration configuration;
    std::string error;
    // An assertion that ends the test on failure, because the limits and staleAfter are
    // dereferenced below and must hold values by then.
    ASSERT_TRUE(ParseAlarmConfiguration(kExample, configuration, error)) << error;
    const ChannelConfiguration& inlet = configuration.Channel(3);
    EXPECT_TRUE(inlet.present);
    EXPECT_EQ(inlet.name, "Inlet pressure");
    EXPECT_EQ(inlet.unit, "kPa");
    EXPECT_EQ(inlet.scale.kind, ChannelScale::Kind::Linear);
    EXPECT_DOUBLE_EQ(inlet.scale.Apply(51234), 0.01 * 51234 - 5.0);
    EXPECT_EQ(*inlet.limits[LimitKind::HH], 600);
    EXPECT_EQ(*inlet.limits[LimitKind::LL], 10);
    EXPECT_EQ(inlet.limits.deadband, 5);
    EXPECT_EQ(inlet.limits.delay, 2);
    EXPECT_FALSE(inlet.limits.latch);
    EXPECT_EQ(inlet.due, "2027-05-02");
    EXPECT_EQ(*configuration.staleAfter, 5.0);
    // Channels the text does not name must stay absent, not merely empty.
    for (int channel = 0; channel < ALARM_CHANNELS; ++channel)
        if (channel != 3) {
            EXPECT_FALSE(configuration.Channel(channel).present) << channel;
        }

    // A partial set of limits: defaults for the rest.
    ASSERT_TRUE(ParseAlarmConfiguration(R"({"channels": {"15": {"limits": {"H": 1}}}})", configuration, error));
    EXPECT_EQ(configuration.Channel(15).limits.delay, 1);
    EXPECT_EQ(configuration.Channel(15).limits.deadband, 0);
    EXPECT_FALSE(configuration.Channel(15).limits[LimitKind::HH]);
    // The same object held 5.0 from the example, so no value here shows that a successful parse
    // also clears what the new text leaves out.
    EXPECT_FALSE(configuration.staleAfter);
}

TEST(AlarmConfiguration, EveryErrorNamesItsKeyAndChangesNothing)
{
    // Each error is the start of the expected message, so an entry may stop before the variable
    // part, as "not JSON: " does. Positions in a path count from 0: table.1.1 is the second number
    // of the second point. Limits must differ strictly, so H and L both at 50 are refused, and a
    // channel has one spelling, so "03" is refused though 3 is in range.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {R"({"channels": {"3": {"scale": {"table": [[0, 0], [10, 1], [10, 2]]}}}})",
         "channels.3.scale.table: raw values must increase"},
        {R"({"channels": {"3": {"scale": {"table": [[5, 0], [1, 1]]}}}})",
         "channels.3.scale.table: raw values must increase"},
        {R"({"channels": {"3": {"scale": {"table": [[0, 0]]}}}})",
         "channels.3.scale.table: must be a list of 2 to 1000 points [raw, value]"},
        {R"({"channels": {"3": {"scale": {"table": [[0, 0], [1, "x"]]}}}})",
         "channels.3.scale.table.1.1: must be a number"},
        {R"({"channels": {"3": {"scale": {"gain": 2, "poly": [1]}}}})", "channels.3.scale: one of"},
        {R"({"channels": {"3": {"scale": {"poly": []}}}})", "channels.3.scale.poly: must be a list of 1 to 16 numbers"},
        {R"({"channels": {"3": {"scale": {"gain": "2"}}}})", "channels.3.scale.gain: must be a number"},
        {R"({"channels": {"16": {}}})", "channels.16: a channel is a number from 0 to 15"},
        {R"({"channels": {"03": {}}})", "channels.03: a channel is a number from 0 to 15"},
        {R"({"channels": {"-1": {}}})", "channels.-1: a channel is a number from 0 to 15"},
        {R"({"channels": {"3": {"limits": {"H": 500, "HH": 400}}}})",
         "channels.3.limits: HH (400) must be above H (500)"},
        {R"({"channels": {"3": {"limits": {"L": 50, "H": 50}}}})", "channels.3.limits: H (50) must be above L (50)"},
        {R"({"channels": {"3": {"limits": {"H": 1, "deadband": -1}}}})", "channels.3.limits.deadband: must be 0 or more"},
        {R"({"channels": {"3": {"limits": {"H": 1, "delay": 0}}}})",
         "channels.3.limits.delay: must be a whole number of evaluations from 1 to 1000000"},
        {R"({"channels": {"3": {"limits": {"H": 1, "delay": 1.5}}}})",
         "channels.3.limits.delay: must be a whole number"},
        {R"({"channels": {"3": {"limits": {"H": 1, "latch": 1}}}})", "channels.3.limits.latch: must be true or false"},
        {R"({"channels": {"3": {"limits": {"HI": 1}}}})", "channels.3.limits.HI: unknown key"},
        {R"({"channels": {"3": {"limits": {"H": 1, "H": 2}}}})", "channels.3.limits.H: given twice"},
        {R"({"channels": {"3": {"due": "2027-02-30"}}})", "channels.3.due: must be a date as \"YYYY-MM-DD\""},
        {R"({"channels": {"3": {"calibrated": "2027-01-02", "due": "2026-01-02"}}})",
         "channels.3.due: is before the calibration (2027-01-02)"},
        {R"({"channels": {"3": {"unit": "k\nPa"}}})", "channels.3.unit: no control characters"},
        {R"({"channels": {"3": {"name": 7}}})", "channels.3.name: must be a string"},
        {R"({"channels": [], "stale_after": 5})", "channels: must be an object"},
        {R"({"stale_after": 0})", "stale_after: must be a number of seconds above 0"},
        {R"({"stale": 5})", "stale: unknown key"},
        {R"([1, 2])", "the configuration: must be an object"},
        {R"({"channels": {)", "not JSON: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        AlarmConfiguration configuration;
        std::string error;
        // Every case starts from a filled configuration; with an empty one, a failed parse that
        // cleared the object would go unnoticed.
        ASSERT_TRUE(ParseAlarmConfiguration(kExample, configuration, error));
        const AlarmConfiguration before = configuration;
        EXPECT_FALSE(ParseAlarmConfiguration(c.text, configuration, error));
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_TRUE(configuration == before);
    }
}

TEST(AlarmConfiguration, SavedTextReadsBackTheSame)
{
    AlarmConfiguration configuration;
    std::string error;
    ASSERT_TRUE(ParseAlarmConfiguration(kExample, configuration, error));
    ChannelConfiguration& ch0 = configuration.channels[0];
    ch0.present = true;
    ch0.unit = "°C";
    // The second value needs all 17 significant digits; written with 16 it would read back as 125.
    ch0.scale = Table({{0, -40.1}, {65535, 125.00000000000003}});
    // The sum is 0.30000000000000004 as a double, not 0.3, so a shortened number in the file would
    // fail the comparison below.
    ch0.limits.limit[static_cast<int>(LimitKind::L)] = 0.1 + 0.2;
    configuration.channels[7].present = true;
    configuration.channels[7].scale.kind = ChannelScale::Kind::Polynomial;
    // Very small coefficients: a few fixed decimals would save 1e-300 as zero.
    configuration.channels[7].scale.coefficients = {1e-300, 2.5, -1e-9};

    TempDir folder;
    const std::string path = folder.Path() + "/inst.json";
    ASSERT_TRUE(SaveAlarmConfiguration(path, configuration, error)) << error;
    AlarmConfiguration again;
    ASSERT_TRUE(LoadAlarmConfiguration(path, again, error)) << error;
    // Exact equality, with no tolerance: every number must come back as the same double.
    EXPECT_TRUE(again == configuration) << AlarmConfigurationText(again);
    EXPECT_TRUE(CheckAlarmConfiguration(configuration, error)) << error;

    // The editor's mistakes are caught by the file's rules.
    configuration.channels[3].limits.limit[static_cast<int>(LimitKind::H)] = 700;
    // HH is still 600 from the example, so an H of 700 breaks the order. The check works on the
    // object in memory and gives the message with the key path, but no file name.
    EXPECT_FALSE(CheckAlarmConfiguration(configuration, error));
    EXPECT_EQ(error, "channels.3.limits: HH (600) must be above H (700)");
}

TEST(AlarmConfiguration, FilesThatAreNotConfigurations)
{
    TempDir folder;
    AlarmConfiguration configuration;
    std::string error;
    EXPECT_FALSE(LoadAlarmConfiguration(folder.Path() + "/missing.json", configuration, error));
    // Only the path prefix is compared; the reason after it is left open.
    EXPECT_EQ(error.rfind(folder.Path() + "/missing.json: ", 0), 0u) << error;
    // The folder itself exists but is not a file, which must give a different error from a missing
    // path.
    EXPECT_FALSE(LoadAlarmConfiguration(folder.Path(), configuration, error));
    EXPECT_EQ(error, folder.Path() + ": not a regular file");
    const std::string big = folder.Path() + "/big.json";
    // One byte over the limit. The unnamed stream is destroyed at the end of the statement, so the
    // bytes are written out before the load. Blanks are not valid JSON either, so the expected
    // message shows that the size is judged before the content.
    std::ofstream(big) << std::string(kConfigurationFileLimit + 1, ' ');
    EXPECT_FALSE(LoadAlarmConfiguration(big, configuration, error));
    EXPECT_EQ(error, big + ": larger than 1024 KiB");
    const std::string bad = folder.Path() + "/bad.json";
    std::ofstream(bad) << R"({"channels": {"3": {"limits": {"deadband": -1}}}})";
    EXPECT_FALSE(LoadAlarmConfiguration(bad, configuration, error));
    // A content error keeps the parser's own text, with the file's path put in front.
    EXPECT_EQ(error, bad + ": channels.3.limits.deadband: must be 0 or more");
}

TEST(AlarmConfiguration, OverdueCalibrationIsAWarningNotAnError)
{
    AlarmConfiguration configuration;
    std::string error;
    ASSERT_TRUE(ParseAlarmConfiguration(
        R"({"channels": {"1": {"name": "Flow", "due": "2026-01-01"}, "2": {"due": "2026-12-16"}, "3": {}}})",
        configuration, error))
        << error;
    // Today is passed in as text, so the result does not depend on the clock. Only channel 1 is
    // overdue: channel 2 is due on this very day, which still counts as in time, and channel 3 has
    // no due date.
    const std::vector<std::string> warnings = CalibrationWarnings(configuration, "2026-12-16");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "channels.1 (Flow): calibration was due on 2026-01-01");
    // The day itself changes from run to run, so only the length is checked: 4 + 1 + 2 + 1 + 2 =
    // 10 characters for YYYY-MM-DD.
    EXPECT_EQ(LocalDateToday().size(), 10u);
}

}  // namespace
