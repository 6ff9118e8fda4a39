// velmora-cli service: one console on a port that records, publishes and
// watches the line at once until a signal ends it; the program a systemd
// unit runs per instrument on a headless PC. A status line every interval
// tells a journal reader how the line, the recording and the broker stand,
// and the exit status says why it ended, so the unit's Restart=on-failure
// restarts it after a failure and leaves it stopped after a stop.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "AlarmOutput.h"
#include "CliArgs.h"
#include "CliCommands.h"
#include "CliRun.h"
#include "ConsoleSession.h"
#include "PostObserver.h"
#include "PublishOptions.h"
#include "RecordOptions.h"
#include "platform/UtcTime.h"
#include "publish/PublisherOptions.h"

namespace {

// Why the service ended; also in the help text and the README.
enum ServiceExit : int {
    SERVICE_STOPPED = 0,           // SIGTERM or SIGINT
    SERVICE_PORT_FAILED = 1,       // EXIT_PORT_FAILED: the port did not open, or the line was lost
    SERVICE_BAD_ARGUMENTS = 2,     // EXIT_BAD_ARGUMENTS, or a folder that cannot be written
    SERVICE_RECORDING_FAILED = 3,  // a write of the recording failed
    SERVICE_BROKER_FAILED = 4,     // the broker refused the connection
    // A part added later that can fail on its own takes the next number.
};
static_assert(SERVICE_PORT_FAILED == EXIT_PORT_FAILED && SERVICE_BAD_ARGUMENTS == EXIT_BAD_ARGUMENTS,
              "the service's codes agree with every other command's");

constexpr double kDefaultStatusSeconds = 60;
// The value reports among the frames the health counters count.
constexpr std::size_t kValueFrames = 2;
static_assert(kFrameLetters[kValueFrames] == 'V');

const char* const kServiceHelp =
    "Usage: velmora-cli service --port N [--record DIR [--rotate hour|day|SIZE]]\n"
    "                           [--publish mqtt://HOST[:PORT] --instrument NAME\n"
    "                            [--allow-commands] [--queue N] [--cafile FILE]\n"
    "                            [--credentials FILE]]\n"
    "                           [--config FILE] [--reconnect] [--status-every S]\n"
    "Connects to COM<N> like the console and, until Ctrl-C or SIGTERM, records\n"
    "what the line brings into DIR (as velmora-cli record does) and publishes it\n"
    "to an MQTT broker under velmora/<NAME>/ (as velmora-cli publish does), both\n"
    "from the one connection. Every S seconds (default 60) one status line goes\n"
    "to standard error:\n"
    "  velmora-cli service: 2026-12-16T22:51:00.000Z; COM9 connected; 2580 reports;\n"
    "  recording to /data/rig-a; broker connected, 2580 delivered, 0 waiting;\n"
    "  line clean\n"
    "With --config the alarms not normal come before the verdict (\"no alarms\",\n"
    "\"2 alarms: channel 3 HH active, channel 5 L returned\").\n"
    "\n"
    "  --port N          COM port number\n"
    "  --record DIR      record into DIR (created when missing); a new recording\n"
    "                    in new pieces at every start, none already there touched\n"
    "  --rotate R        a new piece every hour, every day (UTC), or once a piece\n"
    "                    reaches SIZE bytes (100M; at least 64k)\n"
    "  --publish URL     mqtt://HOST[:PORT] (1883) or mqtts://HOST[:PORT] (8883)\n"
    "  --instrument NAME the topic level; no '+', '#', '/' or spaces\n"
    "  --allow-commands  take commands from velmora/<NAME>/command\n"
    "  --queue N         messages that may wait for the broker (default 154800)\n"
    "  --cafile FILE     TLS, checking the broker against this CA file\n"
    "  --credentials FILE  lines user=NAME and password=SECRET; without it the\n"
    "                    environment's VELMORA_MQTT_USER and VELMORA_MQTT_PASSWORD\n"
    "  --config FILE     the instrument's channels (names, units, scales, limits):\n"
    "                    alarms watched, each transition on standard error as\n"
    "                    monitor --config prints it, the active ones in the\n"
    "                    status line, recorded beside the pieces and published\n"
    "                    on velmora/<NAME>/alarms with units in the values\n"
    "  --reconnect       when the line is lost, wait for COM<N> to return and go\n"
    "                    on; without it a lost line ends the service (status 1)\n"
    "  --status-every S  seconds between status lines (default 60)\n"
    "\n"
    "Exit status: 0 after a signal; 1 when the port did not open or the line was\n"
    "lost without --reconnect; 2 for bad arguments or a folder that cannot be\n"
    "written; 3 when a write of the recording failed (what was written stays\n"
    "whole); 4 when the broker refused the connection (credentials, say). While\n"
    "the broker cannot be reached the service goes on and messages wait.\n"
#ifdef _WIN32
    "\n"
    "On Windows the systemd parts do not apply: no unit starts or restarts it, and\n"
    "Ctrl-C in its console ends it as SIGTERM does on Linux. The broker is plain\n"
    "mqtt:// only: TLS (mqtts://, --cafile) is not built into the Windows programs.\n"
#endif
    ;

std::string Join(const std::vector<std::string>& parts)
{
    std::string line;
    for (const std::string& part : parts)
        line += (line.empty() ? "" : "; ") + part;
    return line;
}

// asked: the service was told to publish (after the end, the counters are
// the last the publisher had).
std::string BrokerPart(const PublishingStatus& publishing, bool asked)
{
    if (!asked)
        return "not publishing";
    std::string text = !publishing.on ? "publishing ended" : publishing.connected ? "broker connected" : "broker away";
    text += ", " + std::to_string(publishing.delivered) + " delivered, " + std::to_string(publishing.waiting) +
            " waiting";
    if (publishing.dropped > 0)
        text += ", " + std::to_string(publishing.dropped) + " dropped";
    if (!publishing.heldBy.empty())
        text += ", held by " + publishing.heldBy;
    return text;
}

// "no alarms", or "2 alarms: channel 3 HH active, line losing acknowledged".
std::string AlarmsPart(const AlarmSnapshot& snapshot)
{
    if (snapshot.alarms.empty())
        return "no alarms";
    std::string text = std::to_string(snapshot.alarms.size()) + (snapshot.alarms.size() == 1 ? " alarm: " : " alarms: ");
    bool first = true;
    for (const AlarmStatus& alarm : snapshot.alarms) {
        text += first ? "" : ", ";
        first = false;
        text += alarm.channel >= 0 ? "channel " + std::to_string(alarm.channel) : std::string("line");
        text += std::string(" ") + AlarmKindName(alarm.kind) + " " + AlarmStateName(alarm.state);
    }
    return text;
}

// The time, the line, the reports, the recording, the broker, the alarms
// (with a configuration) and the line's verdict, in that order.
std::string StatusLine(Session& core, bool publishing)
{
    const SessionStatus status = core.Status();
    std::vector<std::string> parts = StatusParts(status);  // line, [recording], verdict
    const std::string verdict = parts.back();
    parts.pop_back();
    const bool recordingShown = parts.size() > 1;
    const LineHealth::Snapshot health = core.Health();
    std::vector<std::string> line = {IsoUtcMillis(std::chrono::system_clock::now()), parts.front(),
                                     std::to_string(health.total.frames[kValueFrames]) + " reports"};
    line.push_back(recordingShown ? parts[1] : "not recording");
    line.push_back(BrokerPart(core.Publishing(), publishing));
    const AlarmSnapshot alarms = core.Alarms();
    if (alarms.configured)
        line.push_back(AlarmsPart(alarms));
    line.push_back(verdict);
    return Join(line);
}

}  // namespace

