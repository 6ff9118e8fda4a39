#include "Simulator.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <poll.h>
#include <unistd.h>

#include "serial/ComPort.h"

namespace {

// The stream waits while this much is still queued, so a console that does
// not read holds the stream back instead of filling the simulator's memory.
constexpr std::size_t STREAM_BACKLOG = 1024;
// The longest sleep of the loop, so nothing waits on a lost wake-up.
constexpr auto MAX_WAIT = std::chrono::milliseconds(500);
// How often the simulator looks whether a console has opened the line.
constexpr auto LISTENER_CHECK = std::chrono::milliseconds(20);

// Separate streams of chance, so that turning faults on does not change the
// readings, nor chunking the faults.
constexpr std::uint64_t FAULT_SEED_SALT = 0x5EEDFA17ull;
constexpr std::uint64_t CHUNK_SEED_SALT = 0xC4A9C5ull;

SimClock::duration Seconds(double seconds)
{
    return std::chrono::duration_cast<SimClock::duration>(std::chrono::duration<double>(seconds));
}

FaultRates RatesOf(const SimOptions& options)
{
    FaultRates rates;
    rates.flip = options.flip;
    rates.flip2 = options.flip2;
    rates.junk = options.junk;
    rates.unknown = options.unknown;
    return rates;
}

}  // namespace

Simulator::Simulator(const SimOptions& options, int stopFd)
    : m_options(options),
      m_nStopFd(stopFd),
      m_start(SimClock::now()),
      m_model(options.seed, options.rateHz, options.count.value_or(0)),
      m_encoder(options.seed ^ FAULT_SEED_SALT, RatesOf(options)),
      m_writer(options.seed ^ CHUNK_SEED_SALT, LinePacing{options.baud, options.chunks}, m_recorder,
               m_start)
{
}

bool Simulator::PlugIn()
{
    std::string error;
    const std::string directory = PortDirectory();
    if (!m_line.Open(error) || !m_entry.Publish(directory, m_options.port, m_line.SlavePath(), error)) {
        std::fprintf(stderr, "velmora-sim: %s\n", error.c_str());
        m_line.Close();
        return false;
    }
    m_receive = std::make_unique<ReceiveBuffer>();
    m_bListener = false;
    m_model.PowerOn(m_options.streamAtStart);
    m_nextReport = SimClock::now();
    std::printf("velmora-sim: COM%d -> %s (ports in %s)\n", m_options.port,
                m_line.SlavePath().c_str(), directory.c_str());
    std::fflush(stdout);
    return true;
}

void Simulator::Unplug()
{
    m_writer.Drop();
    m_bListener = false;
    m_entry.Remove();
    m_line.Close();
    std::printf("velmora-sim: COM%d unplugged\n", m_options.port);
    std::fflush(stdout);
}

void Simulator::Send(const std::vector<Message>& messages)
{
    std::vector<WireFrame> frames;
    for (const Message& message : messages)
        m_encoder.Encode(message, frames);
    for (WireFrame& frame : frames)
        m_writer.Queue(std::move(frame));
}

void Simulator::ReadCommands()
{
    std::uint8_t chunk[4096];
    for (;;) {
        const ssize_t n = ::read(m_line.Master(), chunk, sizeof chunk);
        if (n <= 0)
            break;  // drained (EAGAIN), or nothing to read now
        m_receive->Append(chunk, static_cast<int>(n));
    }
    std::uint8_t message[MAX_FRAME_SPAN / 2 + 1];
    int length = 0;
    std::vector<Message> replies;
    while (m_receive->ExtractFirstFrame(message, &length) != -2) {
        const bool wasStreaming = m_model.IsStreaming();
        replies.clear();
        m_model.Answer(message, length, replies);
        Send(replies);
        if (m_model.IsStreaming() && !wasStreaming)
            m_nextReport = SimClock::now();
    }
}

bool Simulator::StreamDue(SimClock::time_point now) const
{
    return m_bListener && m_model.IsStreaming() && m_writer.PendingBytes() < STREAM_BACKLOG &&
           now >= m_nextReport;
}

void Simulator::FollowListener(SimClock::time_point now)
{
    const bool listener = m_line.HasListener();
    if (listener == m_bListener)
        return;
    m_bListener = listener;
    if (listener) {
        // The stream resumes where it paused, without a burst of missed reports.
        m_nextReport = std::max(m_nextReport, now);
        return;
    }
    // The console went away. What it left unread, and answers it will
    // never read, would only confuse the next one; a real line loses them
    // too. Frames not written are not recorded.
    m_writer.Drop();
    m_line.DiscardUnread();
    m_receive = std::make_unique<ReceiveBuffer>();
}

