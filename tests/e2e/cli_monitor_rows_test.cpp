// velmora-cli monitor --csv and --capture against velmora-sim: the rows are
// the value groups the simulator sent, and a capture decoded afterwards
// tells what the monitor showed.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <regex>

#include "e2e/CliSupport.h"

using namespace e2e;

namespace {

const char* const kCsvHeader = "time,seconds,seq,channel,value,aux";

Bytes HexBytes(const std::string& hex)
{
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// "seq,channel,value,aux" of every value group the simulator wrote, from its
// --record lines (the message bytes as meant).
std::vector<std::string> RecordedGroups(const std::string& record)
{
    std::vector<std::string> groups;
    for (const std::string& line : Lines(record)) {
        JsonObject frame = ParseLine(line);
        if (frame.strings["type"] != "V")
            continue;
        const Bytes message = HexBytes(frame.strings["msg"]);
        for (std::size_t j = 2; j + 3 < message.size(); j += 4)
            groups.push_back(std::to_string(message[1]) + "," + std::to_string(message[j]) + "," +
                             std::to_string(message[j + 1] + 256 * message[j + 2]) + "," +
                             std::to_string(message[j + 3]));
    }
    return groups;
}

std::vector<std::string> Fields(const std::string& row)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t end; (end = row.find(',', start)) != std::string::npos; start = end + 1)
        fields.push_back(row.substr(start, end - start));
    fields.push_back(row.substr(start));
    return fields;
}

// Seconds since 1970 of "2026-12-15T13:14:15.123Z", or -1 when the text is
// not of exactly that form.
double IsoUtcSeconds(const std::string& text)
{
    static const std::regex form(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d{3})Z$)");
    std::smatch parts;
    if (!std::regex_match(text, parts, form))
        return -1;
    std::tm utc{};
    utc.tm_year = std::stoi(parts[1]) - 1900;
    utc.tm_mon = std::stoi(parts[2]) - 1;
    utc.tm_mday = std::stoi(parts[3]);
    utc.tm_hour = std::stoi(parts[4]);
    utc.tm_min = std::stoi(parts[5]);
    utc.tm_sec = std::stoi(parts[6]);
    return static_cast<double>(::timegm(&utc)) + std::stoi(parts[7]) / 1000.0;
}

double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The bytes of a "Read:" chunk log, as the test reads it.
Bytes ChunkBytes(const std::string& text)
{
    Bytes bytes;
    std::size_t at = 5;
    while (at < text.size() && text[at] != '\r') {
        const std::size_t blank = text.find(' ', at);
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(at, blank - at))));
        at = blank + 1;
    }
    return bytes;
}

// Texts about the port rather than about bytes read; no capture holds them.
// (The reader may find the port closed by the disconnect in mid-pass.)
bool IsPortText(const std::string& text)
{
    return text == "Com port opened\r\n" || text == "Port closed\r\n" ||
           text == "Com port not open at read\r\n";
}

struct JsonRun {
    std::map<std::string, std::vector<std::string>> textsByPane;  // "Read:" logs and port texts left out
    Bytes chunkBytes;                                             // all "Read:" logs, in order
    std::vector<std::string> read, stdev;
};

JsonRun ReadJsonRun(const std::string& out)
{
    JsonRun run;
    const std::vector<std::string> lines = Lines(out);
    EXPECT_FALSE(lines.empty());
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        JsonObject object = ParseLine(lines[i]);
        const std::string& text = object.strings["text"];
        if (text.rfind("Read:", 0) == 0) {
            const Bytes chunk = ChunkBytes(text);
            run.chunkBytes.insert(run.chunkBytes.end(), chunk.begin(), chunk.end());
        } else if (!IsPortText(text)) {
            run.textsByPane[object.strings["pane"]].push_back(text);
        }
    }
    if (!lines.empty()) {
        JsonObject readings = ParseLine(lines.back());
        run.read = readings.arrays["read"];
        run.stdev = readings.arrays["stdev"];
    }
    return run;
}

}  // namespace

// ---- monitor --csv ----

TEST(CliMonitorCsvTest, OneRowPerValueGroupExactlyAsTheSimulatorSentIt)
{
    TempDir dir;
    const std::string record = dir.Path() + "/record.jsonl";
    Simulator sim({"--seed", "23", "--count", "5", "--rate", "20", "--stream-at-start", "--record", record});
    const double before = WallSeconds();
    const RunResult result = Cli({"monitor", "--csv", "--seconds", "1.5"}, sim.PortsEnvironment());
    const double after = WallSeconds();
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const std::vector<std::string> expected = RecordedGroups(ReadFile(record));
    ASSERT_EQ(expected.size(), 5u * 16u);
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 1 + expected.size()) << result.out;
    EXPECT_EQ(lines[0], kCsvHeader);

    std::vector<std::string> groups;
    double lastSeconds = 0;
    std::map<std::string, std::string> timeOfSeq;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> fields = Fields(lines[i]);
        ASSERT_EQ(fields.size(), 6u) << lines[i];
        groups.push_back(fields[2] + "," + fields[3] + "," + fields[4] + "," + fields[5]);

        const double wall = IsoUtcSeconds(fields[0]);
        EXPECT_GE(wall, before - 0.001) << lines[i];
        EXPECT_LE(wall, after) << lines[i];
        EXPECT_TRUE(std::regex_match(fields[1], std::regex(R"(^\d+\.\d{3}$)"))) << lines[i];
        const double seconds = std::stod(fields[1]);
        EXPECT_GE(seconds, lastSeconds);
        EXPECT_LE(seconds, after - before);
        lastSeconds = seconds;
        // The groups of one report arrived together and share their time.
        const std::string time = fields[0] + "," + fields[1];
        auto [known, added] = timeOfSeq.emplace(fields[2], time);
        EXPECT_TRUE(added || known->second == time) << lines[i];
    }
    EXPECT_EQ(groups, expected);
    EXPECT_TRUE(result.err.empty()) << result.err;
}

