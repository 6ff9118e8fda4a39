// velmora-cli service against the simulator and a real mosquitto started by
// the test on a loopback port: it records and publishes the same reports at
// once, tells its status line with every part, continues in a new piece
// after kill -9 and a restart (the broker saying offline by the last will
// and online again) without touching what is already on disk, and ends with
// the exit status that says why. With a channel configuration the alarms
// are watched, told, recorded and published; a bad one starts nothing.
#include <gtest/gtest.h>

#ifdef VELMORA_HAVE_PUBLISH

#include <csignal>
#include <map>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "e2e/CliSupport.h"
#include "e2e/FrameRecord.h"
#include "e2e/RecordingFiles.h"
#include "support/Broker.h"
#include "support/MqttClient.h"
#include "support/WaitFor.h"

using namespace e2e;
using namespace recordingtest;
using velmoratest::Broker;
using velmoratest::MqttClient;
using velmoratest::WaitFor;

namespace {

const std::string kStatus = "velmora/rig/status";
const std::string kValues = "velmora/rig/values";

#define REQUIRE_BROKER(broker)                                                  \
    if (velmoratest::MosquittoProgram().empty()) {                              \
        GTEST_SKIP() << "mosquitto is not installed (scripts/install-deps.sh)"; \
    }                                                                           \
    ASSERT_TRUE((broker).Running()) << (broker).Log()

std::vector<std::string> ServiceArgs(const std::string& folder, const Broker& broker,
                                     std::vector<std::string> more = {})
{
    std::vector<std::string> args = {kCli,      "service", "--port",       "9",   "--record",
                                     folder,    "--publish", broker.Url(), "--instrument", "rig"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// "seq,channel,value,aux" of every group of a values payload, in order.
std::vector<std::string> GroupsOfPayloads(const std::vector<std::string>& payloads)
{
    std::vector<std::string> groups;
    for (const std::string& payload : payloads) {
        const nlohmann::json json = nlohmann::json::parse(payload, nullptr, false);
        if (json.is_discarded() || !json.contains("groups"))
            continue;
        for (const nlohmann::json& group : json["groups"])
            groups.push_back(std::to_string(json["seq"].get<int>()) + "," +
                             std::to_string(group["channel"].get<int>()) + "," +
                             std::to_string(group["value"].get<int>()) + "," + std::to_string(group["aux"].get<int>()));
    }
    return groups;
}

// The same of every value report the simulator's record lists.
std::vector<std::string> RecordedGroups(const std::string& recordPath)
{
    std::vector<std::string> groups;
    RecordTail record(recordPath);
    for (const RecordedFrame& frame : record.ReadNew()) {
        const std::vector<std::uint8_t>& m = frame.message;
        if (m.empty() || m[0] != 'V')
            continue;
        for (std::size_t j = 2; j + 3 < m.size(); j += 4)
            groups.push_back(std::to_string(m[1]) + "," + std::to_string(m[j]) + "," +
                             std::to_string(m[j + 1] + 256 * m[j + 2]) + "," + std::to_string(m[j + 3]));
    }
    return groups;
}

// The value table of every piece of folder, joined in order.
std::vector<std::string> RecordingGroups(const std::string& folder)
{
    std::vector<std::string> groups;
    for (const std::string& stem : PieceStems(folder))
        for (const std::string& row : ValueColumns(ReadFile(folder + "/" + stem + ".csv")))
            groups.push_back(row);
    return groups;
}

// Whether part is found in whole, in order, within whole (each of part's
// groups at a later place than the one before).
bool InOrderWithin(const std::vector<std::string>& part, const std::vector<std::string>& whole)
{
    std::size_t at = 0;
    for (const std::string& group : part) {
        while (at < whole.size() && whole[at] != group)
            ++at;
        if (at == whole.size())
            return false;
        ++at;
    }
    return true;
}

std::string Last(const MqttClient& client, const std::string& topic)
{
    const std::vector<std::string> payloads = client.Payloads(topic);
    return payloads.empty() ? "" : payloads.back();
}

const std::string& ErrSoFar(Process& process)
{
    process.Wait(20ms);
    return process.Err();
}

// The status lines the service wrote so far.
std::vector<std::string> StatusLines(const std::string& err)
{
    static const std::regex time("^velmora-cli service: \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z; .*");
    std::vector<std::string> lines;
    for (const std::string& line : Lines(err))
        if (std::regex_match(line, time))
            lines.push_back(line);
    return lines;
}

}  // namespace

TEST(ServiceTest, RecordsAndPublishesEveryReportAtOnceAndTellsItsStatusLine)
{
    Broker broker;
    REQUIRE_BROKER(broker);
    TempDir dir;
    const std::string record = dir.Entry("sim.jsonl");
    const std::string folder = dir.Entry("rec");
    // 80 reports at 40 a second, with corrected bit flips and junk between.
    Simulator sim({"--seed", "7", "--count", "80", "--rate", "40", "--stream-at-start", "--flip", "0.02", "--junk",
                   "0.05", "--record", record});
    ASSERT_TRUE(sim.Listening());
    MqttClient subscriber(broker.Port(), kValues);
    ASSERT_TRUE(subscriber.WaitReady());

    Process service(ServiceArgs(folder, broker, {"--status-every", "0.3"}), sim.PortsEnvironment());
    ASSERT_TRUE(WaitFor([&] { return subscriber.Count(kValues) >= 80; }, 15s)) << ErrSoFar(service);
    std::this_thread::sleep_for(700ms);  // a status line after the last report
    service.Signal(SIGTERM);
    EXPECT_EQ(service.Wait(10s), 0) << service.Err();

    const std::vector<std::string> written = RecordedGroups(record);
    ASSERT_EQ(written.size(), 80u * 16u);
    EXPECT_EQ(GroupsOfPayloads(subscriber.Payloads(kValues)), written) << "published: every report once, in order";
    EXPECT_EQ(RecordingGroups(folder), written) << "recorded: every report once, in order";

    // Every interval a line with the time, the line, the reports, the
    // recording, the broker and the verdict; the last one has seen all 80.
    const std::vector<std::string> lines = StatusLines(service.Err());
    ASSERT_GE(lines.size(), 3u) << service.Err();
    const std::string folderPattern = std::regex_replace(folder, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    const std::regex parts("^velmora-cli service: [^;]+; COM9 connected; (\\d+) reports; recording to " + folderPattern +
                           "; broker connected, \\d+ delivered, \\d+ waiting; line (clean|correcting: .*)$");
    std::smatch match;
    const std::string& last = lines[lines.size() - 2];  // the one before "ended"
    ASSERT_TRUE(std::regex_match(last, match, parts)) << last;
    EXPECT_EQ(match[1], "80");
    EXPECT_TRUE(Contains(Lines(service.Err()).back(), "velmora-cli service: ended: ")) << service.Err();
}

TEST(ServiceTest, AfterKillNineARestartContinuesInANewPieceAndLeavesWhatIsOnDiskAsItWas)
{
    Broker broker;
    REQUIRE_BROKER(broker);
    TempDir dir;
    const std::string record = dir.Entry("sim.jsonl");
    const std::string folder = dir.Entry("rec");
    Simulator sim({"--seed", "9", "--rate", "40", "--stream-at-start", "--record", record});
    ASSERT_TRUE(sim.Listening());
    MqttClient watcher(broker.Port(), kStatus);
    ASSERT_TRUE(watcher.WaitReady());

    std::map<std::string, std::string> before;  // the first run's files as the kill left them
    {
        Process first(ServiceArgs(folder, broker, {"--rotate", "64k"}), sim.PortsEnvironment());
        ASSERT_TRUE(WaitFor([&] { return Last(watcher, kStatus) == "online"; }, 10s)) << ErrSoFar(first);
        std::this_thread::sleep_for(1500ms);
        first.Signal(SIGKILL);
        first.Wait(5s);
        EXPECT_TRUE(WaitFor([&] { return Last(watcher, kStatus) == "offline"; }, 5s)) << "the last will";
        for (const std::string& stem : PieceStems(folder))
            for (const char* extension : {".csv", ".bin", ".times"})
                before[stem + extension] = ReadFile(folder + "/" + stem + extension);
        for (const std::string& metadata : MetadataFiles(folder))
            before[metadata] = ReadFile(metadata);
    }
    ASSERT_FALSE(before.empty());
    const std::size_t firstPieces = PieceStems(folder).size();

    Process second(ServiceArgs(folder, broker, {"--rotate", "64k"}), sim.PortsEnvironment());
    ASSERT_TRUE(WaitFor([&] { return Last(watcher, kStatus) == "online"; }, 10s)) << ErrSoFar(second);
    std::this_thread::sleep_for(1500ms);
    second.Signal(SIGTERM);
    EXPECT_EQ(second.Wait(10s), 0) << second.Err();
    EXPECT_TRUE(WaitFor([&] { return Last(watcher, kStatus) == "offline"; }, 5s)) << "a clean end";

    // The restart made a recording of its own, in pieces of its own.
    EXPECT_EQ(MetadataFiles(folder).size(), 2u);
    const std::vector<std::string> stems = PieceStems(folder);
    EXPECT_GT(stems.size(), firstPieces) << "a new piece";
    for (const auto& [name, bytes] : before) {
        const std::string path = name.front() == '/' ? name : folder + "/" + name;
        EXPECT_EQ(ReadFile(path), bytes) << name << " changed after the restart";
    }
    // Every piece decodes to its table: the killed run's last piece to a
    // table that its rows begin.
    for (const std::string& stem : stems) {
        SCOPED_TRACE(stem);
        const std::string base = folder + "/" + stem;
        const std::string csv = ReadFile(base + ".csv");
        const RunResult decoded = Cli({"decode", "--csv", base + ".bin"});
        EXPECT_EQ(decoded.exitCode, 0) << decoded.err;
        EXPECT_EQ(decoded.out.compare(0, csv.size(), csv), 0) << "live:\n" << csv << "decoded:\n" << decoded.out;
    }
    // Both runs' rows are the simulator's reports, in order.
    const std::vector<std::string> recorded = RecordingGroups(folder);
    EXPECT_GT(recorded.size(), 0u);
    EXPECT_TRUE(InOrderWithin(recorded, RecordedGroups(record)));
}

TEST(ServiceTest, WithAConfigurationTheAlarmsAreToldRecordedAndPublishedAndABadOneStartsNothing)
{
    Broker broker;
    REQUIRE_BROKER(broker);
    TempDir dir;
    // Channel 3 wanders about 7000: a high limit there is crossed again and again.
    const std::string config = dir.Entry("inst.json");
    std::ofstream(config) << R"({"channels": {"3": {"name": "Inlet pressure", "unit": "kPa",
        "scale": {"gain": 0.01, "offset": -5}, "limits": {"H": 65}}}})";
    const std::string folder = dir.Entry("rec");
    Simulator sim({"--seed", "5", "--rate", "40", "--stream-at-start"});
    ASSERT_TRUE(sim.Listening());
    MqttClient subscriber(broker.Port(), "velmora/rig/alarms/events");
    ASSERT_TRUE(subscriber.WaitReady());

    Process service(ServiceArgs(folder, broker, {"--config", config, "--status-every", "0.2"}), sim.PortsEnvironment());
    ASSERT_TRUE(WaitFor([&] { return subscriber.Count("velmora/rig/alarms/events") >= 8; }, 15s)) << ErrSoFar(service);
    std::this_thread::sleep_for(300ms);  // the writer's period and a status line
    // A kill at any moment leaves the transitions file whole, line by line.
    service.Signal(SIGKILL);
    service.Wait(10s);

    // On standard error as monitor --config prints them, in the order published.
    std::vector<std::string> told;
    for (const std::string& line : Lines(service.Err()))
        if (line.rfind("[alarm] ", 0) == 0)
            told.push_back(line);
    std::vector<std::string> published;
    for (const std::string& payload : subscriber.Payloads("velmora/rig/alarms/events")) {
        const nlohmann::json event = nlohmann::json::parse(payload);
        char line[96];
        std::snprintf(line, sizeof line, "[alarm] channel 3 H %s seq %d value ",
                      event["state"] == "active" ? "active" : "clear", event["seq"].get<int>());
        published.push_back(line);
    }
    ASSERT_GE(told.size(), published.size()) << service.Err();
    for (std::size_t i = 0; i < published.size(); ++i)
        EXPECT_EQ(told[i].rfind(published[i], 0), 0u) << told[i] << " / " << published[i];

    // The status line names the alarms not normal, before the verdict.
    const std::regex alarms("^velmora-cli service: .*; broker connected, \\d+ delivered, \\d+ waiting; "
                            "(no alarms|1 alarm: channel 3 H active); line (clean|correcting: .*)$");
    std::set<std::string> seen;
    for (const std::string& line : StatusLines(service.Err())) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, alarms)) << line;
        seen.insert(match[1]);
    }
    EXPECT_EQ(seen.size(), 2u) << service.Err();

    // Recorded: the configuration in the metadata and each transition a
    // whole line beside the pieces, the same objects as on the broker.
    const std::vector<std::string> stems = PieceStems(folder);
    ASSERT_EQ(stems.size(), 1u);
    const nlohmann::json metadata = ReadMetadata(folder + "/" + stems[0] + ".json");
    EXPECT_EQ(metadata["configuration"]["channels"]["3"]["limits"]["H"], 65);
    const std::vector<std::string> lines = Lines(ReadFile(folder + "/" + stems[0] + ".alarms.jsonl"));
    ASSERT_GE(lines.size(), 4u);
    const std::vector<std::string> events = subscriber.Payloads("velmora/rig/alarms/events");
    for (std::size_t i = 0; i < lines.size() && i < events.size(); ++i)
        EXPECT_EQ(lines[i], events[i]) << "line " << i;

    // A bad configuration: status 2 with the key at fault; no folder, nothing on the broker.
    const std::string bad = dir.Entry("bad.json");
    std::ofstream(bad) << R"({"channels": {"3": {"limits": {"H": 5, "HH": 4}}}})";
    MqttClient watcher(broker.Port(), "velmora/other/#");
    ASSERT_TRUE(watcher.WaitReady());
    const RunResult refused = Cli({"service", "--port", "9", "--record", dir.Entry("never"), "--publish",
                                   broker.Url(), "--instrument", "other", "--config", bad},
                                  sim.PortsEnvironment());
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(Contains(refused.err, bad + ": channels.3.limits: HH (4) must be above H (5)")) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir.Entry("never")));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(watcher.Messages().size(), 0u);
}

