#include "Replay.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "PtyLine.h"
#include "recording/ReadTimes.h"
#include "serial/ComPort.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int UNTIMED_READ = 8;
// 57600 baud, 10 bits a byte: the time of 8 bytes on the line.
constexpr std::int64_t UNTIMED_STEP_NS = 8 * 10 * 1000000000LL / 57600;
// How often the replay looks whether a console has opened the line.
constexpr int LISTENER_CHECK_MS = 20;

bool ReadWhole(const std::string& path, std::string& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    char block[65536];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0)
        bytes.append(block, n);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

// True once stopFd is readable; waits at most milliseconds.
bool StopRequested(int stopFd, int milliseconds)
{
    pollfd stop{stopFd, POLLIN, 0};
    return ::poll(&stop, 1, milliseconds) > 0 && (stop.revents & POLLIN);
}

void DrainCommands(int master)
{
    char bytes[256];
    while (::read(master, bytes, sizeof bytes) > 0) {
    }
}

}  // namespace

bool LoadReplay(const std::string& capturePath, std::vector<ReplayStep>& steps, bool& timed,
                std::string& error)
{
    std::string capture;
    if (!ReadWhole(capturePath, capture)) {
        error = "cannot read " + capturePath + ": " + std::strerror(errno);
        return false;
    }
    steps.clear();
    std::string sidecar;
    ReadTimesFile times;
    if (ReadWhole(ReadTimesPathFor(capturePath), sidecar))
        times = ParseReadTimes(sidecar, capture.size());
    timed = times.valid;
    std::size_t at = 0;
    if (times.valid) {
        const std::int64_t first = times.reads.empty() ? 0 : times.reads.front().monotonicNs;
        if (!times.header.carry.empty())
            steps.push_back({times.header.carry, 0});
        for (const ReadTime& read : times.reads) {
            steps.push_back({capture.substr(read.offset, read.count), read.monotonicNs - first});
            at = read.offset + read.count;
        }
    }
    // Untimed bytes (no read times, or behind the last whole read) at the
    // line's pace.
    std::int64_t next = steps.empty() ? 0 : steps.back().atNs + UNTIMED_STEP_NS;
    for (; at < capture.size(); at += UNTIMED_READ, next += UNTIMED_STEP_NS)
        steps.push_back({capture.substr(at, UNTIMED_READ), next});
    return true;
}

Replayer::Replayer(const SimOptions& options, int stopFd) : m_options(options), m_nStopFd(stopFd) {}

int Replayer::Run()
{
    std::vector<ReplayStep> steps;
    bool timed = false;
    std::string error;
    if (!LoadReplay(m_options.replayPath, steps, timed, error)) {
        std::fprintf(stderr, "velmora-sim: %s\n", error.c_str());
        return 1;
    }
    PtyLine line;
    PublishedPortEntry entry;
    const std::string directory = PortDirectory();
    if (!line.Open(error) || !entry.Publish(directory, m_options.port, line.SlavePath(), error)) {
        std::fprintf(stderr, "velmora-sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("velmora-sim: COM%d -> %s (ports in %s)\n", m_options.port, line.SlavePath().c_str(),
                directory.c_str());
    std::printf("velmora-sim: replaying %s (%zu reads%s)\n", m_options.replayPath.c_str(), steps.size(),
                timed ? ", recorded timing" : ", no read times: 57600 baud");
    std::fflush(stdout);

    const double speed = m_options.speed;
    std::size_t step = 0;
    std::size_t offset = 0;  // bytes of the current step written
    std::uint64_t written = 0;
    bool listening = false;
    Clock::time_point origin;  // when step 0 is due
    std::int64_t pausedAtNs = 0;
    while (step < steps.size()) {
        const bool listener = line.HasListener();
        if (listener != listening) {
            listening = listener;
            // Playing starts, or goes on, when a console has the line open:
            // the schedule resumes where it paused.
            if (listening)
                origin = Clock::now() - std::chrono::nanoseconds(pausedAtNs);
        }
        if (!listening) {
            if (StopRequested(m_nStopFd, LISTENER_CHECK_MS))
                return 0;
            continue;
        }
        DrainCommands(line.Master());
        const ReplayStep& current = steps[step];
        if (speed > 0 && offset == 0) {
            const auto due = origin + std::chrono::nanoseconds(
                                          static_cast<std::int64_t>(static_cast<double>(current.atNs) / speed));
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
            if (wait > 0) {
                if (StopRequested(m_nStopFd, static_cast<int>(std::min<long long>(wait, LISTENER_CHECK_MS))))
                    return 0;
                continue;
            }
        }
        const ssize_t n = ::write(line.Master(), current.bytes.data() + offset, current.bytes.size() - offset);
        if (n > 0) {
            offset += static_cast<std::size_t>(n);
            written += static_cast<std::uint64_t>(n);
            if (offset == current.bytes.size()) {
                pausedAtNs = speed > 0 ? static_cast<std::int64_t>(static_cast<double>(current.atNs) / speed) : 0;
                ++step;
                offset = 0;
            }
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EIO && errno != EINTR) {
            std::fprintf(stderr, "velmora-sim: write failed: %s\n", std::strerror(errno));
            return 1;
        }
        // The line is full (or the console just closed it): wait for room.
        pollfd fds[2] = {{m_nStopFd, POLLIN, 0}, {line.Master(), POLLOUT, 0}};
        if (::poll(fds, 2, LISTENER_CHECK_MS) > 0 && (fds[0].revents & POLLIN))
            return 0;
    }
    std::printf("velmora-sim: COM%d replay done (%llu bytes)\n", m_options.port,
                static_cast<unsigned long long>(written));
    std::fflush(stdout);
    // The console reads the last bytes at its own pace; the line stays
    // until a signal.
    while (!StopRequested(m_nStopFd, 200))
        if (line.HasListener())
            DrainCommands(line.Master());
    return 0;
}
