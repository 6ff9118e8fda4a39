/*
 * Plays a recorded capture onto a pseudo-terminal that a console opens as a COM port. ReplaySource
 * cuts the capture into steps, each some bytes and the time they are due: Open first passes over
 * the read times to learn how far they are good, and Next then hands out the carry, the timed
 * reads and the untimed rest, in that order. Replayer::Run publishes the line and writes step
 * after step on a schedule that stands still while no console listens. The stop descriptor is
 * polled in each wait and never read, so a stop once seen stays visible to later checks.
 */
#include "Replay.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "PtyLine.h"
#include "format/ReadTimes.h"
#include "serial/ComPort.h"

namespace {

using Clock = std::chrono::steady_clock;

// Bytes in a step without a read time. UNTIMED_STEP_NS below spells the same 8 out and comes to
// 1388888 ns, so the two have to change together.
constexpr int UNTIMED_READ = 8;
// 57600 baud, 10 bits a byte: the time of 8 bytes on the line.
constexpr std::int64_t UNTIMED_STEP_NS = 8 * 10 * 1000000000LL / 57600;
// How often the replay looks whether a console has opened the line.
constexpr int LISTENER_CHECK_MS = 20;

// True once stopFd is readable; waits at most milliseconds.
bool StopRequested(int stopFd, int milliseconds)
{
    pollfd stop{stopFd, POLLIN, 0};
    // A poll that a signal interrupts returns -1 and counts as no stop; the byte the handler wrote
    // is then found by the next call.
    return ::poll(&stop, 1, milliseconds) > 0 && (stop.revents & POLLIN);
}

void DrainCommands(int master)
{
    char bytes[256];
    // Ends only because the master is non-blocking: with nothing left, read returns -1. On a
    // blocking descriptor the replay would hang here.
    while (::read(master, bytes, sizeof bytes) > 0) {
    }
}

}  // namespace

ReplaySource::~ReplaySource()
{
    // The readers work on the two files, so they go before the files are closed. Either handle is
    // null when Open did not get that far, and fclose must not be given null.
    m_times.reset();
    m_capture.reset();
    if (m_pTimes)
        std::fclose(m_pTimes);
    if (m_pCapture)
        std::fclose(m_pCapture);
}

bool ReplaySource::Open(const std::string& capturePath, const std::function<bool()>& stopRequested,
                        std::string& error)
{
    m_strCapturePath = capturePath;
    std::error_code sizeError;
    // Only a file has an end known beforehand: a device (/dev/zero) or a
    // pipe would play for ever.
    if (!std::filesystem::is_regular_file(capturePath, sizeError)) {
        // Opened only to choose the message: success means the path is there but is no regular
        // file, failure leaves the reason in errno. The destructor closes the handle.
        m_pCapture = std::fopen(capturePath.c_str(), "rb");
        error = m_pCapture ? "cannot replay " + capturePath + ": not a regular file"
                           : "cannot read " + capturePath + ": " + std::strerror(errno);
        return false;
    }
    m_pCapture = std::fopen(capturePath.c_str(), "rb");
    if (!m_pCapture) {
        error = "cannot read " + capturePath + ": " + std::strerror(errno);
        return false;
    }
    m_nCaptureSize = std::filesystem::file_size(capturePath, sizeError);
    m_capture = std::make_unique<BlockReader>(m_pCapture);

    const std::string timesPath = ReadTimesPathFor(capturePath);
    m_pTimes = std::fopen(timesPath.c_str(), "rb");
    ReadTimesStop stop;
    if (!m_pTimes) {
        // A capture without read times is normal, so ENOENT is not recorded as a fault; any other
        // reason is kept for the message in m_strProblem.
        if (errno != ENOENT) {
            stop.fault = ReadTimesFault::Unreadable;
            stop.error = errno;
        }
    } else {
        m_bHasTimes = true;
        // A first pass finds the good reads and what, if anything, ends them.
        ReadTimesReader look(m_pTimes, m_nCaptureSize);
        ReadTime read;
        while (look.Next(read)) {
            ++m_nTimedReads;
            // The end of the last good read is where the untimed rest begins: reads of 5 bytes at
            // 0 and 3 at 5 give 8. Next takes the bytes by count alone, so the reads have to
            // follow one another from offset 0.
            m_nTimedBytes = read.offset + read.count;
            // A long read-times file must not hold up a signal, so it is looked for every 65536
            // reads. The error stays empty, which is how Run tells a stop from a failure.
            if (m_nTimedReads % 65536 == 0 && stopRequested())
                return false;
        }
        stop = look.Stop();
        if (look.Valid()) {
            m_nCarrySteps = look.Header().carry.empty() ? 0 : 1;
            // The first pass has moved the file on, so playing needs a rewind and a fresh reader.
            // With an unusable header m_times stays null, and Next plays the whole capture
            // untimed.
            std::rewind(m_pTimes);
            m_times = std::make_unique<ReadTimesReader>(m_pTimes, m_nCaptureSize);
        }
    }
    if (stop.fault == ReadTimesFault::Empty && m_nCaptureSize == 0)
        stop.fault = ReadTimesFault::None;  // a piece that ended before its first read
    if (stop.fault != ReadTimesFault::None) {
        // With 100 bytes of capture and good reads over the first 60, the message names the last
        // 40. When the good reads reach the end, that part is left out.
        const std::uint64_t untimed = m_nCaptureSize - m_nTimedBytes;
        m_strProblem = timesPath + ": " + ReadTimesStopText(stop, m_nCaptureSize) + ": ";
        if (IsHeaderFault(stop.fault))
            m_strProblem += "the capture is played at the pace of a 57600-baud line and a frame begun "
                            "before the piece is lost";
        else
            m_strProblem += "the read times end there" +
                            (untimed > 0 ? ": the last " + std::to_string(untimed) +
                                               " bytes are played at the pace of a 57600-baud line"
                                         : std::string());
    }
    return true;
}

