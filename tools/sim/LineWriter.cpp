#include "LineWriter.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace {

// With --baud the line is fed in bursts this long, each followed by the time
// the line needs to carry it.
constexpr std::size_t PACED_BURST = 8;
constexpr int MAX_CHUNK = 16;
constexpr int MAX_CHUNK_PAUSE_US = 3000;

}  // namespace

LineWriter::LineWriter(std::uint64_t seed, const LinePacing& pacing, FrameRecorder& recorder,
                       SimClock::time_point start)
    : m_random(seed), m_pacing(pacing), m_recorder(recorder), m_start(start), m_readyAt(start)
{
}

void LineWriter::Queue(WireFrame frame)
{
    m_nPending += frame.bytes.size();
    m_frames.push_back(std::move(frame));
}

void LineWriter::Drop()
{
    m_frames.clear();
    m_nOffset = 0;
    m_nPending = 0;
}

std::size_t LineWriter::NextPieceSize()
{
    std::size_t size = m_frames.front().bytes.size() - m_nOffset;
    if (m_pacing.chunks)
        size = std::min(size, static_cast<std::size_t>(m_random.Range(1, MAX_CHUNK)));
    if (m_pacing.baud > 0)
        size = std::min(size, PACED_BURST);
    return size;
}

void LineWriter::Written(std::size_t count, SimClock::time_point now)
{
    m_nOffset += count;
    m_nPending -= count;
    WireFrame& front = m_frames.front();
    if (m_nOffset == front.bytes.size()) {
        const double seconds = std::chrono::duration<double>(now - m_start).count();
        m_recorder.Record(seconds, front);
        m_frames.pop_front();
        m_nOffset = 0;
    }
}

namespace {
// A gap longer than this between the end of the last byte and the next
// write means the line was idle rather than the writer late.
constexpr auto LINE_IDLE_RESTART = std::chrono::milliseconds(20);
}  // namespace

LineWriter::Result LineWriter::Write(int fd, SimClock::time_point now)
{
    while (!m_frames.empty()) {
        if (now < m_readyAt)
            return Result::Waiting;
        const std::size_t size = NextPieceSize();
        const ssize_t written = ::write(fd, m_frames.front().bytes.data() + m_nOffset, size);
        if (written < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return Result::Full;
            if (errno == EINTR)
                continue;
            return Result::Failed;
        }
        if (written == 0)
            return Result::Full;
        const auto count = static_cast<std::size_t>(written);
        Written(count, now);

        if (m_pacing.baud > 0) {
            // 10 bits a byte: start, 8 data, stop.
            const auto lineTime = std::chrono::duration_cast<SimClock::duration>(
                std::chrono::duration<double>(10.0 * static_cast<double>(count) /
                                              static_cast<double>(m_pacing.baud)));
            // The line stays busy from where the last byte ended; only after
            // the line has been idle does timing restart from now. Restarting
            // from `now` every time would add each wake-up's lateness and
            // pace below the baud rate.
            const bool lineWasIdle = now - m_readyAt > LINE_IDLE_RESTART;
            m_readyAt = (lineWasIdle ? now : m_readyAt) + lineTime;
        }
        if (m_pacing.chunks)
            m_readyAt = std::max(m_readyAt, now) +
                        std::chrono::microseconds(m_random.Range(0, MAX_CHUNK_PAUSE_US));
        if (m_pacing.baud > 0 || m_pacing.chunks)
            return m_frames.empty() ? Result::Done : Result::Waiting;
    }
    return Result::Done;
}