TEST(CliMonitorCsvTest, RowsReachAPipeAsTheyArriveAndNothingElseIsWritten)
{
    Simulator sim({"--count", "2", "--rate", "10", "--stream-at-start"});
    Process monitor({kCli, "monitor", "--csv"}, sim.PortsEnvironment());
    EXPECT_EQ(monitor.ReadLine(5s).value_or(""), kCsvHeader);
    // The monitor still runs: the rows are in the pipe because they were
    // flushed, not because the program ended.
    for (int row = 0; row < 2 * 16; ++row) {
        const std::optional<std::string> line = monitor.ReadLine(5s);
        ASSERT_TRUE(line.has_value()) << "row " << row;
        EXPECT_EQ(Fields(*line).size(), 6u) << *line;
    }
    monitor.Signal(SIGINT);
    EXPECT_EQ(monitor.Wait(5s), 0);
    // No readings after the rows: the output stays one CSV table.
    EXPECT_EQ(Lines(monitor.Out()).size(), 1u + 2u * 16u) << monitor.Out();
}

// ---- monitor --capture ----

TEST(CliMonitorCaptureTest, DecodingTheCaptureTellsWhatTheMonitorShowed)
{
    TempDir dir;
    const std::string capture = dir.Path() + "/line.bin";
    // A rough line: corrected bit flips, junk, frames no console asks for,
    // bytes in odd pieces. The capture must hold every byte as read.
    Simulator sim({"--seed", "5", "--count", "6", "--rate", "30", "--stream-at-start", "--flip", "0.03",
                   "--junk", "0.3", "--unknown", "0.3", "--chunks"});
    const RunResult monitored =
        Cli({"monitor", "--json", "--capture", capture, "--seconds", "1.5"}, sim.PortsEnvironment());
    ASSERT_EQ(monitored.exitCode, 0) << monitored.err;
    const RunResult decoded = Cli({"decode", "--json", capture});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;

    JsonRun live = ReadJsonRun(monitored.out);
    JsonRun offline = ReadJsonRun(decoded.out);
    EXPECT_EQ(Text(live.chunkBytes), ReadFile(capture));
    EXPECT_EQ(live.textsByPane["comresp"].size(), 6u);
    EXPECT_EQ(live.textsByPane["comments"], std::vector<std::string>{"stream off\r\n"});
    // The reports, and the statistics built from them, come out the same.
    EXPECT_EQ(offline.textsByPane, live.textsByPane);
    EXPECT_EQ(offline.read, live.read);
    EXPECT_EQ(offline.stdev, live.stdev);
    EXPECT_NE(live.read, std::vector<std::string>(16, "32768"));
}

TEST(CliMonitorCaptureTest, CapturesAlongsideTheCsvRows)
{
    TempDir dir;
    const std::string capture = dir.Path() + "/line.bin";
    Simulator sim({"--seed", "9", "--count", "3", "--rate", "20", "--stream-at-start"});
    const RunResult rows =
        Cli({"monitor", "--csv", "--capture=" + capture, "--seconds", "1"}, sim.PortsEnvironment());
    ASSERT_EQ(rows.exitCode, 0) << rows.err;
    const RunResult decoded = Cli({"decode", capture});
    std::size_t groups = 0;
    for (const std::string& line : Lines(decoded.out))
        if (line.rfind("[comresp]    ", 0) == 0)
            groups += static_cast<std::size_t>(std::count(line.begin(), line.end(), ':'));
    EXPECT_EQ(groups, Lines(rows.out).size() - 1);
    EXPECT_EQ(groups, 3u * 16u);
}

TEST(CliMonitorCaptureTest, BadCombinationsAndUnwritableCapture)
{
    TempDir dir;
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"monitor", "--csv", "--json"}, "--csv and --json"},
        {{"monitor", "--capture"}, "needs a value"},
        {{"monitor", "--csv=yes"}, "takes no value"},
        {{"monitor", "--capture", dir.Path() + "/missing/line.bin"}, dir.Path() + "/missing/line.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const RunResult result = Cli(c.args, {{"VELMORA_PORTS", dir.Path()}});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(Contains(result.err, "velmora-cli monitor: ")) << result.err;
        EXPECT_TRUE(Contains(result.err, c.message)) << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
}

