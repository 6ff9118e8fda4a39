// velmora-cli send: one general command, sent the way the console's
// "Send General CMD" button sends it, and the answers that come back.
#include <cstdio>
#include <string>
#include <vector>

#include "CliArgs.h"
#include "CliCommands.h"
#include "CliRun.h"
#include "ConsoleSession.h"
#include "TextOutput.h"
#include "platform/Locks.h"

namespace {

constexpr long long DEFAULT_WAIT_MS = 500;
// One day: 24 * 3600 * 1000 = 86,400,000 ms.
constexpr long long MAX_WAIT_MS = 24LL * 3600 * 1000;

const char* const kSendHelp =
    "Usage: velmora-cli send [--port N] [--wait MS] [--json] LETTER [P1 [P2 [P3]]]\n"
    "Connects to COM<N> like the console, sends the general command made of\n"
    "LETTER and the parameters given (each sent as the low 8 bits of its number,\n"
    "so -1 is sent as 255), waits MS milliseconds for answers and disconnects.\n"
    "Prints every text the console posts meanwhile: the connect log, the write\n"
    "log, the raw reads and the responses.\n"
    "\n"
    "  --port N    COM port number (default 9)\n"
    "  --wait MS   how long to listen after the write (default 500)\n"
    "  --json      one JSON object per text: {\"t\": seconds, \"pane\": ..., \"text\": ...}\n"
    "\n"
    "Exit status: 0 when the port opened, 1 when it did not (the console's text\n"
    "on stderr), 2 for bad arguments.\n";

}  // namespace

// Every argument is checked before the port is opened, so a mistyped command returns its message
// without touching the device.
int RunSend(const std::vector<std::string>& args)
{
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {{"--port", true}, {"--wait", true}, {"--json", false}, {"--help", false}},
                   parsed, error))
        return BadArguments("send", error);
    if (parsed.Has("--help")) {
        std::fputs(kSendHelp, stdout);
        return 0;
    }
    int number = 9;
    if (!ReadPortOption(parsed, "--port", number, error))
        return BadArguments("send", error);
    // Stays in milliseconds until the wait itself, where the division in double keeps fractions:
    // 500 becomes 0.5 s. A --wait of 0 is accepted.
    long long waitMs = DEFAULT_WAIT_MS;
    if (parsed.values.count("--wait") &&
        !ParseInteger(parsed.values["--wait"], 0, MAX_WAIT_MS, waitMs))
        return BadArguments("send", "--wait must be milliseconds, not '" + parsed.values["--wait"] + "'");
    const std::vector<std::string>& words = parsed.positional;
    if (words.empty())
        return BadArguments("send", "which command letter?");
    // Four words at most: the letter and its three parameters.
    if (!NoSurplusWords(parsed, 4, error))
        return BadArguments("send", error + " (at most three parameters)");
    // The size counts bytes, so a character that the shell passes as two UTF-8 bytes is refused as
    // well.
    if (words[0].size() != 1)
        return BadArguments("send", "the command letter must be one character, not '" + words[0] + "'");
    // Only a check: the parsed number is dropped and SendGeneral later gets the words as typed.
    // The range is that of a signed 32-bit integer, so 2147483647 passes and 2147483648 is
    // refused.
    for (std::size_t i = 1; i < words.size(); ++i) {
        long long ignored = 0;
        if (!ParseInteger(words[i], -2147483648LL, 2147483647LL, ignored))
            return BadArguments("send", "parameter '" + words[i] + "' is not a number");
    }

    InstallStopSignals();
    // Declared before the session that is given it, so it is destroyed after the session and is
    // still there for texts posted while that closes.
    PostPrinter printer(parsed.Has("--json"), true);
    ConsoleSession session(printer);
    if (!session.Connect(std::to_string(number)))
        return EXIT_PORT_FAILED;

    // As the general command button sends it, with the words as its boxes.
    session.Core().SendGeneral(words[0], std::vector<std::string>(words.begin() + 1, words.end()));
    // Ctrl-C cuts the wait short; the answers so far are printed all the same.
    RunUntilStopped(static_cast<double>(waitMs) / 1000);
    // Called explicitly, while the printer still exists, so that the session has ended before the
    // status is returned.
    session.Finish();
    // Success means that the port opened: neither a silent device nor a signal during the wait
    // changes the status.
    return 0;
}
