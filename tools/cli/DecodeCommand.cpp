// velmora-cli decode: a raw capture of the line explained offline, by the
// console's own reader pass on a console without threads or port.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CliArgs.h"
#include "CliCommands.h"
#include "DecodeCsv.h"
#include "TextOutput.h"
#include "workers/ReceiveContext.h"
#include "workers/PlainWorkerHost.h"
#include "workers/ReaderThread.h"

namespace {

constexpr int MAX_READ = 8;  // the console reads at most 8 bytes at a time

const char* const kDecodeHelp =
    "Usage: velmora-cli decode [FILE | -] [--chunk N] [--json] [--health]\n"
    "Explains a raw capture of the line (bytes as received from the instrument)\n"
    "the way the console's reader does: the capture is handed to the reader in\n"
    "reads of N bytes and every text the console would post is printed, in order,\n"
    "then the sixteen reading and deviation texts.\n"
    "\n"
    "  FILE        the capture; - or nothing reads standard input\n"
    "  --chunk N   bytes per read, 1 to 8 (default 8)\n"
    "  --json      one JSON object per line: {\"pane\": ..., \"text\": ...} per text,\n"
    "              then {\"read\": [...], \"stdev\": [...]}\n"
    "  --csv       instead, the value table of monitor --csv; a recording's capture\n"
    "              (x.bin) is read with its read times (x.times) unless --chunk is\n"
    "              given, and gives the table recorded with it; without read times\n"
    "              the time columns are empty\n"
    "  --health    then the line-health counters after the capture: a \"[health] ...\"\n"
    "              line, or with --json a last {\"health\": {...}} object\n"
    "\n"
    "Exit status: 0, or 2 for bad arguments or an unreadable file.\n";

int CannotRead(const std::string& what)
{
    std::fprintf(stderr, "velmora-cli decode: cannot read %s: %s\n", what.c_str(),
                 std::strerror(errno));
    return EXIT_BAD_ARGUMENTS;
}

bool ReadAll(std::FILE* file, std::vector<unsigned char>& bytes)
{
    unsigned char block[65536];
    for (;;) {
        const std::size_t n = std::fread(block, 1, sizeof block, file);
        bytes.insert(bytes.end(), block, block + n);
        if (n < sizeof block)
            return !std::ferror(file);
    }
}

}  // namespace

int RunDecode(const std::vector<std::string>& args)
{
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {{"--chunk", true}, {"--json", false}, {"--health", false}, {"--csv", false}, {"--help", false}}, parsed, error))
        return BadArguments("decode", error);
    if (parsed.Has("--help")) {
        std::fputs(kDecodeHelp, stdout);
        return 0;
    }
    long long chunk = MAX_READ;
    if (parsed.values.count("--chunk") &&
        !ParseInteger(parsed.values["--chunk"], 1, MAX_READ, chunk))
        return BadArguments("decode", "--chunk must be a number from 1 to 8, not '" +
                                          parsed.values["--chunk"] + "'");
    if (!NoSurplusWords(parsed, 1, error))
        return BadArguments("decode", error + " (only one capture file, please)");
    const std::string path = parsed.positional.empty() ? "-" : parsed.positional[0];

    std::vector<unsigned char> capture;
    if (path == "-") {
        if (!ReadAll(stdin, capture))
            return CannotRead("standard input");
    } else {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file)
            return CannotRead(path);
        const bool ok = ReadAll(file, capture);
        const int readError = errno;
        std::fclose(file);
        errno = readError;
        if (!ok)
            return CannotRead(path);
    }

    if (parsed.Has("--csv")) {
        if (parsed.Has("--json") || parsed.Has("--health"))
            return BadArguments("decode", "--csv goes alone (not with --json or --health)");
        return DecodeCsv(path, capture, static_cast<int>(chunk), parsed.values.count("--chunk") != 0);
    }

    PostPrinter printer(parsed.Has("--json"), false);
    PlainWorkerHost host;
    host.m_onPost = [&printer](Pane pane, const CString& text) { printer.Print(pane, text); };
    ReceiveContext context;
    context.m_pDialog = &host;
    LineHealth health;
    if (parsed.Has("--health"))
        context.m_pObserver = &health;

    for (std::size_t at = 0; at < capture.size(); at += static_cast<std::size_t>(chunk)) {
        const std::size_t n = std::min(capture.size() - at, static_cast<std::size_t>(chunk));
        CString log;
        ProcessReadResult(context, capture.data() + at, static_cast<int>(n), log);
    }
    printer.PrintReadings(host.m_strRead, host.m_strStdev);
    if (parsed.Has("--health"))
        printer.PrintHealth(health.Totals(), false, stdout);
    return 0;
}