int RunService(const std::vector<std::string>& args)
{
    ParsedArgs parsed;
    std::string error;
    // The service's own options; the recording's and the broker's join them
    // from their readers, and so may others that watch the line (alarms,
    // from a configuration file) with theirs.
    std::vector<OptionSpec> table = {
        {"--port", true}, {"--reconnect", false}, {"--status-every", true}, {"--config", true}, {"--help", false}};
    AppendOptions(table, RecordOptionSpecs("--record"));
    AppendOptions(table, PublishOptionSpecs("--publish"));
    if (!ParseArgs(args, table, parsed, error, OtherWords::Refused))
        return BadArguments("service", error);
    if (parsed.Has("--help")) {
        std::fputs(kServiceHelp, stdout);
        return 0;
    }
    if (!parsed.values.count("--port"))
        return BadArguments("service", "which port? (--port N)");
    int number = 0;
    if (!ReadPortOption(parsed, "--port", number, error))
        return BadArguments("service", error);

    const bool recording = parsed.values.count("--record") > 0;
    RecordRequest record;
    if (recording && !ReadRecordOptions(parsed, "--record", record, error))
        return BadArguments("service", error);
    if (!recording && parsed.values.count("--rotate"))
        return BadArguments("service", "--rotate needs --record DIR");

    const bool publishing = parsed.values.count("--publish") > 0;
    PublisherOptions publish;
    if (publishing) {
        // The name is what a fleet and the unit's instance know the
        // instrument by: given, never made up from the host.
        if (!parsed.values.count("--instrument"))
            return BadArguments("service", "which instrument name? (--instrument NAME)");
        if (!ReadPublishOptions(parsed, "--publish", number, publish, error))
            return BadArguments("service", error);
    } else {
        for (const char* option : {"--instrument", "--allow-commands", "--queue", "--cafile", "--credentials"})
            if (parsed.Has(option))
                return BadArguments("service", std::string(option) + " needs --publish URL");
    }
    if (!recording && !publishing)
        return BadArguments("service", "nothing to do: give --record DIR, --publish URL or both");

    double statusSeconds = kDefaultStatusSeconds;
    if (parsed.values.count("--status-every") &&
        !ParseSeconds(parsed.values["--status-every"], 0.1, 1e6, statusSeconds))
        return BadArguments("service", "--status-every must be a number of seconds from 0.1, not '" +
                                           parsed.values["--status-every"] + "'");

    // The configuration before anything starts: a bad one starts nothing.
    AlarmConfiguration configuration;
    const bool alarms = parsed.values.count("--config") > 0;
    if (alarms && !LoadAlarmConfiguration(parsed.values["--config"], configuration, error))
        return BadArguments("service", error);

    InstallStopSignals();
    IgnoreBrokenPipe();
#ifdef SIGXFSZ
    // A file-size limit shows as a failed write, not as the end of the program.
    std::signal(SIGXFSZ, SIG_IGN);
#endif

    int failure = SERVICE_STOPPED;
    QuietPosts quiet;
    ConsoleSession session(quiet);
    Session& core = session.Core();
    core.SetNewsHandler([&failure](const SessionNews& news) {
        std::fprintf(stderr, "velmora-cli service: %s\n", news.text.c_str());
        if (news.kind == SessionNews::Kind::RecordingFailed && failure == SERVICE_STOPPED)
            failure = SERVICE_RECORDING_FAILED;
    });
    core.SetPortBoxText(std::to_string(number));
    if (alarms) {
        // On the reader thread, one write a change: the lines stay whole
        // beside the status lines.
        core.SetAlarmNewsHandler([](const AlarmNews& news) {
            std::string lines;
            for (const TimedAlarmTransition& transition : news.transitions)
                lines += AlarmTransitionLine(transition.transition, false);
            if (!lines.empty()) {
                std::fwrite(lines.data(), 1, lines.size(), stderr);
                std::fflush(stderr);
            }
        });
        for (const std::string& warning : CalibrationWarnings(configuration, LocalDateToday()))
            std::fprintf(stderr, "velmora-cli service: warning: %s\n", warning.c_str());
        if (!core.SetAlarmConfiguration(configuration, error))
            return BadArguments("service", error);
    }

    if (recording) {
        if (!core.StartRecording(record, error)) {
            std::fprintf(stderr, "velmora-cli service: %s\n", error.c_str());
            return SERVICE_BAD_ARGUMENTS;
        }
        std::fprintf(stderr, "velmora-cli service: recording COM%d into %s\n", number,
                     core.Recording().metadataPath.c_str());
    }
    if (publishing) {
        if (!core.StartPublishing(publish, error))
            return BadArguments("service", error);
        std::fprintf(stderr, "velmora-cli service: publishing COM%d to %s:%d as velmora/%s/\n", number,
                     publish.broker.host.c_str(), publish.broker.port, publish.instrument.c_str());
        // The broker first, for a while, as publish does: a line opened
        // before it would have its first reports wait in the queue.
        RunUntilStopped(3, [&core](double) {
            core.Service();
            return !core.Publishing().connected && core.Publishing().refused == 0;
        });
    }

    core.SetReconnect(parsed.Has("--reconnect"));
    if (StopRequested() || !session.Connect(std::to_string(number))) {
        if (recording)
            core.StopRecordingFailed("COM" + std::to_string(number) + " did not open: " + core.Connection().failure);
        if (StopRequested())
            return SERVICE_STOPPED;
        return SERVICE_PORT_FAILED;
    }

    const bool reconnect = parsed.Has("--reconnect");
    double nextStatus = 0;
    RunUntilStopped(-1, [&](double elapsed) {
        core.Service();
        if (failure == SERVICE_STOPPED && publishing && core.Publishing().refused > 0)
            failure = SERVICE_BROKER_FAILED;
        // Without reconnect a failed read is a lost line: the service ends
        // and its unit opens the port afresh.
        if (failure == SERVICE_STOPPED && !reconnect && core.Health().connection.failedReads > 0) {
            std::fprintf(stderr, "velmora-cli service: COM%d: the line was lost\n", number);
            failure = SERVICE_PORT_FAILED;
        }
        if (elapsed >= nextStatus || failure != SERVICE_STOPPED) {
            std::fprintf(stderr, "velmora-cli service: %s\n", StatusLine(core, publishing).c_str());
            nextStatus += statusSeconds;
            while (nextStatus <= elapsed)
                nextStatus += statusSeconds;
        }
        return failure == SERVICE_STOPPED;
    });
    // After the reader has ended: every read it made is recorded and
    // everything it found is queued for the broker.
    session.Finish(std::chrono::seconds(5));
    const RecordingStatus recorded = core.Recording();
    if (recording && !recorded.failure.empty() && failure == SERVICE_STOPPED) {
        std::fprintf(stderr, "velmora-cli service: recording stopped: %s\n", recorded.failure.c_str());
        failure = SERVICE_RECORDING_FAILED;
    }
    std::fprintf(stderr, "velmora-cli service: ended: %s\n", StatusLine(core, publishing).c_str());
    return failure;
}
