// velmora-cli record: the console on a port, recorded to a folder until the
// time is up or a signal ends it (for systemd units and cron).
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CliArgs.h"
#include "CliCommands.h"
#include "ConsoleSession.h"
#include "PostObserver.h"
#include "TextOutput.h"
#include "platform/WorkerThread.h"
#include "recording/Recorder.h"
#include "serial/ComPort.h"

namespace {

constexpr unsigned POLL_MS = 20;

volatile std::sig_atomic_t g_stopRequested = 0;

void OnStopSignal(int)
{
    g_stopRequested = 1;
}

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

// The connect texts go nowhere: a recorder prints only what went wrong.
class QuietPosts : public PostObserver {
public:
    void OnPosted(Pane, const CString&) override {}
};

// The console's own text in its Messages pane (after a failed connect, why
// the port did not open), on one line.
std::string ConsoleMessages(ConsoleSession& session)
{
    CSingleLock dialogLock(&g_csDialog, true);
    const CString text = session.Dialog().m_strMessages.GetText();
    std::string line;
    for (const std::string& part : VisibleLines(text.View()))
        line += (line.empty() ? "" : " ") + part;
    return line;
}

}  // namespace

int RunRecord(const std::vector<std::string>& args)
{
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {{"--port", true},
                         {"--dir", true},
                         {"--rotate", true},
                         {"--seconds", true},
                         {"--reconnect", false},
                         {"--help", false}},
                   parsed, error))
        return BadArguments("record", error);
    if (parsed.Has("--help")) {
        std::fputs(kRecordHelp, stdout);
        return 0;
    }
    if (!parsed.positional.empty())
        return BadArguments("record", "unexpected argument '" + parsed.positional[0] + "'");
    if (!parsed.values.count("--port"))
        return BadArguments("record", "which port? (--port N)");
    long long number = 0;
    if (!ParseInteger(parsed.values["--port"], -32768, 32767, number))
        return BadArguments("record", "--port must be a port number, not '" + parsed.values["--port"] + "'");
    if (!parsed.values.count("--dir") || parsed.values["--dir"].empty())
        return BadArguments("record", "which folder? (--dir DIR)");
    Rotation rotation;
    std::string why;
    if (parsed.values.count("--rotate") && !ParseRotation(parsed.values["--rotate"], rotation, &why))
        return BadArguments("record", "--rotate must be hour, day or a size of at least 64k, not '" +
                                          parsed.values["--rotate"] + "'" + (why.empty() ? "" : ": " + why));
    double seconds = -1;
    if (parsed.values.count("--seconds") &&
        !ParseSeconds(parsed.values["--seconds"], 0, 1e9, seconds))
        return BadArguments("record", "--seconds must be a number of seconds, not '" +
                                          parsed.values["--seconds"] + "'");

    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A file-size limit shows as a failed write, not as the end of the program.
    std::signal(SIGXFSZ, SIG_IGN);

    // The recorder is made before the session, so it outlives the reader
    // thread that calls it.
    Recorder recorder;
    QuietPosts quiet;
    ConsoleSession session(quiet);
    session.AddLineObserver(recorder);
    session.Dialog().SetReconnect(parsed.Has("--reconnect"));

    // Set on the recorder's thread, read here.
    std::atomic<bool> failed{false};
    RecordingOptions options;
    options.directory = parsed.values["--dir"];
    options.portNumber = static_cast<int>(number);
    options.device = ResolvePortDevice(static_cast<std::int16_t>(number));
    options.program = "velmora-cli";
    options.version = VELMORA_VERSION;
    options.rotation = rotation;
    options.health = &session.Dialog().m_lineHealth;
    options.onFailed = [&failed](const std::string& message) {
        std::fprintf(stderr, "velmora-cli record: %s\n", message.c_str());
        failed = true;
    };
    if (!recorder.Start(options, error)) {
        std::fprintf(stderr, "velmora-cli record: %s\n", error.c_str());
        return EXIT_BAD_ARGUMENTS;
    }
    std::fprintf(stderr, "velmora-cli record: COM%lld into %s\n", number, recorder.MetadataPath().c_str());

    if (!session.Connect(std::to_string(number))) {
        // The recording did not go as asked: its metadata says so, and why.
        recorder.StopFailed("COM" + std::to_string(number) + " did not open: " + ConsoleMessages(session));
        return EXIT_PORT_FAILED;
    }

    const auto start = std::chrono::steady_clock::now();
    while (!g_stopRequested && !failed) {
        if (seconds >= 0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= seconds)
            break;
        Sleep(POLL_MS);
    }
    session.Finish();
    // After the reader has ended: every read it made is in the recording.
    if (!recorder.Stop(&error)) {
        if (!failed)
            std::fprintf(stderr, "velmora-cli record: recording stopped: %s\n", error.c_str());
        return EXIT_PORT_FAILED;
    }
    return 0;
}
