// What recording costs: the console's CPU with a recording running beside
// the same console not recording, as a ratio measured in one run.
//
// 1. The line at its full rate: velmora-sim paced at 57600 baud, streaming
//    value reports of 16 channels back to back (about 43 a second), read by
//    the console core (reader, panes, statistics, health, trends). In turns,
//    so the machine's other load falls on both alike: not recording, then
//    recording to a temporary folder (values, capture, read times, metadata,
//    synced twice a second).
// 2. The reader pass alone, offline, as fast as it goes: the same bytes
//    handed on in reads of 8 with and without the recorder following the
//    stream; the recorder's share of the work per report.
//
//   record_cost_bench [--seconds S] [--reports N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "support/ConsoleProbe.h"
#include "ProcessUsage.h"
#include "console/ClientDlg.h"
#include "platform/Locks.h"
#include "recording/Recorder.h"
#include "support/Frames.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "workers/PlainWorkerHost.h"
#include "workers/ReaderThread.h"
#include "workers/ReceiveContext.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    double seconds = 12;   // of the paced line, both modes together
    long reports = 20000;  // offline
};

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            options.seconds = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--reports") == 0)
            options.reports = std::atol(argv[i + 1]);
        else
            return false;
    }
    return argc % 2 == 1 && options.seconds > 0 && options.reports > 0;
}

std::uint64_t FolderBytes(const std::string& path)
{
    std::uint64_t bytes = 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ignored))
        if (entry.is_regular_file(ignored))
            bytes += entry.file_size(ignored);
    return bytes;
}

bool PacedLine(const Options& options)
{
    constexpr int TURNS = 3;
    const double turn = options.seconds / (2 * TURNS);
    std::printf("== line paced at 57600 baud, full of value reports: console CPU, %d turns of %.1f s "
                "each not recording and recording\n",
                TURNS, turn);
    velmoratest::TempDir dir("velmora-bench");
    const std::string ports = dir.Path() + "/ports";
    ::setenv("VELMORA_PORTS", ports.c_str(), 1);
    velmoratest::Simulator sim({"--stream-at-start", "--rate", "0", "--baud", "57600"}, 12, ports);
    if (!sim.Listening()) {
        std::fprintf(stderr, "record_cost_bench: velmora-sim did not start\n");
        return false;
    }

    Recorder recorder;  // outlives the console's workers
    double plainCpu = 0, plainWall = 0, recordingCpu = 0, recordingWall = 0;
    {
        CClientDlg console;
        console.AddLineObserver(recorder);
        console.StartWorkers();
        {
            CSingleLock dialogLock(&g_csDialog, true);
            ConsoleProbe(console).m_strPort = "12";
        }
        console.OnConnect();
        if (!console.IsLineOpen()) {
            std::fprintf(stderr, "record_cost_bench: cannot open COM12\n");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the stream under way

        RecordingOptions recording;
        recording.directory = dir.Path() + "/recording";
        recording.portNumber = 12;
        recording.program = "record_cost_bench";
        recording.health = &ConsoleProbe(console).m_lineHealth;
        for (int i = 0; i < TURNS; ++i) {
            const bench::CpuMeter plain;
            std::this_thread::sleep_for(std::chrono::duration<double>(turn));
            plainCpu += plain.CpuSeconds();
            plainWall += plain.WallSeconds();

            const bench::CpuMeter recordingMeter;
            std::string error;
            if (!recorder.Start(recording, error)) {
                std::fprintf(stderr, "record_cost_bench: %s\n", error.c_str());
                return false;
            }
            std::this_thread::sleep_for(std::chrono::duration<double>(turn));
            if (!recorder.Stop(&error)) {
                std::fprintf(stderr, "record_cost_bench: %s\n", error.c_str());
                return false;
            }
            recordingCpu += recordingMeter.CpuSeconds();
            recordingWall += recordingMeter.WallSeconds();
        }
        console.OnDisconnect();
        console.StopWorkers();
    }
    const double plainPercent = 100 * plainCpu / plainWall;
    const double recordingPercent = 100 * recordingCpu / recordingWall;
    const std::uint64_t written = FolderBytes(dir.Path() + "/recording");
    std::printf("  not recording: %.2f%% of one core (%.3f s CPU in %.1f s)\n", plainPercent, plainCpu, plainWall);
    std::printf("  recording:     %.2f%% of one core (%.3f s CPU in %.1f s), %.1f KB/s written to disk\n",
                recordingPercent, recordingCpu, recordingWall, written / 1000.0 / recordingWall);
    std::printf("  RESULT CPU recording / not recording at the line's full rate: %.2fx (%+.2f%% of one core)"
                "   goal: none, a figure to watch\n",
                plainPercent > 0 ? recordingPercent / plainPercent : 0.0, recordingPercent - plainPercent);
    return true;
}

double OfflineSeconds(const velmoratest::Bytes& line, LineObserver* observer)
{
    PlainWorkerHost host;
    ReceiveContext context;
    context.m_pDialog = &host;
    context.m_pObserver = observer;
    const bench::CpuMeter cpu;
    for (std::size_t at = 0; at < line.size(); at += 8) {
        CString log;
        ProcessReadResult(context, line.data() + at, static_cast<int>(std::min<std::size_t>(8, line.size() - at)), log);
    }
    return cpu.CpuSeconds();
}

bool Offline(const Options& options)
{
    std::printf("== reader pass offline, %ld value reports of 16 channels in reads of 8 bytes, as fast "
                "as it goes\n",
                options.reports);
    velmoratest::Bytes line;
    for (long r = 0; r < options.reports; ++r) {
        velmoratest::Bytes message = {'V', static_cast<std::uint8_t>(r)};
        for (std::uint8_t channel = 0; channel < 16; ++channel)
            message.insert(message.end(), {channel, static_cast<std::uint8_t>(r), 0x10, 1});
        velmoratest::AppendFrame(line, message);
    }
    velmoratest::TempDir dir("velmora-bench");
    // Alternately, best of three each, so a busy moment does not decide.
    double plain = 1e9, recording = 1e9;
    for (int i = 0; i < 3; ++i) {
        plain = std::min(plain, OfflineSeconds(line, nullptr));
        Recorder recorder;
        RecordingOptions settings;
        settings.directory = dir.Path() + "/offline" + std::to_string(i);
        std::string error;
        if (!recorder.Start(settings, error)) {
            std::fprintf(stderr, "record_cost_bench: %s\n", error.c_str());
            return false;
        }
        const bench::CpuMeter all;  // the writer thread included
        OfflineSeconds(line, &recorder);
        recorder.Stop();
        recording = std::min(recording, all.CpuSeconds());
    }
    const double perReport = 1e6 / static_cast<double>(options.reports);
    std::printf("  not recording: %.2f us CPU per report\n", plain * perReport);
    std::printf("  recording:     %.2f us CPU per report (the recorder's writer thread included)\n",
                recording * perReport);
    std::printf("  RESULT CPU per report recording / not recording, reader pass alone: %.2fx"
                "   goal: none, a figure to watch\n",
                plain > 0 ? recording / plain : 0.0);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: record_cost_bench [--seconds S] [--reports N]\n");
        return 2;
    }
    std::printf("Recording's cost: the console's CPU recording beside not recording\n");
    return PacedLine(options) && Offline(options) ? 0 : 1;
}
