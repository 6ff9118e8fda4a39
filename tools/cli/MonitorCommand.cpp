// velmora-cli monitor: what the console would show, as it arrives.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AlarmOutput.h"
#include "CliArgs.h"
#include "CliCommands.h"
#include "CaptureWriter.h"
#include "CliRun.h"
#include "ConsoleSession.h"
#include "TextOutput.h"
#include "ValueCsv.h"
#include "platform/Locks.h"

namespace {

const char* const kMonitorHelp =
    "Usage: velmora-cli monitor [--port N] [--seconds S] [--json | --csv] [--capture FILE]\n"
    "                           [--health[=SECONDS]] [--reconnect] [--config FILE [--units]]\n"
    "Connects to COM<N> like the console and prints every text the console would\n"
    "put into its panes, as it arrives, until S seconds have passed or Ctrl-C;\n"
    "then disconnects and prints the sixteen reading and deviation texts.\n"
    "Sends nothing.\n"
    "\n"
    "  --port N        COM port number (default 9)\n"
    "  --seconds S     stop after S seconds (default: run until Ctrl-C)\n"
    "  --json          one JSON object per text: {\"t\": seconds, \"pane\": ..., \"text\": ...},\n"
    "                  and last {\"t\": ..., \"read\": [...], \"stdev\": [...]}\n"
    "  --csv           instead of the texts, one CSV row per value group:\n"
    "                  time,seconds,seq,channel,value,aux (time in UTC, ISO 8601)\n"
    "  --capture FILE  also write every byte read, unchanged, to FILE\n"
    "                  (velmora-cli decode FILE explains it afterwards)\n"
    "  --health[=S]    the line-health verdict and counters every S seconds\n"
    "                  (default 10) and at the end: a \"[health] ...\" line on stderr,\n"
    "                  or with --json a {\"t\": ..., \"health\": {...}} object\n"
    "  --reconnect     when the line is lost (hung up, or the device gone), close\n"
    "                  the port, wait for COM<N> to return and open it again\n"
    "  --config FILE   the instrument's channels (names, units, scales, limits) as\n"
    "                  JSON: every alarm transition as it happens, a line\n"
    "                  \"[alarm] channel 3 H active seq 17 value 512.34\" on stderr, or\n"
    "                  with --json {\"t\": ..., \"alarm\": {\"channel\": 3, \"kind\": \"H\",\n"
    "                  \"state\": \"active\", \"seq\": 17, \"value\": 512.34}} (state active\n"
    "                  or clear; kind HH, H, L, LL, stale, or losing for the line)\n"
    "  --units         with --csv and --config, two more columns: units,unit (the\n"
    "                  value in the channel's units, and the unit)\n"
    "\n"
    "Exit status: 0 after the time or Ctrl-C, 1 when the port did not open (the\n"
    "console's text on stderr) or the capture could not be written, 2 for bad\n"
    "arguments or a capture file that cannot be created.\n";

}  // namespace

