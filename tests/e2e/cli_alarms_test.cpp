// velmora-cli's alarms and engineering units against velmora-sim: the
// transitions monitor shows live are those decode finds in its capture, each
// value the scaled reading the simulator sent, to the last bit; the CSV's
// unit columns; stale channels; a bad configuration starts nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "e2e/CliSupport.h"

using namespace e2e;

namespace {

// The simulator's channel c reads about 1000 + 2000 c, so channel 0 crosses
// 5 kPa now and then, and channel 1 is above its limit from the start.
const char* const kConfiguration = R"({"channels": {
    "0": {"name": "Inlet", "unit": "kPa", "scale": {"gain": 0.01, "offset": -5.0}, "limits": {"H": 5.0}},
    "1": {"unit": "m,s", "limits": {"H": 0}},
    "2": {"limits": {"L": 0}}}})";

// Returns the path so that a call can stand directly in an argument list. The stream is a
// temporary, so the file is flushed and closed at the end of that statement, before a child
// process can open it.
std::string WriteFile(const TempDir& dir, const std::string& name, const std::string& text)
{
    const std::string path = dir.Path() + "/" + name;
    std::ofstream(path) << text;
    return path;
}

// The "alarm" members of the JSON lines of out, in order, as JSON text.
std::vector<std::string> AlarmObjects(const std::string& out)
{
    // The members are kept as dumped text, so two lists compare as plain strings. dump() writes an
    // object's keys in sorted order, so the order in which a program printed them makes no
    // difference.
    std::vector<std::string> alarms;
    for (const std::string& line : Lines(out)) {
        // Every line has to be a JSON document: parse throws on anything else, which fails the
        // calling test.
        const nlohmann::json object = nlohmann::json::parse(line);
        if (object.contains("alarm"))
            alarms.push_back(object["alarm"].dump());
    }
    return alarms;
}

// The raw reading of (seq, channel) from the simulator's record.
std::map<std::pair<int, int>, int> RecordedReadings(const std::string& record)
{
    // Keyed by sequence number and channel, the two things an alarm names about its reading. The
    // sequence number is one byte, so a longer run would repeat keys and later readings would
    // replace earlier ones.
    std::map<std::pair<int, int>, int> readings;
    for (const std::string& line : Lines(record)) {
        const nlohmann::json frame = nlohmann::json::parse(line);
        if (frame["type"] != "V")
            continue;
        const std::string hex = frame["msg"];
        std::vector<int> bytes;
        // Two hex digits make one byte. "560700e80301" gives 86 ('V'), 7, 0, 232, 3, 1.
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
        // After the type and sequence number come groups of four bytes: channel, low byte, high
        // byte, aux. In the example above j = 2 stores readings[{7, 0}] = 232 + 256 * 3 = 1000. An
        // incomplete last group is skipped.
        for (std::size_t j = 2; j + 3 < bytes.size(); j += 4)
            readings[{bytes[1], bytes[j]}] = bytes[j + 1] + 256 * bytes[j + 2];
    }
    return readings;
}

}  // namespace

