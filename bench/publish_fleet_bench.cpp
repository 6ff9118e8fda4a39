// A lab's fleet on one machine: N simulated instruments (default 20), each
// paced at 57600 baud with its stream at the line's full rate, each with
// its own `velmora-cli publish`, one mosquitto started here on a loopback
// port, and one subscriber taking every value report. Figures:
//  - reports lost (goal 0): written by a simulator (its --record) and never
//    received by the subscriber;
//  - latency from the simulator writing a report to the subscriber receiving
//    it, p50 and p99 (goal p99 < 250 ms);
//  - CPU per instrument of its publisher, beside the same console recording
//    the line to disk instead (`velmora-cli record`), as a ratio;
// then the same with the broker restarted in the middle of the stream.
// First, in this process, the cost of the values payload that the reader
// thread writes for every report: by hand (as published) beside the same
// object written with nlohmann-json, per payload.
//   VELMORA_FLEET_INSTRUMENTS=N (default 20), VELMORA_FLEET_SECONDS=S (stream
//   length per phase, default 8), VELMORA_FLEET_CLI=PATH (the velmora-cli
//   whose publish is measured; default this build's)
#include <cstdio>

#ifdef VELMORA_HAVE_PUBLISH

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/UtcTime.h"
#include "publish/PublishFormat.h"
#include "support/Broker.h"
#include "support/ChildProcess.h"
#include "support/MqttClient.h"
#include "support/Simulator.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using velmoratest::Broker;
using velmoratest::MqttClient;
using velmoratest::MqttMessage;
using velmoratest::Process;
using velmoratest::Simulator;
using velmoratest::TempDir;

constexpr double LINE_REPORTS_PER_SECOND = 5760.0 / 134.0;  // 16 channels at 57600 baud
constexpr double GOAL_P99_MS = 250;

int EnvInt(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

// CPU seconds (user + system) a running process has used, from /proc.
double ProcessCpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::atof(field.c_str());
        if (i == 15) {
            stime = std::atof(field.c_str());
            break;
        }
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Seconds since the simulator started of every value report in its record.
std::vector<double> RecordedReportTimes(const std::string& path)
{
    std::vector<double> times;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t msg = line.find("\"msg\": \"56");  // 'V'
        const std::size_t t = line.find("\"t\": ");
        if (msg != std::string::npos && t != std::string::npos)
            times.push_back(std::atof(line.c_str() + t + 5));
    }
    return times;
}