// Options, the alarm configuration and the capture file are all dealt with before Connect, so a
// mistake in any of them ends the command without the port being opened. After that the observers
// are built, the session is connected, and this thread only looks after time-based work until the
// run ends. The closing output waits until the session has finished.
int RunMonitor(const std::vector<std::string>& args)
{
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {{"--port", true},
                         {"--seconds", true},
                         {"--json", false},
                         {"--csv", false},
                         {"--capture", true},
                         {"--health", true, nullptr, true},
                         {"--reconnect", false},
                         {"--config", true},
                         {"--units", false},
                         {"--help", false}},
                   parsed, error))
        return BadArguments("monitor", error);
    // This comes before the remaining checks, so "--help --port abc" still prints the help and
    // returns 0. An argument that ParseArgs itself refuses is reported first.
    if (parsed.Has("--help")) {
        std::fputs(kMonitorHelp, stdout);
        return 0;
    }
    if (!NoSurplusWords(parsed, 0, error))
        return BadArguments("monitor", error);
    int number = 9;
    if (!ReadPortOption(parsed, "--port", number, error))
        return BadArguments("monitor", error);
    // A negative value stands for no time limit. The accepted range starts at 0, so a user cannot
    // enter it: it is left only when --seconds was not given.
    double seconds = -1;
    if (parsed.values.count("--seconds") &&
        !ParseSeconds(parsed.values["--seconds"], 0, 1e9, seconds))
        return BadArguments("monitor", "--seconds must be a number of seconds, not '" +
                                           parsed.values["--seconds"] + "'");

    // A bare --health has an empty value and keeps these 10 seconds, while --health=2 replaces
    // them with 2. The lower bound of 0.1 also keeps the schedule below moving forward, since the
    // interval is added to the next due time after every report.
    double healthEvery = 10;
    const bool health = parsed.Has("--health");
    if (health && !parsed.values["--health"].empty() &&
        !ParseSeconds(parsed.values["--health"], 0.1, 1e6, healthEvery))
        return BadArguments("monitor", "--health must be a number of seconds from 0.1, not '" +
                                           parsed.values["--health"] + "'");

    const bool csv = parsed.Has("--csv");
    if (csv && parsed.Has("--json"))
        return BadArguments("monitor", "--csv and --json exclude each other");
    const bool alarms = parsed.Has("--config");
    if (parsed.Has("--units") && !(csv && alarms))
        return BadArguments("monitor", "--units goes with --csv and --config FILE");
    // This has to stay in scope for the whole run, because with --units the row writer keeps
    // working from a pointer to it. Without --config it stays as constructed.
    AlarmConfiguration configuration;
    if (alarms) {
        if (!LoadAlarmConfiguration(parsed.values["--config"], configuration, error))
            return BadArguments("monitor", error);
        // Calibration warnings do not stop the command. They go to stderr, so rows or JSON on
        // stdout are not mixed with them.
        for (const std::string& warning : CalibrationWarnings(configuration, LocalDateToday()))
            std::fprintf(stderr, "velmora-cli monitor: warning: %s\n", warning.c_str());
    }

    // The file is created before the port is opened, so a path that cannot be written counts as a
    // bad argument and costs no connection.
    CaptureWriter capture;
    const bool capturing = parsed.values.count("--capture") != 0;
    if (capturing && !capture.Open(parsed.values["--capture"])) {
        std::fprintf(stderr, "velmora-cli monitor: cannot create %s: %s\n",
                     parsed.values["--capture"].c_str(), std::strerror(capture.Error()));
        return EXIT_BAD_ARGUMENTS;
    }

    InstallStopSignals();

    // The texts are printed unless rows are written instead. Every observer
    // is made before the session, so it outlives the reader thread.
    PostPrinter printer(parsed.Has("--json"), true);
    // With --csv no observer is added here. The session then posts its texts to an empty list and
    // stdout carries only the rows. The printer still exists in that case, for the health lines.
    PostTee texts;
    std::unique_ptr<ValueCsvWriter> rows;
    if (csv)
        rows = std::make_unique<ValueCsvWriter>(stdout, parsed.Has("--units") ? &configuration : nullptr);
    else
        texts.Add(printer);
    // JSON objects go between the texts on stdout; otherwise the alarms go
    // to stderr, leaving stdout as it was.
    const bool alarmJson = parsed.Has("--json");
    // Made even without --config, but then it is neither attached to the session nor called in the
    // loop below.
    AlarmFollower follower(configuration, alarmJson ? stdout : stderr, alarmJson, true);

    ConsoleSession session(texts);
    // The observers are attached before Connect, so they are in place when the first bytes arrive.
    if (rows)
        session.AddLineObserver(*rows);
    if (capturing)
        session.AddLineObserver(capture);
    if (alarms)
        session.AddLineObserver(follower);
    session.Core().SetReconnect(parsed.Has("--reconnect"));

    if (!session.Connect(std::to_string(number)))
        return EXIT_PORT_FAILED;

    // The health object goes between the texts in JSON output, so it is
    // printed under the lock the posting threads print under.
    auto printHealth = [&session, &printer] {
        // The snapshot is taken before g_csDialog is locked, so the lock the posting threads need
        // is held only for the printing itself.
        const LineHealth::Snapshot snapshot = session.Core().Health();
        CSingleLock dialogLock(&g_csDialog, true);
        printer.PrintHealth(snapshot, true, stderr);
    };
    // The first report is due after one full interval, not at the start.
    double nextHealth = healthEvery;
    RunUntilStopped(seconds, [&](double elapsed) {
        // Both calls are made on every pass, because some transitions come from time going by and
        // not from new data. The verdict is passed on as true or false each time, so the follower
        // sees the line recover as well as start losing.
        if (alarms) {
            follower.CheckTime();
            follower.OnLineVerdict(session.Core().Health().verdict == HealthVerdict::Losing);
        }
        if (health && elapsed >= nextHealth) {
            printHealth();
            // The step is added to the planned time and not to the elapsed time, so delays do not
            // add up: with 10 seconds and a pass at 10.3 the next report is due at 20, not 20.3.
            // After a long delay the missed reports follow one per pass until the schedule has
            // caught up.
            nextHealth += healthEvery;
        }
        return true;
    });
    // The session is finished first, so the last health report and the readings describe the
    // completed run and follow the texts.
    session.Finish();
    // Printed whatever the schedule says, so a run of 5 seconds with the default interval of 10
    // still gives one report.
    if (health)
        printHealth();

    // Left out with --csv, where stdout must hold nothing but rows.
    if (!csv) {
        std::array<std::string, 16> read, stdev;
        session.Core().ReadingTexts(read, stdev);
        CSingleLock dialogLock(&g_csDialog, true);
        printer.PrintReadings(read, stdev);
    }
    // Closed after the other output, so a capture error never hides the readings. The run then
    // ends with the same status as a port that did not open, even though everything else was
    // printed.
    if (capturing && !capture.Close()) {
        std::fprintf(stderr, "velmora-cli monitor: the capture %s is incomplete: %s\n",
                     parsed.values["--capture"].c_str(), std::strerror(capture.Error()));
        return EXIT_PORT_FAILED;
    }
    return 0;
}
