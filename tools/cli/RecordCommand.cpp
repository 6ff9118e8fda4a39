// velmora-cli record: the console on a port, recorded to a folder until the
// time is up or a signal ends it (for systemd units and cron).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CliArgs.h"
#include "CliCommands.h"
#include "CliRun.h"
#include "ConsoleSession.h"
#include "PostObserver.h"
#include "RecordOptions.h"
#include "recording/Recorder.h"

namespace {

const char* const kRecordHelp =
    "Usage: velmora-cli record --port N --dir DIR [--rotate hour|day|SIZE] [--seconds S]\n"
    "                          [--reconnect]\n"
    "Connects to COM<N> like the console and records what the line brings into\n"
    "DIR (created when missing) until S seconds have passed, Ctrl-C or SIGTERM.\n"
    "Each piece is three files named by its UTC start and the port:\n"
    "  STAMP-COM<N>.csv    the value table (the columns of monitor --csv)\n"
    "  STAMP-COM<N>.bin    every byte read, unchanged (velmora-cli decode)\n"
    "  STAMP-COM<N>.times  the time of every read (decode --csv uses it)\n"
    "and one STAMP-COM<N>.json per recording: program, port, device, start and\n"
    "end, the commands sent, the answer to Hello, the line-health counters at\n"
    "the end and the list of pieces. Sends nothing.\n"
    "\n"
    "  --port N        COM port number\n"
    "  --dir DIR       the folder to record into\n"
    "  --rotate R      a new piece every hour, every day (UTC), or once a piece\n"
    "                  reaches SIZE bytes (a number with k, M or G: 100M; at\n"
    "                  least 64k)\n"
    "  --seconds S     stop after S seconds (default: run until a signal)\n"
    "  --reconnect     when the line is lost (hung up, or the device gone), wait\n"
    "                  for COM<N> to return and go on recording\n"
    "\n"
    "Exit status: 0 after the time or a signal, 1 when the port did not open or\n"
    "a write failed (the recording stops there; what was written stays whole),\n"
    "2 for bad arguments or a folder that cannot be written.\n";

}  // namespace

int RunRecord(const std::vector<std::string>& args)
{
    ParsedArgs parsed;
    std::string error;
    std::vector<OptionSpec> table = {{"--port", true}, {"--seconds", true}, {"--reconnect", false}, {"--help", false}};
    AppendOptions(table, RecordOptionSpecs("--dir"));
    if (!ParseArgs(args, table, parsed, error))
        return BadArguments("record", error);
    if (parsed.Has("--help")) {
        std::fputs(kRecordHelp, stdout);
        return 0;
    }
    if (!NoSurplusWords(parsed, 0, error))
        return BadArguments("record", error);
    if (!parsed.values.count("--port"))
        return BadArguments("record", "which port? (--port N)");
    int number = 0;
    if (!ReadPortOption(parsed, "--port", number, error))
        return BadArguments("record", error);
    RecordRequest request;
    if (!ReadRecordOptions(parsed, "--dir", request, error))
        return BadArguments("record", error);
    double seconds = -1;
    if (parsed.values.count("--seconds") &&
        !ParseSeconds(parsed.values["--seconds"], 0, 1e9, seconds))
        return BadArguments("record", "--seconds must be a number of seconds, not '" +
                                          parsed.values["--seconds"] + "'");

    InstallStopSignals();
#ifdef SIGXFSZ
    // A file-size limit shows as a failed write, not as the end of the program.
    std::signal(SIGXFSZ, SIG_IGN);
#endif

    // The recording's own failure, told by the session on this thread (made
    // before the session, which may tell it while it closes).
    bool failed = false;
    QuietPosts quiet;
    ConsoleSession session(quiet);
    Session& core = session.Core();
    core.SetReconnect(parsed.Has("--reconnect"));
    core.SetNewsHandler([&failed](const SessionNews& news) {
        if (news.kind != SessionNews::Kind::RecordingFailed)
            return;
        std::fprintf(stderr, "velmora-cli record: %s\n", news.text.c_str());
        failed = true;
    });

    // The port box names the port before the recording starts: the
    // recording says which port and device it records.
    core.SetPortBoxText(std::to_string(number));
    if (!core.StartRecording(request, error)) {
        std::fprintf(stderr, "velmora-cli record: %s\n", error.c_str());
        return EXIT_BAD_ARGUMENTS;
    }
    std::fprintf(stderr, "velmora-cli record: COM%d into %s\n", number, core.Recording().metadataPath.c_str());

    if (!session.Connect(std::to_string(number))) {
        // The recording did not go as asked: its metadata says so, and why.
        core.StopRecordingFailed("COM" + std::to_string(number) + " did not open: " + core.Connection().failure);
        return EXIT_PORT_FAILED;
    }

    RunUntilStopped(seconds, [&failed, &core](double) {
        core.Service();
        return !failed;
    });
    // After the reader has ended, every read it made is in the recording.
    session.Finish();
    const RecordingStatus recording = core.Recording();
    if (!recording.failure.empty()) {
        if (!failed)
            std::fprintf(stderr, "velmora-cli record: recording stopped: %s\n", recording.failure.c_str());
        return EXIT_PORT_FAILED;
    }
    return 0;
}