std::optional<int> Simulator::HangUpWhenDue(SimClock::time_point now)
{
    if (!m_hangupAt || now < *m_hangupAt)
        return std::nullopt;
    m_hangupAt.reset();
    Unplug();
    if (!m_options.returnAfter)
        return 0;  // unplugged for good
    m_returnAt = now + Seconds(*m_options.returnAfter);
    return std::nullopt;
}

std::optional<int> Simulator::ReturnWhenDue(SimClock::time_point now)
{
    if (!m_returnAt || now < *m_returnAt)
        return std::nullopt;
    m_returnAt.reset();
    if (!PlugIn())
        return 1;
    return std::nullopt;
}

void Simulator::StreamDueReports(SimClock::time_point now)
{
    while (StreamDue(now)) {
        std::vector<Message> replies;
        m_model.StreamReport(replies);
        Send(replies);
        const double interval = m_model.StreamInterval();
        // Keep the rate's schedule, but never make up for lost time in a burst.
        m_nextReport = interval > 0 ? std::max(m_nextReport + Seconds(interval), now) : now;
        if (interval > 0)
            break;
    }
}

bool Simulator::WritePending(SimClock::time_point now)
{
    if (!m_bListener || !m_writer.HasPending() || m_bLineFull)
        return true;
    switch (m_writer.Write(m_line.Master(), now)) {
    case LineWriter::Result::Full:
        m_bLineFull = true;
        break;
    case LineWriter::Result::Failed:
        if (errno == EIO)
            break;  // the console closed the line this moment
        std::fprintf(stderr, "velmora-sim: write failed: %s\n", std::strerror(errno));
        return false;
    default:
        break;
    }
    return true;
}

SimClock::time_point Simulator::NextWake(SimClock::time_point now) const
{
    SimClock::time_point wakeAt = now + (m_bListener ? MAX_WAIT : LISTENER_CHECK);
    auto wakeBy = [&](SimClock::time_point at) { wakeAt = std::min(wakeAt, at); };
    if (m_hangupAt)
        wakeBy(*m_hangupAt);
    if (m_returnAt)
        wakeBy(*m_returnAt);
    if (m_bListener && m_model.IsStreaming() && m_writer.PendingBytes() < STREAM_BACKLOG)
        wakeBy(m_nextReport);
    if (m_bListener && m_writer.HasPending() && !m_bLineFull)
        wakeBy(m_writer.ReadyAt());
    return wakeAt;
}

Simulator::Wake Simulator::WaitUntil(SimClock::time_point wakeAt)
{
    // While nobody listens the master reports a hang-up without end, so
    // it is only looked at again after LISTENER_CHECK.
    pollfd fds[2] = {{m_nStopFd, POLLIN, 0}, {-1, 0, 0}};
    nfds_t count = 1;
    if (m_bListener) {
        fds[1].fd = m_line.Master();
        fds[1].events = static_cast<short>(POLLIN | (m_bLineFull ? POLLOUT : 0));
        count = 2;
    }
    const auto wait = std::max(wakeAt - SimClock::now(), SimClock::duration::zero());
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
    const timespec timeout{static_cast<time_t>(nanoseconds / 1000000000),
                           static_cast<long>(nanoseconds % 1000000000)};
    if (::ppoll(fds, count, &timeout, nullptr) < 0 && errno != EINTR) {
        std::fprintf(stderr, "velmora-sim: poll failed: %s\n", std::strerror(errno));
        return Wake::Failed;
    }
    if (fds[0].revents & POLLIN)
        return Wake::Stop;
    if (count == 2) {
        if (fds[1].revents & POLLIN)
            ReadCommands();
        if (fds[1].revents & (POLLOUT | POLLHUP))
            m_bLineFull = false;
    }
    return Wake::Continue;
}

int Simulator::Run()
{
    if (!m_options.recordPath.empty() && !m_recorder.Open(m_options.recordPath)) {
        std::fprintf(stderr, "velmora-sim: cannot write %s: %s\n", m_options.recordPath.c_str(),
                     std::strerror(errno));
        return 1;
    }
    if (!PlugIn())
        return 1;
    if (m_options.hangupAfter)
        m_hangupAt = m_start + Seconds(*m_options.hangupAfter);

    for (;;) {
        const SimClock::time_point now = SimClock::now();
        if (const std::optional<int> status = HangUpWhenDue(now))
            return *status;
        if (const std::optional<int> status = ReturnWhenDue(now))
            return *status;
        FollowListener(now);
        if (!m_bListener)
            m_bLineFull = false;
        StreamDueReports(now);
        if (!WritePending(now))
            return 1;
        switch (WaitUntil(NextWake(now))) {
        case Wake::Stop:
            return 0;
        case Wake::Failed:
            return 1;
        case Wake::Continue:
            break;
        }
    }
}
