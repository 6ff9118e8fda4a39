// From the read that brings a value beyond a limit to the alarm on the
// broker: velmora-sim at the line's full rate (57600 baud, 43 reports a
// second), `velmora-cli service --config` on it publishing to a mosquitto
// started here on a loopback port, and a subscriber on the alarms' events.
// Each channel of the simulator wanders about its level (1000 + 2000 n) and
// the configuration's high limit of each sits there, so the channels cross
// their limits again and again (several a second). The latency is the subscriber's receipt (UTC) less
// the event's time, which is the time of the read that brought the report
// (to the millisecond, rounded down: up to 1 ms too long). Beside it, in the
// same run, the same for every value report on velmora/<name>/values.
//   alarm_latency_bench [--seconds S]   (default 20)
#include <cstdio>

#ifdef VELMORA_HAVE_PUBLISH

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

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

constexpr double GOAL_P99_MS = 50;

// "2026-12-16T13:14:15.123Z" as a UTC time point.
std::chrono::system_clock::time_point ParseUtc(const std::string& iso)
{
    std::tm utc{};
    int millis = 0;
    std::sscanf(iso.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d", &utc.tm_year, &utc.tm_mon, &utc.tm_mday, &utc.tm_hour,
                &utc.tm_min, &utc.tm_sec, &millis);
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    return std::chrono::system_clock::from_time_t(::timegm(&utc)) + std::chrono::milliseconds(millis);
}

double Percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = 20;
    if (argc > 2 && std::string(argv[1]) == "--seconds")
        seconds = std::max(2.0, std::atof(argv[2]));
    if (velmoratest::MosquittoProgram().empty()) {
        std::printf("alarm latency: not measured (mosquitto is not installed)\n");
        return 0;
    }
    Broker broker;
    if (!broker.Running()) {
        std::printf("alarm latency: the broker did not start\n%s\n", broker.Log().c_str());
        return 1;
    }
    TempDir dir;
    const std::string config = dir.Entry("bench.json");
    {
        std::ofstream out(config);
        out << "{\"channels\": {";
        for (int channel = 0; channel < 16; ++channel)
            out << (channel > 0 ? ", " : "") << "\"" << channel << "\": {\"unit\": \"kPa\", \"scale\": {\"gain\": 0.01, "
                << "\"offset\": -5}, \"limits\": {\"H\": " << (1000 + 2000 * channel) * 0.01 - 5 << "}}";
        out << "}}";
    }
    Simulator sim({"--stream-at-start", "--rate", "0", "--baud", "57600"});
    if (!sim.Listening()) {
        std::printf("alarm latency: the simulator did not start\n");
        return 1;
    }
    MqttClient subscriber(broker.Port(), "velmora/bench/#");
    if (!subscriber.WaitReady()) {
        std::printf("alarm latency: the subscriber did not connect\n");
        return 1;
    }
    // Steady arrival times to UTC: the two clocks side by side once.
    const auto utcNow = std::chrono::system_clock::now();
    const auto steadyNow = std::chrono::steady_clock::now();

    Process service({VELMORA_CLI_PATH, "service", "--port", "9", "--publish", broker.Url(), "--instrument", "bench",
                     "--config", config, "--status-every", "1000"},
                    sim.PortsEnvironment());
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    service.Stop(10s);

    std::vector<double> alarms, values;
    for (const MqttMessage& message : subscriber.Messages()) {
        const bool event = message.topic == "velmora/bench/alarms/events";
        if (!event && message.topic != "velmora/bench/values")
            continue;
        const nlohmann::json json = nlohmann::json::parse(message.payload, nullptr, false);
        const char* key = event ? "time" : "t";
        if (json.is_discarded() || !json.contains(key))
            continue;
        const auto received = utcNow + (message.arrived - steadyNow);
        const double ms =
            std::chrono::duration<double, std::milli>(received - ParseUtc(json[key].get<std::string>())).count();
        (event ? alarms : values).push_back(ms);
    }
    std::printf("alarm latency: velmora-sim at 57600 baud (43 reports a second) for %.0f s, velmora-cli service "
                "--config publishing to mosquitto on loopback\n",
                seconds);
    std::printf("  from the read to the subscriber, in ms: p50, p99, max\n");
    std::printf("  alarm events (%zu transitions):  %6.1f %6.1f %6.1f\n", alarms.size(), Percentile(alarms, 0.5),
                Percentile(alarms, 0.99), alarms.empty() ? 0.0 : *std::max_element(alarms.begin(), alarms.end()));
    std::printf("  value reports (%zu):            %6.1f %6.1f %6.1f\n", values.size(), Percentile(values, 0.5),
                Percentile(values, 0.99), values.empty() ? 0.0 : *std::max_element(values.begin(), values.end()));
    const double p99 = Percentile(alarms, 0.99);
    std::printf("  alarm p99 %.1f ms   goal <= %.0f ms   %s\n", p99, GOAL_P99_MS,
                !alarms.empty() && p99 <= GOAL_P99_MS ? "met" : "NOT MET");
    return 0;
}

#else

int main()
{
    std::printf("alarm latency: not measured (built without libmosquitto)\n");
    return 0;
}

#endif