// Seconds since 1970 of a values payload's "t" (with or without spaces).
double PayloadUtc(const std::string& payload)
{
    std::size_t at = payload.find("\"t\":");
    if (at == std::string::npos)
        return 0;
    at = payload.find('"', at + 4);
    if (at == std::string::npos)
        return 0;
    std::tm utc{};
    int millis = 0;
    if (std::sscanf(payload.c_str() + at + 1, "%4d-%2d-%2dT%2d:%2d:%2d.%3d", &utc.tm_year, &utc.tm_mon,
                    &utc.tm_mday, &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &millis) != 7)
        return 0;
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    return static_cast<double>(timegm(&utc)) + millis / 1000.0;
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

struct PhaseResult {
    std::size_t written = 0;
    std::size_t received = 0;
    std::size_t repeats = 0;
    double p50 = 0, p99 = 0, max = 0;
    double readP99 = 0;  // from the console's read (the payload's t) to the subscriber
    double cpuPercent = 0;  // per instrument, of one core
};

// The values payload as nlohmann-json would write it (the same object, in
// the same key order; it knows no spaces after ',' and ':').
std::string ValuesJsonWithNlohmann(const ValueReport& report, std::chrono::system_clock::time_point utc)
{
    nlohmann::ordered_json json;
    json["t"] = IsoUtcMillis(utc);
    json["seq"] = report.seqNr;
    nlohmann::ordered_json& groups = json["groups"] = nlohmann::ordered_json::array();
    for (const ValueGroup& group : report.groups)
        groups.push_back({{"channel", group.channel}, {"value", group.value}, {"aux", group.aux}});
    return json.dump();
}

// Microseconds per payload of a 16-group report, written n times.
template <typename Write>
double MicrosPerPayload(Write write, int n)
{
    ValueReport report;
    for (std::uint8_t channel = 0; channel < 16; ++channel)
        report.groups.push_back({channel, static_cast<std::uint16_t>(1000 + 2000 * channel), 1});
    std::size_t bytes = 0;  // keeps the work from being optimised away
    const auto utc = std::chrono::system_clock::now();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        report.seqNr = static_cast<std::uint8_t>(i);
        bytes += write(report, utc + std::chrono::milliseconds(i)).size();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return bytes > 0 ? 1e6 * seconds / n : 0;
}

enum class Mode { Record, Publish, PublishWithRestart };

PhaseResult RunPhase(Mode mode, int instruments, int seconds, Broker& broker, const std::string& cli)
{
    PhaseResult result;
    const int count = static_cast<int>(LINE_REPORTS_PER_SECOND * seconds);
    TempDir dir("velmora-fleet");
    static int session = 0;
    std::unique_ptr<MqttClient> subscriber;
    if (mode != Mode::Record) {
        subscriber = std::make_unique<MqttClient>(broker.Port(), "velmora/+/values",
                                                  "fleet-bench-" + std::to_string(++session), true);
        subscriber->WaitReady();
    }
    std::vector<std::unique_ptr<Simulator>> sims;
    std::vector<std::unique_ptr<Process>> consoles;
    for (int i = 0; i < instruments; ++i) {
        sims.push_back(std::make_unique<Simulator>(
            std::vector<std::string>{"--stream-at-start", "--rate", "0", "--baud", "57600", "--count",
                                     std::to_string(count), "--seed", std::to_string(i + 1), "--record",
                                     dir.Entry("sim" + std::to_string(i) + ".jsonl")}));
        std::vector<std::string> args;
        if (mode == Mode::Record)
            args = {cli, "record", "--port", "9", "--dir", dir.Entry("rec" + std::to_string(i))};
        else
            args = {cli, "publish", "--port", "9", "--broker", broker.Url(), "--instrument", "rig" + std::to_string(i)};
        consoles.push_back(std::make_unique<Process>(args, sims.back()->PortsEnvironment()));
    }
    const auto start = std::chrono::steady_clock::now();
    if (mode == Mode::PublishWithRestart) {
        std::this_thread::sleep_for(std::chrono::milliseconds(seconds * 500));
        broker.Restart();
    }
    // Every stream written to its end (the record lists each report once written).
    const auto streamDeadline = start + std::chrono::seconds(seconds * 3 + 10);
    for (int i = 0; i < instruments; ++i)
        while (RecordedReportTimes(dir.Entry("sim" + std::to_string(i) + ".jsonl")).size() < static_cast<std::size_t>(count) &&
               std::chrono::steady_clock::now() < streamDeadline)
            std::this_thread::sleep_for(50ms);
    // CPU over the stream, before the ends add their own.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double cpu = 0;
    for (const auto& console : consoles)
        cpu += ProcessCpuSeconds(console->Pid());
    result.cpuPercent = 100.0 * cpu / wall / instruments;

    if (subscriber) {
        const std::size_t expected = static_cast<std::size_t>(count) * static_cast<std::size_t>(instruments);
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::size_t total = 0;
            for (int i = 0; i < instruments; ++i)
                total += subscriber->Count("velmora/rig" + std::to_string(i) + "/values");
            if (total >= expected)
                break;
            std::this_thread::sleep_for(100ms);
        }
    }
    for (auto& console : consoles)
        console->Signal(SIGTERM);
    for (auto& console : consoles)
        console->Wait(15s);

    std::vector<double> latencies;
    std::vector<double> fromRead;
    for (int i = 0; i < instruments; ++i) {
        const std::vector<double> written = RecordedReportTimes(dir.Entry("sim" + std::to_string(i) + ".jsonl"));
        result.written += written.size();
        if (!subscriber)
            continue;
        // Unique payloads, in arrival order, with their arrival times.
        std::vector<std::pair<std::string, double>> arrived;
        std::set<std::string> seen;
        const auto steadyToUtc = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
                                 std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        for (const MqttMessage& message : subscriber->Messages()) {
            if (message.topic != "velmora/rig" + std::to_string(i) + "/values")
                continue;
            if (!seen.insert(message.payload).second) {
                ++result.repeats;
                continue;
            }
            arrived.push_back({message.payload,
                               std::chrono::duration<double>(message.arrived.time_since_epoch()).count() + steadyToUtc});
        }
        result.received += std::min(arrived.size(), written.size());
        const std::size_t n = std::min(arrived.size(), written.size());
        if (n == 0)
            continue;
        // The simulator's clock starts at its own start: its origin on the UTC
        // clock is where the earliest read follows the write most closely.
        double origin = 1e300;
        for (std::size_t k = 0; k < n; ++k)
            origin = std::min(origin, PayloadUtc(arrived[k].first) - written[k]);
        for (std::size_t k = 0; k < n; ++k) {
            latencies.push_back(1000.0 * (arrived[k].second - (origin + written[k])));
            fromRead.push_back(1000.0 * (arrived[k].second - PayloadUtc(arrived[k].first)));
        }
    }
    result.p50 = Percentile(latencies, 0.50);
    result.p99 = Percentile(latencies, 0.99);
    result.readP99 = Percentile(fromRead, 0.99);
    result.max = latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
    return result;
}

}  // namespace

