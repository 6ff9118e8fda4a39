// velmora-cli publish: the console on a port, publishing what the line
// brings to an MQTT broker until a signal ends it (a systemd unit per
// instrument runs it on a headless PC).
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "CliArgs.h"
#include "CliCommands.h"
#include "CliRun.h"
#include "ConsoleSession.h"
#include "PostObserver.h"
#include "PublishOptions.h"
#include "platform/Locks.h"
#include "publish/Publisher.h"
#include "publish/PublisherOptions.h"

namespace {

const char* const kPublishHelp =
    "Usage: velmora-cli publish --port N --broker mqtt://HOST[:PORT] [--instrument NAME]\n"
    "                           [--allow-commands] [--queue N] [--cafile FILE]\n"
    "                           [--credentials FILE] [--seconds S] [--reconnect]\n"
    "Connects to COM<N> like the console and publishes what the line brings to an\n"
    "MQTT broker under velmora/<NAME>/ (QoS 1) until Ctrl-C, SIGTERM or S seconds:\n"
    "  status     online / offline, retained; offline is also the last will\n"
    "  values     one JSON object per value report, in order\n"
    "  readings   the sixteen readings and deviations, retained, at most once a second\n"
    "  health     the line-health counters and verdict, retained, every 10 s and\n"
    "             when the verdict changes\n"
    "  responses  the E and O texts as they arrive\n"
    "  comments   the C texts as they arrive\n"
    "Messages wait in order while the broker is away and go out when it is back.\n"
    "\n"
    "  --port N          COM port number\n"
    "  --broker URL      mqtt://HOST[:PORT] (1883) or mqtts://HOST[:PORT] (8883)\n"
    "  --instrument NAME the topic level (default: host name and COM number,\n"
    "                    as labpc-COM9); no '+', '#', '/' or spaces\n"
    "  --allow-commands  take commands from velmora/<NAME>/command:\n"
    "                    {\"command\": \"H\", \"params\": [1, 2]} (up to 3 numbers 0..255),\n"
    "                    sent like the general command button; answers on responses\n"
    "  --queue N         messages that may wait (default 154800: an hour at the\n"
    "                    line's full rate); when full the oldest go first\n"
    "  --cafile FILE     TLS, checking the broker against this CA file\n"
    "  --credentials FILE  lines user=NAME and password=SECRET; without it the\n"
    "                    environment's VELMORA_MQTT_USER and VELMORA_MQTT_PASSWORD.\n"
    "                    Never on the command line.\n"
    "  --seconds S       stop after S seconds\n"
    "  --reconnect       when the line is lost (hung up, or the device gone), close\n"
    "                    the port, wait for COM<N> to return and open it again\n"
    "\n"
    "Exit status: 0 after a signal or the time, 1 when the port did not open, 2 for\n"
    "bad arguments.\n";

}  // namespace

// The order matters here: publishing starts first, the broker gets a short head start, and only
// then is the port opened. At the end the session is finished before the counters are read. Unlike
// monitor, this command has no default port.
int RunPublish(const std::vector<std::string>& args)
{
    ParsedArgs parsed;
    std::string error;
    std::vector<OptionSpec> table = {{"--port", true}, {"--seconds", true}, {"--reconnect", false}, {"--help", false}};
    // The options that describe the publisher come from a shared table, and ReadPublishOptions
    // reads the same ones back below. Only the name of the URL option is chosen here.
    AppendOptions(table, PublishOptionSpecs("--broker"));
    // Words that belong to no option are refused during parsing, so no separate check for them
    // follows.
    if (!ParseArgs(args, table, parsed, error, OtherWords::Refused))
        return BadArguments("publish", error);
    if (parsed.Has("--help")) {
        std::fputs(kPublishHelp, stdout);
        return 0;
    }
    if (!parsed.values.count("--port"))
        return BadArguments("publish", "which port? (--port N)");
    int number = 0;
    if (!ReadPortOption(parsed, "--port", number, error))
        return BadArguments("publish", error);
    if (!parsed.values.count("--broker"))
        return BadArguments("publish", "which broker? (--broker mqtt://HOST[:PORT])");

    PublisherOptions options;
    // The COM number goes along because the default instrument name contains it, as in labpc-COM9.
    if (!ReadPublishOptions(parsed, "--broker", number, options, error))
        return BadArguments("publish", error);
    // Stays negative when --seconds is not given, which means no time limit. Such a value cannot
    // be entered, as the range starts at 0.
    double seconds = -1;
    if (parsed.values.count("--seconds") && !ParseSeconds(parsed.values["--seconds"], 0, 1e9, seconds))
        return BadArguments("publish", "--seconds must be a number of seconds, not '" +
                                           parsed.values["--seconds"] + "'");

    InstallStopSignals();
    // By default SIGPIPE ends a process that writes to a connection the other side has closed. A
    // broker that goes away must not stop the command, since messages are meant to wait for its
    // return.
    IgnoreBrokenPipe();

    // Declared before the session that posts to it, so it is destroyed after it.
    QuietPosts quiet;
    ConsoleSession session(quiet);
    Session& core = session.Core();
    // The broker connection's news, on this thread.
    core.SetNewsHandler([](const SessionNews& news) {
        // News of other kinds is dropped. The handler is set before publishing starts, so the
        // first messages about the connection are shown too.
        if (news.kind == SessionNews::Kind::PublishNews)
            std::fprintf(stderr, "velmora-cli publish: %s\n", news.text.c_str());
    });
    // Options that publishing cannot start with end the command as bad arguments, before the port
    // has been touched.
    if (!core.StartPublishing(options, error))
        return BadArguments("publish", error);
    std::fprintf(stderr, "velmora-cli publish: COM%d to %s:%d as velmora/%s/\n", number,
                 options.broker.host.c_str(), options.broker.port, options.instrument.c_str());

    // The broker first, for a while: a line opened before it would have its
    // first reports wait in the queue. Without the broker the line opens
    // anyway and they wait until it is there.
    RunUntilStopped(3, [&core](double) {
        core.Service();
        return !core.Publishing().connected;
    });

    // Set before Connect, so the choice already holds when the line opens.
    core.SetReconnect(parsed.Has("--reconnect"));
    if (!session.Connect(std::to_string(number)))
        return EXIT_PORT_FAILED;

    // Commands from the broker, sent here as the general command button
    // sends them; the publisher's view of the line.
    RunUntilStopped(seconds, [&core](double) {
        core.Service();
        return true;
    });
    // After the reader has ended: everything it found is queued.
    session.Finish(std::chrono::seconds(5));
    // Read after Finish, so the number left waiting is what remained at the very end and not a
    // figure from the middle of the run.
    const PublishingStatus counters = core.Publishing();
    // Printed even when all the numbers are zero. The casts make each argument match %llu whatever
    // integer type the counter has.
    std::fprintf(stderr,
                 "velmora-cli publish: %llu messages delivered, %llu left waiting, %llu dropped from a full queue\n",
                 static_cast<unsigned long long>(counters.delivered), static_cast<unsigned long long>(counters.waiting),
                 static_cast<unsigned long long>(counters.dropped));
    // Mentioned only when it happened, unlike the three counts above.
    if (counters.withheld > 0)
        std::fprintf(stderr, "velmora-cli publish: %llu messages withheld while another publisher had the name\n",
                     static_cast<unsigned long long>(counters.withheld));
    // Messages still waiting do not change the exit status; the counts on stderr are where to see
    // them.
    return 0;
}
