// velmora-cli decode: a raw capture of the line explained offline, by the
// console's own reader pass on a console without threads or port.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "AlarmOutput.h"
#include "CliArgs.h"
#include "CliCommands.h"
#include "DecodeCsv.h"
#include "TextOutput.h"
#include "format/BlockReader.h"
#include "session/CaptureDecoder.h"

namespace {

// Both the upper bound and the default of --chunk. The help and the error message spell it out as
// 8, so they have to follow a change of it.
constexpr int MAX_READ = CaptureDecoder::MAX_READ;

const char* const kDecodeHelp =
    "Usage: velmora-cli decode [FILE | -] [--chunk N] [--json] [--health]\n"
    "                          [--config FILE --alarms]\n"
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
    "  --config FILE  the instrument's channels (names, units, scales, limits) as\n"
    "              JSON; with --alarms, every alarm transition as the reports bring\n"
    "              it, between the texts: \"[alarm] channel 3 H active seq 17\n"
    "              value 512.34\", or with --json {\"alarm\": {\"channel\": 3, \"kind\":\n"
    "              \"H\", \"state\": \"active\", \"seq\": 17, \"value\": 512.34}} (state\n"
    "              active or clear). A capture has no clock: no stale alarms\n"
    "  --alarms    see --config\n"
    "\n"
    "Exit status: 0, or 2 for bad arguments or an unreadable file.\n";

// Makes its text from errno, so a caller that has called anything since the failed read puts the
// saved number back first.
int CannotRead(const std::string& what)
{
    std::fprintf(stderr, "velmora-cli decode: cannot read %s: %s\n", what.c_str(),
                 std::strerror(errno));
    return EXIT_BAD_ARGUMENTS;
}

}  // namespace

int RunDecode(const std::vector<std::string>& args)
{
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {{"--chunk", true},
                         {"--json", false},
                         {"--health", false},
                         {"--csv", false},
                         {"--config", true},
                         {"--alarms", false},
                         {"--help", false}}, parsed, error))
        return BadArguments("decode", error);
    if (parsed.Has("--help")) {
        std::fputs(kDecodeHelp, stdout);
        return 0;
    }
    long long chunk = MAX_READ;
    // count comes first because values["--chunk"] would add an empty entry for an option that was
    // not given, and the count handed to DecodeCsv further down would then take it as given.
    if (parsed.values.count("--chunk") &&
        !ParseInteger(parsed.values["--chunk"], 1, MAX_READ, chunk))
        return BadArguments("decode", "--chunk must be a number from 1 to 8, not '" +
                                          parsed.values["--chunk"] + "'");
    if (!NoSurplusWords(parsed, 1, error))
        return BadArguments("decode", error + " (only one capture file, please)");
    const std::string path = parsed.positional.empty() ? "-" : parsed.positional[0];

    const bool alarms = parsed.Has("--alarms");
    if (alarms != parsed.Has("--config"))
        return BadArguments("decode", "--config FILE and --alarms go together");
    if (alarms && parsed.Has("--csv"))
        return BadArguments("decode", "--alarms goes without --csv");
    AlarmConfiguration configuration;
    if (alarms) {
        if (!LoadAlarmConfiguration(parsed.values["--config"], configuration, error))
            return BadArguments("decode", error);
        // A calibration warning goes to stderr and does not stop the decoding, so stdout carries
        // the decoded output alone.
        for (const std::string& warning : CalibrationWarnings(configuration, LocalDateToday()))
            std::fprintf(stderr, "velmora-cli decode: warning: %s\n", warning.c_str());
    }

    // The capture is read front to back, a block at a time: a month's
    // recording takes no more memory than a minute's.
    std::FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!file)
        return CannotRead(path);
    const std::string what = path == "-" ? "standard input" : path;
    // A file that cannot be read at all (a folder) is refused before
    // anything is printed, as it always was.
    errno = 0;
    // Reading one byte brings out errors that opening can miss: on Linux fopen succeeds on a
    // directory in "rb" and the first read fails. An empty file gives EOF too, but without ferror,
    // and goes on as an empty capture.
    const int first = std::fgetc(file);
    if (first == EOF && std::ferror(file)) {
        // Saved because fclose may change errno before CannotRead makes its message from it.
        const int readError = errno;
        if (file != stdin)
            std::fclose(file);
        errno = readError;
        return CannotRead(what);
    }
    // Puts the probed byte back so that decoding starts at the capture's first byte; one
    // pushed-back byte is what the C standard guarantees.
    if (first != EOF)
        std::ungetc(first, file);
    // Ends the use of the capture on the ways out below. A negative status becomes the cannot-read
    // message and its exit status, others pass through unchanged, so 0 stays 0. Standard input is
    // left open.
    const auto finish = [&](int status) {
        const int readError = errno;
        if (file != stdin)
            std::fclose(file);
        errno = readError;
        return status < 0 ? CannotRead(what) : status;
    };

    if (parsed.Has("--csv")) {
        // Found out with the file already open, hence the way out through finish.
        if (parsed.Has("--json") || parsed.Has("--health"))
            return finish(BadArguments("decode", "--csv goes alone (not with --json or --health)"));
        // The last argument tells a --chunk 8 that was asked for from the default 8: only the
        // former makes DecodeCsv pass over the read times beside the capture. Its -1 comes with
        // errno set, which finish reports.
        return finish(DecodeCsv(path, file, static_cast<int>(chunk), parsed.values.count("--chunk") != 0));
    }

    PostPrinter printer(parsed.Has("--json"), false);
    // Built with or without --alarms, but handed to the decoder just with it. Printer and follower
    // are declared before the decoder, which refers to both, so they outlive it.
    AlarmFollower follower(configuration, stdout, parsed.Has("--json"), false);
    CaptureDecoder decoder([&printer](Pane pane, const CString& text) { printer.Print(pane, text); },
                           parsed.Has("--health"), alarms ? &follower : nullptr);

    BlockReader capture(file);
    for (;;) {
        std::size_t got = 0;
        // At the default of 8, a capture of 20 bytes reaches the decoder as reads of 8, 8 and 4.
        // Zero bytes end the loop at the end of the file and on an error alike; Failed tells the
        // two apart afterwards.
        const std::uint8_t* bytes = capture.Take(static_cast<std::size_t>(chunk), got);
        if (got == 0)
            break;
        decoder.Read(bytes, static_cast<int>(got));
    }
    if (capture.Failed()) {
        // finish takes the error from errno, so the reader's stored number is put there. Texts
        // printed before the failure stay, but the closing readings are not printed.
        errno = capture.Error();
        return finish(-1);
    }
    finish(0);  // closes the file
    printer.PrintReadings(decoder.ReadTexts(), decoder.StdevTexts());
    if (parsed.Has("--health"))
        printer.PrintHealth(decoder.Health(), false, stdout);
    return 0;
}