// One run of the simulator is seen three ways: live by monitor, again by decode from the capture
// monitor wrote, and as the raw readings in the simulator's own record. The first two must agree
// with each other, and each alarm's value must follow from the third.
TEST(CliAlarmsTest, MonitorAndTheDecodeOfItsCaptureTellTheSameTransitions)
{
    TempDir dir;
    const std::string config = WriteFile(dir, "inst.json", kConfiguration);
    const std::string capture = dir.Path() + "/line.bin";
    const std::string record = dir.Path() + "/record.jsonl";
    Simulator sim({"--seed", "3", "--count", "40", "--rate", "40", "--stream-at-start", "--record", record});
    const RunResult live =
        Cli({"monitor", "--json", "--config", config, "--capture", capture, "--seconds", "2"}, sim.PortsEnvironment());
    ASSERT_EQ(live.exitCode, 0) << live.err;
    const RunResult decoded = Cli({"decode", capture, "--config", config, "--alarms", "--json"});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;

    const std::vector<std::string> alarms = AlarmObjects(live.out);
    EXPECT_EQ(AlarmObjects(decoded.out), alarms);

    const std::map<std::pair<int, int>, int> readings = RecordedReadings(ReadFile(record));
    // 40 reports of 16 channels, with no pair of sequence number and channel occurring twice.
    // Without that, looking up an alarm's reading below would be ambiguous.
    ASSERT_EQ(readings.size(), 40u * 16u);
    // Per channel the states alternate, active first; channel 1 never clears.
    std::map<int, std::string> last;
    int clears = 0;
    for (const std::string& text : alarms) {
        const nlohmann::json alarm = nlohmann::json::parse(text);
        const int channel = alarm["channel"];
        // Channel 2 has a limit too, but its L is 0 and a reading made of two unsigned bytes
        // cannot fall below that.
        ASSERT_TRUE(channel == 0 || channel == 1) << text;
        EXPECT_EQ(alarm["kind"], "H");
        // at() throws for a pair the simulator never recorded, so an alarm with an invented
        // sequence number fails the test.
        const int raw = readings.at({alarm["seq"].get<int>(), channel});
        // Channel 0 goes through gain and offset, so raw 1000 gives 5.0, exactly its limit, and
        // raw 1001 is above it. Channel 1 has no scale and keeps the raw number.
        const double value = channel == 0 ? 0.01 * raw + -5.0 : raw;
        // The printed number reads back to the very double the rules compared.
        EXPECT_EQ(alarm["value"].get<double>(), value) << text;
        const std::string state = alarm["state"];
        // last[channel] is an empty string for a channel not seen before, so its first alarm
        // passes here and the next line then requires it to be "active".
        EXPECT_NE(state, last[channel]) << text;
        EXPECT_EQ(state, last[channel].empty() || last[channel] == "clear" ? "active" : "clear") << text;
        last[channel] = state;
        if (state == "active") {
            EXPECT_GT(value, channel == 0 ? 5.0 : 0.0) << text;
        } else {
            EXPECT_LT(value, 5.0) << text;
            ++clears;
        }
    }
    // Two empty lists would also have compared equal above, and front() needs an element.
    ASSERT_FALSE(alarms.empty());
    const nlohmann::json first = nlohmann::json::parse(alarms.front());
    EXPECT_EQ(first["channel"], 1);
    EXPECT_EQ(first["seq"], 0);
    EXPECT_EQ(last[1], "active");
    // At least one clear shows that channel 0 crossed its limit in both directions during the run.
    EXPECT_GT(clears, 0) << live.out;
}

TEST(CliAlarmsTest, UnitColumnsAndAlarmsOnStderrBesideTheCsv)
{
    TempDir dir;
    // Inserting before the last character, the outermost closing brace, puts stale_after beside
    // "channels" and not inside it.
    const std::string config =
        WriteFile(dir, "inst.json", std::string(kConfiguration).insert(std::string(kConfiguration).size() - 1,
                                                                      R"(, "stale_after": 0.5)"));
    Simulator sim({"--seed", "4", "--count", "3", "--rate", "20", "--stream-at-start"});
    // The run has to outlast the three reports by more than stale_after, or no channel would go
    // stale before monitor ends.
    const RunResult result =
        Cli({"monitor", "--csv", "--units", "--config", config, "--seconds", "1.5"}, sim.PortsEnvironment());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 1u + 3u * 16u) << result.out;
    EXPECT_EQ(lines[0], "time,seconds,seq,channel,value,aux,units,unit");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // time,seconds,seq,channel,value,aux then the two new columns.
        std::vector<std::string> fields;
        std::size_t start = 0;
        // Only the first six fields are split at commas, because the unit column may hold a quoted
        // comma.
        for (int f = 0; f < 6; ++f) {
            const std::size_t end = lines[i].find(',', start);
            ASSERT_NE(end, std::string::npos) << lines[i];
            fields.push_back(lines[i].substr(start, end - start));
            start = end + 1;
        }
        // For channel 1 the tail looks like 3000,"m,s": units is "3000", and the unit is
        // everything after the first comma, quotes included. A channel without a unit ends in the
        // comma and gives an empty string.
        const std::string tail = lines[i].substr(start);
        const int channel = std::stoi(fields[3]);
        const int raw = std::stoi(fields[4]);
        const std::string units = tail.substr(0, tail.find(','));
        const std::string unit = tail.substr(units.size() + 1);
        EXPECT_EQ(std::stod(units), channel == 0 ? 0.01 * raw + -5.0 : raw) << lines[i];
        EXPECT_EQ(unit, channel == 0 ? "kPa" : channel == 1 ? "\"m,s\"" : "") << lines[i];
    }
    // Channel 1 from the first report; then, the stream over, each channel
    // with limits goes stale, once.
    const std::vector<std::string> alarms = Lines(result.err);
    ASSERT_FALSE(alarms.empty()) << result.err;
    // All three reports are above channel 1's limit, yet only the change to active is printed. The
    // match is by prefix because the value that follows depends on the simulator.
    EXPECT_EQ(std::count_if(alarms.begin(), alarms.end(),
                            [](const std::string& line) {
                                return line.rfind("[alarm] channel 1 H active seq 0 value ", 0) == 0;
                            }),
              1)
        << result.err;
    for (const char* stale : {"[alarm] channel 0 stale active", "[alarm] channel 1 stale active",
                              "[alarm] channel 2 stale active"})
        EXPECT_EQ(std::count(alarms.begin(), alarms.end(), stale), 1) << result.err;
}