std::uint64_t ReplaySource::UntimedSteps() const
{
    const std::uint64_t untimed = m_nCaptureSize - m_nTimedBytes;
    // Rounds up, since the last step may be short: 20 bytes make 3 steps (8, 8 and 4), 0 bytes
    // make none.
    return (untimed + UNTIMED_READ - 1) / UNTIMED_READ;
}

std::string ReplaySource::Timing() const
{
    const std::uint64_t untimed = m_nCaptureSize - m_nTimedBytes;
    // m_times is null both without a read-times file and with a bad header; m_bHasTimes tells the
    // two apart.
    if (!m_times)
        return m_bHasTimes ? "read times unusable: 57600 baud" : "no read times: 57600 baud";
    if (m_nTimedReads == 0 && untimed > 0)
        return "no good read time: 57600 baud";
    if (untimed > 0)
        return "recorded timing, then 57600 baud for the last " + std::to_string(untimed) + " bytes";
    return "recorded timing";
}

bool ReplaySource::Next(ReplayStep& step)
{
    std::size_t got = 0;
    // The carry goes out once, at time 0. It does not move m_nLastNs, and the first timed read is
    // also due at 0, so the two follow each other without a pause.
    if (!m_bCarryDone) {
        m_bCarryDone = true;
        if (m_nCarrySteps > 0) {
            step.bytes = m_times->Header().carry;
            step.atNs = 0;
            m_bAnyStep = true;
            return true;
        }
    }
    ReadTime read;
    // The count from Open is the limit, so this second pass never plays more reads than were found
    // good.
    if (m_times && m_nTimedDone < m_nTimedReads && m_times->Next(read)) {
        const std::uint8_t* bytes = m_capture->Take(read.count, got);
        if (got == read.count) {
            // The first read's clock value becomes zero: reads at 5000000 and 7500000 ns are due
            // at 0 and 2500000.
            if (m_nTimedDone++ == 0)
                m_nFirstNs = read.monotonicNs;
            step.bytes.assign(reinterpret_cast<const char*>(bytes), got);
            step.atNs = m_nLastNs = read.monotonicNs - m_nFirstNs;
            m_bAnyStep = true;
            return true;
        }
        // The capture changed since Open: what is left goes untimed.
        step.bytes.assign(reinterpret_cast<const char*>(bytes), got);
    } else {
        step.bytes.clear();
    }
    // Reached when the timed reads are used up or one came up short. Closing the timed part for
    // good keeps later calls from pairing read times with the wrong bytes.
    m_nTimedDone = m_nTimedReads;
    if (step.bytes.empty()) {
        const std::uint8_t* bytes = m_capture->Take(UNTIMED_READ, got);
        step.bytes.assign(reinterpret_cast<const char*>(bytes), got);
    }
    // Asked before the test for an empty step, or a read error would pass for the end of the
    // capture.
    if (m_capture->Failed()) {
        m_strError = "cannot read " + m_strCapturePath + ": " + std::strerror(m_capture->Error());
        return false;
    }
    if (step.bytes.empty())
        return false;
    // Untimed steps go on from the last due time: after 2500000 ns come 3888888 and 5277776. Only
    // the very first step of a replay is due at 0.
    step.atNs = m_nLastNs = m_bAnyStep ? m_nLastNs + UNTIMED_STEP_NS : 0;
    m_bAnyStep = true;
    return true;
}

