// velmora-cli fleet: a terminal table of every instrument publishing to a
// broker, refreshed in place.
#include <mosquitto.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "CliArgs.h"
#include "CliCommands.h"
#include "CliRun.h"
#include "publish/FleetTable.h"
#include "publish/PublishFormat.h"

namespace {

const char* const kFleetHelp =
    "Usage: velmora-cli fleet --broker mqtt://HOST[:PORT] [--once] [--wait S] [--interval S]\n"
    "                         [--cafile FILE] [--credentials FILE]\n"
    "A table of every instrument publishing under velmora/ on the broker: its status,\n"
    "the age of its last value report, its health verdict and its sixteen readings,\n"
    "redrawn in place every S seconds until Ctrl-C.\n"
    "\n"
    "  --broker URL      mqtt://HOST[:PORT] or mqtts://HOST[:PORT]\n"
    "  --once            gather for --wait seconds (default 2), print one table, end\n"
    "  --interval S      seconds between redraws (default 1)\n"
    "  --cafile FILE     TLS, checking the broker against this CA file\n"
    "  --credentials FILE  as for publish (or VELMORA_MQTT_USER, VELMORA_MQTT_PASSWORD)\n"
    "\n"
    "Exit status: 0 at the end, 1 when the broker cannot be reached, 2 for bad arguments.\n";

struct FleetState {
    std::mutex mutex;
    FleetTable table;
    bool connected = false;
    int refusal = 0;
};

}  // namespace

int RunFleet(const std::vector<std::string>& args)
{
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {{"--broker", true},
                         {"--once", false},
                         {"--wait", true},
                         {"--interval", true},
                         {"--cafile", true},
                         {"--credentials", true},
                         {"--help", false}},
                   parsed, error, OtherWords::Refused))
        return BadArguments("fleet", error);
    if (parsed.Has("--help")) {
        std::fputs(kFleetHelp, stdout);
        return 0;
    }
    if (!parsed.values.count("--broker"))
        return BadArguments("fleet", "which broker? (--broker mqtt://HOST[:PORT])");
    BrokerAddress broker;
    if (!ParseBrokerUrl(parsed.values["--broker"], broker, error))
        return BadArguments("fleet", error);
    double wait = 2, interval = 1;
    if (parsed.values.count("--wait") && !ParseSeconds(parsed.values["--wait"], 0, 3600, wait))
        return BadArguments("fleet", "--wait must be a number of seconds, not '" + parsed.values["--wait"] + "'");
    if (parsed.values.count("--interval") && !ParseSeconds(parsed.values["--interval"], 0.1, 3600, interval))
        return BadArguments("fleet", "--interval must be at least 0.1 seconds, not '" +
                                         parsed.values["--interval"] + "'");
    const std::string caFile = parsed.values.count("--cafile") ? parsed.values["--cafile"] : "";
    if (broker.tls && caFile.empty())
        return BadArguments("fleet", "mqtts:// needs --cafile FILE");
    std::optional<Credentials> credentials;
    if (!LoadCredentials(parsed.values.count("--credentials") ? parsed.values["--credentials"] : "", credentials,
                         error))
        return BadArguments("fleet", error);

    InstallStopSignals();

    mosquitto_lib_init();
    FleetState state;
    mosquitto* mosq = mosquitto_new(nullptr, true, &state);
    if (mosq == nullptr) {
        std::fprintf(stderr, "velmora-cli fleet: cannot make a broker client\n");
        return 1;
    }
    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    if (credentials)
        mosquitto_username_pw_set(mosq, credentials->user.c_str(), credentials->password.c_str());
    if (!caFile.empty())
        mosquitto_tls_set(mosq, caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    mosquitto_reconnect_delay_set(mosq, 1, 5, true);
    mosquitto_connect_callback_set(mosq, [](mosquitto* m, void* user, int rc) {
        auto* s = static_cast<FleetState*>(user);
        {
            std::lock_guard<std::mutex> lock(s->mutex);
            s->connected = rc == 0;
            s->refusal = rc;
        }
        if (rc == 0)
            for (const char* filter : {"velmora/+/status", "velmora/+/values", "velmora/+/health", "velmora/+/readings"})
                mosquitto_subscribe(m, nullptr, filter, 1);
    });
    mosquitto_message_callback_set(mosq, [](mosquitto*, void* user, const mosquitto_message* message) {
        auto* s = static_cast<FleetState*>(user);
        const std::string_view payload(static_cast<const char*>(message->payload),
                                       static_cast<std::size_t>(message->payloadlen > 0 ? message->payloadlen : 0));
        std::lock_guard<std::mutex> lock(s->mutex);
        s->table.Apply(message->topic, payload, FleetTable::Clock::now());
    });
    if (mosquitto_connect(mosq, broker.host.c_str(), broker.port, 30) != MOSQ_ERR_SUCCESS) {
        std::fprintf(stderr, "velmora-cli fleet: cannot reach the broker at %s:%d\n", broker.host.c_str(), broker.port);
        mosquitto_destroy(mosq);
        mosquitto_lib_cleanup();
        return 1;
    }
    mosquitto_loop_start(mosq);

    auto render = [&state] {
        std::lock_guard<std::mutex> lock(state.mutex);
        return state.table.Render(FleetTable::Clock::now());
    };
    int result = 0;
    if (parsed.Has("--once")) {
        RunUntilStopped(wait);
        bool connected;
        int refusal;
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            connected = state.connected;
            refusal = state.refusal;
        }
        if (!connected) {
            std::fprintf(stderr, "velmora-cli fleet: no connection to the broker%s%s\n", refusal ? ": " : "",
                         refusal ? mosquitto_connack_string(refusal) : "");
            result = 1;
        } else {
            std::fputs(render().c_str(), stdout);
        }
    } else {
        double nextDraw = 0;
        RunUntilStopped(-1, [&](double elapsed) {
            if (elapsed >= nextDraw) {
                // Home and clear below: the table is redrawn in place.
                std::printf("\x1b[H\x1b[J%s", render().c_str());
                std::fflush(stdout);
                nextDraw = elapsed + interval;
            }
            return true;
        });
    }
    mosquitto_disconnect(mosq);
    mosquitto_loop_stop(mosq, true);
    mosquitto_destroy(mosq);
    mosquitto_lib_cleanup();
    return result;
}