TEST(CliAlarmsTest, DecodeOfAKnownCapture)
{
    TempDir dir;
    // The table rises 0.1 per 1000, so 1000, 1010 and 1020 scale to 0.1, 0.101 and 0.102. The
    // limit 0.1005 is first passed at 1010, and 1020 adds no line because the alarm is already
    // active. Channel 3 has no scale, so its raw 1234 is compared with 1235.
    const std::string config = WriteFile(dir, "inst.json", R"({"channels": {
        "0": {"scale": {"table": [[0, 0], [1000, 0.1]]}, "limits": {"H": 0.1005, "deadband": 0.0005}},
        "3": {"limits": {"LL": 1235}}}})");
    const RunResult result = Cli({"decode", kData + "/sample_capture.bin", "--config", config, "--alarms"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> alarms;
    for (const std::string& line : Lines(result.out))
        if (line.rfind("[alarm]", 0) == 0)
            alarms.push_back(line);
    // Channel 0 reads 1000, 1010, 1020: the table's last segment goes on.
    EXPECT_EQ(alarms, (std::vector<std::string>{"[alarm] channel 3 LL active seq 7 value 1234",
                                                "[alarm] channel 0 H active seq 8 value 0.101"}));
    // Without the options, the output is what it always was.
    EXPECT_EQ(Cli({"decode", kData + "/sample_capture.bin"}).out, ReadFile(kData + "/sample_capture.txt"));
}

TEST(CliAlarmsTest, ABadConfigurationStartsNothing)
{
    TempDir dir;
    const std::string bad =
        WriteFile(dir, "bad.json", R"({"channels": {"3": {"scale": {"table": [[0, 0], [10, 1], [5, 2]]}}}})");
    const std::string good = WriteFile(dir, "good.json", kConfiguration);
    const std::string capture = kData + "/sample_capture.bin";
    // Each error is the start of the expected message, after the program and command name. The
    // entry for none.json stops after the path, leaving the reason open.
    struct Case {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"decode", capture, "--config", bad, "--alarms"}, bad + ": channels.3.scale.table: raw values must increase"},
        {{"decode", capture, "--config", dir.Path() + "/none.json", "--alarms"}, dir.Path() + "/none.json: "},
        {{"decode", capture, "--alarms"}, "--config FILE and --alarms go together"},
        {{"decode", capture, "--config", good}, "--config FILE and --alarms go together"},
        {{"decode", capture, "--config", good, "--alarms", "--csv"}, "--alarms goes without --csv"},
        {{"monitor", "--config", bad, "--seconds", "1"}, bad + ": channels.3.scale.table: raw values must increase"},
        {{"monitor", "--csv", "--units", "--seconds", "1"}, "--units goes with --csv and --config FILE"},
        {{"monitor", "--units", "--config", good, "--seconds", "1"}, "--units goes with --csv and --config FILE"},
    };
    // With a simulator streaming, the monitor cases have a working port, so a refusal comes from
    // the arguments or the configuration.
    Simulator sim({"--stream-at-start"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.error);
        const RunResult result = Cli(c.args, sim.PortsEnvironment());
        EXPECT_EQ(result.exitCode, 2);
        // Nothing on stdout shows that the command stopped before it decoded or printed a single
        // frame.
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("velmora-cli " + c.args[0] + ": " + c.error, 0), 0u) << result.err;
    }
}

// A date long past gives the same result whenever the test runs. The configuration sets no limits,
// so --alarms adds no lines and stdout must equal the plain decode text, with the warning alone on
// stderr and exit code 0.
TEST(CliAlarmsTest, OverdueCalibrationIsAWarning)
{
    TempDir dir;
    const std::string config = WriteFile(dir, "inst.json", R"({"channels": {"5": {"due": "2001-01-01"}}})");
    const RunResult result = Cli({"decode", kData + "/sample_capture.bin", "--config", config, "--alarms"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "velmora-cli decode: warning: channels.5: calibration was due on 2001-01-01\n");
    EXPECT_EQ(result.out, ReadFile(kData + "/sample_capture.txt"));
}