Replayer::Replayer(const SimOptions& options, int stopFd) : m_options(options), m_nStopFd(stopFd) {}

int Replayer::Run()
{
    ReplaySource source;
    std::string error;
    const int stopFd = m_nStopFd;
    if (!source.Open(m_options.replayPath, [stopFd] { return StopRequested(stopFd, 0); }, error)) {
        if (error.empty())
            return 0;  // a signal came while the read times were looked through
        std::fprintf(stderr, "velmora-sim: %s\n", error.c_str());
        return 1;
    }
    if (!source.Problem().empty())
        std::fprintf(stderr, "velmora-sim: %s\n", source.Problem().c_str());
    // The order matters: entry is destroyed before line, so on every return the COM link is
    // removed before its terminal closes.
    PtyLine line;
    PublishedPortEntry entry;
    const std::string directory = PortDirectory();
    if (!line.Open(error) || !entry.Publish(directory, m_options.port, line.SlavePath(), error)) {
        std::fprintf(stderr, "velmora-sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("velmora-sim: COM%d -> %s (ports in %s)\n", m_options.port, line.SlavePath().c_str(),
                directory.c_str());
    std::printf("velmora-sim: replaying %s (%llu reads, %s)\n", m_options.replayPath.c_str(),
                static_cast<unsigned long long>(source.Steps()), source.Timing().c_str());
    std::fflush(stdout);

    const double speed = m_options.speed;
    ReplayStep current;
    bool more = source.Next(current);
    std::size_t offset = 0;  // bytes of the current step written
    std::uint64_t written = 0;
    bool listening = false;
    Clock::time_point origin;  // when step 0 is due
    std::int64_t pausedAtNs = 0;
    // A line that takes every byte at once never makes the loop wait: the
    // signal is looked for on the clock as well.
    Clock::time_point nextStopCheck = Clock::now();
    while (more) {
        if (Clock::now() >= nextStopCheck) {
            if (StopRequested(m_nStopFd, 0))
                return 0;
            nextStopCheck = Clock::now() + std::chrono::milliseconds(LISTENER_CHECK_MS);
        }
        const bool listener = line.HasListener();
        if (listener != listening) {
            listening = listener;
            // Playing starts, or goes on, when a console has the line open:
            // the schedule resumes where it paused.
            if (listening)
                origin = Clock::now() - std::chrono::nanoseconds(pausedAtNs);
        }
        if (!listening) {
            // This is also the sleep between two looks for a console; polling the master instead
            // would return at once with a hang-up.
            if (StopRequested(m_nStopFd, LISTENER_CHECK_MS))
                return 0;
            continue;
        }
        DrainCommands(line.Master());
        // Only the start of a step waits for its time. One partly written goes on at once, even
        // after another console has opened the line.
        if (speed > 0 && offset == 0) {
            const auto due = origin + std::chrono::nanoseconds(
                                          static_cast<std::int64_t>(static_cast<double>(current.atNs) / speed));
            // Cut to whole milliseconds, so a step may go out just under 1 ms early. Each due time
            // is counted from origin, so these errors do not add up.
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
            if (wait > 0) {
                // Sleeps at most 20 ms at a time, so that a long gap in the recording does not
                // hide a console that closes the line or leave its commands unread.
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
                // Taken before Next overwrites current. At speed 2 a step at 3 s gives 1.5 s; when
                // a console returns, a step at 4 s is due 0.5 s later.
                pausedAtNs = speed > 0 ? static_cast<std::int64_t>(static_cast<double>(current.atNs) / speed) : 0;
                more = source.Next(current);
                offset = 0;
            }
            continue;
        }
        // EAGAIN is a full line, EIO a console that closed it and EINTR a signal; each is tried
        // again with offset unchanged.
        if (n < 0 && errno != EAGAIN && errno != EIO && errno != EINTR) {
            std::fprintf(stderr, "velmora-sim: write failed: %s\n", std::strerror(errno));
            return 1;
        }
        // The line is full (or the console just closed it): wait for room.
        pollfd fds[2] = {{m_nStopFd, POLLIN, 0}, {line.Master(), POLLOUT, 0}};
        if (::poll(fds, 2, LISTENER_CHECK_MS) > 0 && (fds[0].revents & POLLIN))
            return 0;
    }
    // Next returns false for a read error as well as at the end, so the error decides whether the
    // replay counts as done.
    if (!source.Error().empty()) {
        std::fprintf(stderr, "velmora-sim: %s\n", source.Error().c_str());
        return 1;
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
