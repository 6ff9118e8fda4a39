// velmora-cli fleet: a terminal table of every instrument publishing to a
// broker, refreshed in place.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "CliArgs.h"
#include "CliCommands.h"
#include "CliRun.h"
#include "publish/BrokerConnection.h"
#include "publish/FleetTable.h"
#include "publish/PublisherOptions.h"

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

// The table, fed by the broker connection's messages on this thread.
class FleetFeed : public BrokerListener {
public:
    FleetTable table;
    // The reason of the latest refusal, emptied once the broker accepts. With --once it is added
    // to the error message when no connection came about.
    std::string refusal;
    // Set by RunFleet after both objects exist, since the connection takes this listener in its
    // constructor. It must be set before OnAccepted runs, which uses it unchecked.
    BrokerConnection* connection = nullptr;

    void OnAccepted() override
    {
        refusal.clear();
        // Again after every reconnect: a clean session forgets them.
        for (const char* filter : {"velmora/+/status", "velmora/+/values", "velmora/+/health", "velmora/+/readings"})
            connection->Subscribe(filter);
    }
    void OnRefused(const std::string& reason) override { refusal = reason; }
    void OnMessage(const BrokerMessage& message) override
    {
        // Stamped with the local time of arrival, on the same clock that Render is given, so the
        // two can be subtracted to give an age.
        table.Apply(message.topic, message.payload, FleetTable::Clock::now());
    }
};

// Serves the connection until until or a signal.
void ServeUntil(BrokerConnection& connection, std::chrono::steady_clock::time_point until)
{
    // Waits in slices of at most 100 ms so that a stop signal is noticed soon even in a long
    // interval: with 250 ms left, the slices asked for are 100, 100 and 50 if each is used up. A
    // moment already past serves nothing.
    for (auto now = std::chrono::steady_clock::now(); !StopRequested() && now < until;
         now = std::chrono::steady_clock::now())
        connection.Service(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(until - now),
                                    std::chrono::milliseconds(100)));
}

}  // namespace

int RunFleet(const std::vector<std::string>& args)
{
    ParsedArgs parsed;
    std::string error;
    // The flag beside each name says whether the option takes a value; those with true are read
    // from parsed.values below, the others asked for with Has.
    if (!ParseArgs(args, {{"--broker", true},
                         {"--once", false},
                         {"--wait", true},
                         {"--interval", true},
                         {"--cafile", true},
                         {"--credentials", true},
                         {"--help", false}},
                   parsed, error, OtherWords::Refused))
        return BadArguments("fleet", error);
    // Answered before --broker is required, so help works on its own.
    if (parsed.Has("--help")) {
        std::fputs(kFleetHelp, stdout);
        return 0;
    }
    if (!parsed.values.count("--broker"))
        return BadArguments("fleet", "which broker? (--broker mqtt://HOST[:PORT])");
    // These defaults stand unless the option was given, as ParseSeconds runs only then.
    double wait = 2, interval = 1;
    if (parsed.values.count("--wait") && !ParseSeconds(parsed.values["--wait"], 0, 3600, wait))
        return BadArguments("fleet", "--wait must be a number of seconds, not '" + parsed.values["--wait"] + "'");
    // The lower limit keeps the redraw loop from spinning without a pause, which an interval of 0
    // would cause.
    if (parsed.values.count("--interval") && !ParseSeconds(parsed.values["--interval"], 0.1, 3600, interval))
        return BadArguments("fleet", "--interval must be at least 0.1 seconds, not '" +
                                         parsed.values["--interval"] + "'");
    BrokerRequest request;
    request.url = parsed.values["--broker"];
    request.credentialsPath = parsed.values.count("--credentials") ? parsed.values["--credentials"] : "";
    request.caFile = parsed.values.count("--cafile") ? parsed.values["--cafile"] : "";
    BrokerEndpoint endpoint;
    // A request that gives no usable endpoint ends as a bad argument (status 2), before anything
    // is connected; a broker that cannot be reached gives 1.
    if (!MakeBrokerEndpoint(request, endpoint, error))
        return BadArguments("fleet", error);

    // Comes before the connection is made, so Ctrl-C from here on ends the loops below and still
    // passes through Disconnect.
    InstallStopSignals();

    FleetFeed feed;
    BrokerSession session;
    session.keepAliveSeconds = 30;
    BrokerConnection connection(endpoint, session, feed);
    feed.connection = &connection;
    std::string why;
    if (!connection.Open(why)) {
        std::fprintf(stderr, "velmora-cli fleet: cannot reach the broker at %s:%d: %s\n",
                     endpoint.address.host.c_str(), endpoint.address.port, why.c_str());
        return 1;
    }

    // The steady clock counts in whole ticks, so fractional seconds need an explicit cast before
    // they can be added to a time point; 0.5 becomes half a second's worth of ticks.
    auto seconds = [](double s) {
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
    };
    int result = 0;
    if (parsed.Has("--once")) {
        // The full wait is used even if messages came early, since nothing tells when the last
        // instrument has been heard. A stop signal cuts it short, and what was gathered is still
        // printed.
        ServeUntil(connection, std::chrono::steady_clock::now() + seconds(wait));
        // Checked apart from Open: opening can succeed while the broker has refused the session or
        // not yet answered.
        if (!connection.Accepted()) {
            std::fprintf(stderr, "velmora-cli fleet: no connection to the broker%s%s\n", feed.refusal.empty() ? "" : ": ",
                         feed.refusal.c_str());
            // Kept rather than returned at once, so that the Disconnect at the end runs in this
            // case too.
            result = 1;
        } else {
            std::fputs(feed.table.Render(FleetTable::Clock::now()).c_str(), stdout);
        }
    } else {
        // Needed only where the table is redrawn; --once writes no escape sequences of its own, so
        // its output suits a file or pipe.
        UseTerminalEscapes();
        // Draws first and serves afterwards, so the first table appears before this loop has taken
        // in any message, and news shows at the next redraw.
        while (!StopRequested()) {
            // Home and clear below: the table is redrawn in place.
            std::printf("\x1b[H\x1b[J%s", feed.table.Render(FleetTable::Clock::now()).c_str());
            // Without the flush, the table could sit in the output buffer for the whole interval.
            std::fflush(stdout);
            ServeUntil(connection, std::chrono::steady_clock::now() + seconds(interval));
        }
    }
    connection.Disconnect();
    return result;
}