int main()
{
    const int instruments = EnvInt("VELMORA_FLEET_INSTRUMENTS", 20);
    const int seconds = EnvInt("VELMORA_FLEET_SECONDS", 8);
    if (velmoratest::MosquittoProgram().empty()) {
        std::printf("publish_fleet_bench: mosquitto is not installed (scripts/install-deps.sh)\n");
        return 0;
    }
    Broker broker;
    if (!broker.Running()) {
        std::printf("publish_fleet_bench: the broker did not start\n%s\n", broker.Log().c_str());
        return 1;
    }
    double load = 0;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = 0;
        std::fclose(file);
    }
    std::printf("load average at the start: %.1f on %ld cores\n", load, sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%d instruments, each at 57600 baud with %d reports (%.0f a second for %d s)\n\n", instruments,
                static_cast<int>(LINE_REPORTS_PER_SECOND * seconds), LINE_REPORTS_PER_SECOND, seconds);

    // Best of five rounds each, alternating, so a busy moment of the machine
    // weighs on neither alone.
    double byHand = 1e300, withNlohmann = 1e300;
    for (int round = 0; round < 5; ++round) {
        byHand = std::min(byHand, MicrosPerPayload([](const ValueReport& r, std::chrono::system_clock::time_point t) { return ValuesJson(r, t); }, 20000));
        withNlohmann = std::min(withNlohmann, MicrosPerPayload(ValuesJsonWithNlohmann, 20000));
    }
    std::printf("values payload of 16 groups: by hand %.2f us, with nlohmann-json %.2f us (%.2f x); at the line's\n"
                "full rate that is %.3f %% and %.3f %% of a core\n\n",
                byHand, withNlohmann, withNlohmann / byHand, byHand * LINE_REPORTS_PER_SECOND / 1e4,
                withNlohmann * LINE_REPORTS_PER_SECOND / 1e4);

    const char* cliOverride = std::getenv("VELMORA_FLEET_CLI");
    const std::string cli = cliOverride != nullptr && *cliOverride != '\0' ? cliOverride : VELMORA_CLI_PATH;
    const PhaseResult baseline = RunPhase(Mode::Record, instruments, seconds, broker, cli);
    const PhaseResult steady = RunPhase(Mode::Publish, instruments, seconds, broker, cli);
    const PhaseResult restart = RunPhase(Mode::PublishWithRestart, instruments, seconds, broker, cli);

    // Latency: from the simulator's write; "read p99" from the console's read
    // of the report (the payload's t, whole milliseconds) to the subscriber.
    std::printf("%-34s %8s %9s %5s %9s %8s %8s %8s %10s %10s\n", "", "written", "received", "lost", "repeated",
                "p50 ms", "p99 ms", "max ms", "read p99", "CPU/instr");
    std::printf("%-34s %8zu %9s %5s %9s %8s %8s %8s %10s %9.2f%%\n", "baseline: velmora-cli record", baseline.written,
                "-", "-", "-", "-", "-", "-", "-", baseline.cpuPercent);
    auto row = [&](const char* name, const PhaseResult& r) {
        std::printf("%-34s %8zu %9zu %5zu %9zu %8.1f %8.1f %8.1f %10.1f %9.2f%%\n", name, r.written, r.received,
                    r.written - r.received, r.repeats, r.p50, r.p99, r.max, r.readP99, r.cpuPercent);
    };
    row("publish", steady);
    row("publish, broker restarted midway", restart);
    std::printf("\nCPU per instrument, publish / record: %.2f (broker restarted: %.2f)\n",
                baseline.cpuPercent > 0 ? steady.cpuPercent / baseline.cpuPercent : 0,
                baseline.cpuPercent > 0 ? restart.cpuPercent / baseline.cpuPercent : 0);
    std::printf("goals: lost 0 (%s, %s), p99 under %.0f ms without a restart (%s)\n",
                steady.written == steady.received ? "met" : "MISSED",
                restart.written == restart.received ? "met across the restart" : "MISSED across the restart",
                GOAL_P99_MS, steady.p99 < GOAL_P99_MS ? "met" : "MISSED");
    return 0;
}

#else

int main()
{
    std::printf("publish_fleet_bench: built without libmosquitto\n");
    return 0;
}

#endif
