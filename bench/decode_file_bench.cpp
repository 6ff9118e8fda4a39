// What decoding a long recording costs: velmora-cli decode run on a piece
// of a recording (a capture full of value reports and its read times) as a
// child process with its output thrown away, at two sizes in one run. The
// figures are its wall time, CPU time, throughput and peak memory (the
// child's maximum resident set, as /usr/bin/time -v reports it); the ratio
// of the peaks at the two sizes shows whether memory grows with the files.
//
//   decode_file_bench [--megabytes M] [--cli PATH] [--keep DIR]
//
// M is the larger capture's size (default 200; the smaller is a tenth of
// it). --cli runs another velmora-cli (an older build, for a before and
// after). --keep writes the larger piece into DIR and leaves it there, for
// runs by hand (/usr/bin/time -v velmora-cli decode --csv DIR/piece.bin).
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "format/ReadTimes.h"
#include "support/Frames.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    double megabytes = 200;
    std::string cli = VELMORA_CLI_PATH;
    std::string keep;
};

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--megabytes") == 0)
            options.megabytes = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--cli") == 0)
            options.cli = argv[i + 1];
        else if (std::strcmp(argv[i], "--keep") == 0)
            options.keep = argv[i + 1];
        else
            return false;
    }
    return argc % 2 == 1 && options.megabytes >= 1;
}

// A piece as a recorder at the line's full rate leaves it: value reports of
// 16 channels back to back, a few junk bytes now and then, read 8 bytes at
// a time (now and then fewer), 1.39 ms apart (8 bytes at 57600 baud).
bool WritePiece(const std::string& base, std::uint64_t captureBytes)
{
    std::FILE* capture = std::fopen((base + ".bin").c_str(), "wb");
    std::FILE* times = std::fopen((base + ".times").c_str(), "wb");
    if (capture == nullptr || times == nullptr)
        return false;
    const std::int64_t startUtc = 1781600000LL * 1000000000LL;
    std::string header;
    AppendReadTimesHeader(header, {startUtc, 0, {}});
    std::fwrite(header.data(), 1, header.size(), times);

    velmoratest::Bytes line;
    std::string records;
    std::uint64_t written = 0;
    std::uint32_t report = 0;
    std::uint32_t random = 12345;
    const auto next = [&random] { return random = random * 1103515245u + 12345u; };
    std::int64_t ns = 0;
    while (written < captureBytes) {
        line.clear();
        for (int r = 0; r < 256; ++r, ++report) {
            if (next() % 8 == 0)
                line.insert(line.end(), {0x11, 0x22, 0x33});
            velmoratest::Bytes message = {'V', static_cast<std::uint8_t>(report)};
            for (std::uint8_t channel = 0; channel < 16; ++channel) {
                const unsigned value = 1000 + 2000u * channel + next() % 11;
                message.insert(message.end(), {channel, static_cast<std::uint8_t>(value & 0xFF),
                                               static_cast<std::uint8_t>(value >> 8), 1});
            }
            velmoratest::AppendFrame(line, message);
        }
        records.clear();
        for (std::size_t at = 0; at < line.size();) {
            const std::uint32_t count =
                std::min<std::uint32_t>(next() % 10 == 0 ? 1 + next() % 7 : 8, static_cast<std::uint32_t>(line.size() - at));
            ns += 1388889;
            AppendReadTime(records, {written + at, count, ns, startUtc + ns});
            at += count;
        }
        std::fwrite(line.data(), 1, line.size(), capture);
        std::fwrite(records.data(), 1, records.size(), times);
        written += line.size();
    }
    const bool ok = !std::ferror(capture) && !std::ferror(times);
    return (std::fclose(capture) == 0) & (std::fclose(times) == 0) && ok;
}

struct Run {
    bool ok = false;
    double wall = 0;
    double cpu = 0;
    double peakMiB = 0;
};

// velmora-cli with args, its output to /dev/null; waited for with its usage.
Run RunCli(const std::string& cli, const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::string program = cli;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    Run run;
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child)
        return run;
    run.wall = std::chrono::duration<double>(Clock::now() - start).count();
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    run.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: decode_file_bench [--megabytes M] [--cli PATH] [--keep DIR]\n");
        return 2;
    }
    std::printf("Decoding a recording's piece: velmora-cli decode on a capture and its read times\n");
    std::printf("  (%s)\n", options.cli.c_str());
    velmoratest::TempDir dir("velmora-bench");
    const double sizes[2] = {options.megabytes / 10, options.megabytes};
    double peaks[2][2] = {};
    const char* const modes[2] = {"decode (texts)", "decode --csv (read times)"};
    for (int s = 0; s < 2; ++s) {
        const auto bytes = static_cast<std::uint64_t>(sizes[s] * 1e6);
        const std::string base = (s == 1 && !options.keep.empty() ? options.keep : dir.Path()) + "/piece" +
                                 std::to_string(s);
        if (!WritePiece(base, bytes)) {
            std::fprintf(stderr, "decode_file_bench: cannot write %s\n", base.c_str());
            return 1;
        }
        std::printf("== capture of %.0f MB with its read times\n", sizes[s]);
        for (int m = 0; m < 2; ++m) {
            std::vector<std::string> args = {"decode", base + ".bin"};
            if (m == 1)
                args.insert(args.begin() + 1, "--csv");
            const Run run = RunCli(options.cli, args);
            if (!run.ok) {
                std::fprintf(stderr, "decode_file_bench: %s failed\n", modes[m]);
                return 1;
            }
            peaks[m][s] = run.peakMiB;
            std::printf("  %-26s %6.1f s wall, %6.1f s CPU, %6.2f MB/s of CPU, peak %7.1f MiB\n", modes[m],
                        run.wall, run.cpu, sizes[s] / run.cpu, run.peakMiB);
        }
    }
    for (int m = 0; m < 2; ++m)
        std::printf("  RESULT %s peak memory at %.0f MB / at %.0f MB: %.2fx   goal: at most 1.2x (bounded)\n",
                    modes[m], sizes[1], sizes[0], peaks[m][1] / peaks[m][0]);
    return 0;
}