TEST(ServiceTest, TheExitStatusSaysWhyItEnded)
{
    Broker locked({true, "lab", "right"});
    REQUIRE_BROKER(locked);
    Broker open;
    ASSERT_TRUE(open.Running()) << open.Log();
    TempDir dir;
    struct Case {
        const char* why;
        std::vector<std::string> simOptions;  // empty: no simulator
        std::vector<std::string> args;        // after "service --port 9"
        bool shell;                           // a file-size limit of 64 blocks first
        int signal;                           // sent after a second, or 0
        int exitCode;
    };
    const std::string rec = dir.Entry("rec");
    const Case cases[] = {
        {"stopped by SIGTERM", {"--stream-at-start"}, {"--record", rec + "1", "--publish", open.Url(), "--instrument", "rig"}, false, SIGTERM, 0},
        {"the port does not open", {}, {"--record", rec + "2"}, false, 0, 1},
        {"the line lost without --reconnect", {"--stream-at-start", "--hangup-after", "1"}, {"--record", rec + "3"}, false, 0, 1},
        {"nothing to do", {}, {}, false, 0, 2},
        {"a folder that cannot be made", {}, {"--record", "/proc/velmora"}, false, 0, 2},
        {"--rotate without --record", {}, {"--publish", open.Url(), "--instrument", "rig", "--rotate", "hour"}, false, 0, 2},
        {"--publish without --instrument", {}, {"--publish", open.Url()}, false, 0, 2},
        {"a write of the recording failed", {"--rate", "0", "--stream-at-start"}, {"--record", rec + "4"}, true, 0, 3},
        {"the broker refused the connection", {"--stream-at-start"}, {"--publish", locked.Url(), "--instrument", "rig"}, false, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::unique_ptr<Simulator> sim;
        TempDir ports;
        Environment env = {{"VELMORA_PORTS", ports.Path()}};
        if (!c.simOptions.empty()) {
            sim = std::make_unique<Simulator>(c.simOptions);
            ASSERT_TRUE(sim->Listening());
            env = sim->PortsEnvironment();
        }
        std::vector<std::string> argv = {kCli, "service", "--port", "9"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        if (c.shell) {
            std::string command = "ulimit -f 64; exec";
            for (const std::string& word : argv)
                command += " '" + word + "'";
            argv = {"/bin/sh", "-c", command};
        }
        Process service(argv, env);
        if (c.signal != 0) {
            std::this_thread::sleep_for(4s);  // past the wait for the broker
            service.Signal(c.signal);
        }
        EXPECT_EQ(service.Wait(20s), c.exitCode) << service.Err();
    }
}

#else

TEST(ServiceTest, NotBuilt)
{
    GTEST_SKIP() << "built without libmosquitto";
}

#endif