// ---- monitor --health and decode --health ----

namespace {

// The "[health] ..." lines of a text, and the value of `name=` in a line.
std::vector<std::string> HealthLines(const std::string& text)
{
    std::vector<std::string> found;
    for (const std::string& line : Lines(text))
        if (line.rfind("[health] ", 0) == 0)
            found.push_back(line);
    return found;
}

std::string Counter(const std::string& line, const std::string& name)
{
    const std::size_t at = line.find(" " + name + "=");
    if (at == std::string::npos)
        return "(none)";
    const std::size_t from = at + name.size() + 2;
    return line.substr(from, line.find(' ', from) - from);
}

}  // namespace

TEST(CliHealthTest, LiveCountersAgreeWithTheCaptureDecodedAfterwards)
{
    TempDir dir;
    const std::string capture = dir.Path() + "/line.bin";
    // (No frames of unknown types: they stay in the buffer and keep the junk
    // behind them there, which the soak accounts for.)
    Simulator sim({"--seed", "31", "--count", "8", "--rate", "20", "--stream-at-start", "--flip", "0.05",
                   "--junk", "0.5", "--chunks"});
    const RunResult live = Cli({"monitor", "--csv", "--capture", capture, "--health=0.4", "--seconds", "1.5"},
                               sim.PortsEnvironment());
    ASSERT_EQ(live.exitCode, 0) << live.err;
    // Every 0.4 s and once at the end: the output on stdout stays a CSV table.
    const std::vector<std::string> periodic = HealthLines(live.err);
    ASSERT_GE(periodic.size(), 3u) << live.err;
    EXPECT_TRUE(HealthLines(live.out).empty());
    const std::string last = periodic.back();
    EXPECT_TRUE(std::regex_search(last, std::regex(R"(^\[health\] (clean|correcting|losing) \()"))) << last;
    EXPECT_EQ(Counter(last, "bytes_read"), std::to_string(ReadFile(capture).size())) << last;

    const RunResult offline = Cli({"decode", "--health", capture});
    ASSERT_EQ(offline.exitCode, 0) << offline.err;
    const std::vector<std::string> decoded = HealthLines(offline.out);
    ASSERT_EQ(decoded.size(), 1u) << offline.out;
    for (const char* name : {"bytes_read", "frames", "corrected_codewords", "unreadable_codewords",
                             "junk_bytes", "interrupted_bytes", "buffered_bytes", "seq_gaps"})
        EXPECT_EQ(Counter(last, name), Counter(decoded[0], name)) << name;
    EXPECT_NE(Counter(last, "corrected_codewords"), "0") << last;
    EXPECT_NE(Counter(last, "junk_bytes"), "0") << last;
    // The monitor's own Disconnect is no failed read.
    EXPECT_EQ(Counter(last, "failed_reads"), "0") << last;
}

TEST(CliHealthTest, JsonOutputCarriesAHealthObjectBeforeTheReadings)
{
    Simulator sim({"--seed", "4", "--count", "2", "--rate", "20", "--stream-at-start"});
    const RunResult live = Cli({"monitor", "--json", "--health", "--seconds", "1"}, sim.PortsEnvironment());
    ASSERT_EQ(live.exitCode, 0) << live.err;
    const std::vector<std::string> lines = Lines(live.out);
    ASSERT_GE(lines.size(), 2u);
    const std::string& health = lines[lines.size() - 2];
    EXPECT_TRUE(std::regex_match(health, std::regex(R"(^\{"t": [0-9.]+, "health": \{"bytes_read": [1-9][0-9]*, )"
                                                    R"("frames": \{"E": 0, "O": 0, "V": 2, "C": 1\}, .*)"
                                                    R"("verdict": "clean", "reason": "[^"]+"\}\}$)")))
        << health;
    EXPECT_EQ(lines.back().rfind("{\"t\": ", 0), 0u);
    EXPECT_TRUE(Contains(lines.back(), "\"read\": [")) << lines.back();

    const RunResult decoded = Cli({"decode", "--json", "--health", kData + "/sample_capture.bin"});
    const std::vector<std::string> offline = Lines(decoded.out);
    ASSERT_FALSE(offline.empty());
    EXPECT_EQ(offline.back().rfind("{\"health\": {\"bytes_read\": 135, \"frames\": {\"E\": 2, \"O\": 1, "
                                   "\"V\": 4, \"C\": 2}, \"corrected_codewords\": 1, ", 0),
              0u)
        << offline.back();
}

TEST(CliHealthTest, BadHealthPeriods)
{
    TempDir dir;
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"monitor", "--health=0"}, "--health must be a number of seconds from 0.1, not '0'"},
        {{"monitor", "--health=soon"}, "not 'soon'"},
        // The period is only given after "=": a word after --health is a word.
        {{"monitor", "--health", "5"}, "unexpected argument '5'"},
        {{"decode", "--health=1"}, "option --health takes no value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const RunResult result = Cli(c.args, {{"VELMORA_PORTS", dir.Path()}});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(Contains(result.err, c.message)) << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
}
