// The simulator's output side: a queue of frames written to the non-blocking
// master as fast as the line takes them, or paced like a real line, or in
// random pieces. Nothing is ever dropped while the line is there: when the
// pseudo-terminal is full the writer waits. A frame is recorded only once
// its last byte has been written.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "FrameRecorder.h"
#include "SimRandom.h"
#include "WireEncoder.h"

using SimClock = std::chrono::steady_clock;

struct LinePacing {
    long baud = 0;        // 0 = unpaced; otherwise 10 bits a byte
    bool chunks = false;  // random write sizes 1..16 with short pauses
};

class LineWriter {
public:
    LineWriter(std::uint64_t seed, const LinePacing& pacing, FrameRecorder& recorder,
               SimClock::time_point start);

    void Queue(WireFrame frame);
    std::size_t PendingBytes() const { return m_nPending; }
    bool HasPending() const { return m_nPending > 0; }

    // Forgets everything not yet written (the line went away); none of it
    // is recorded.
    void Drop();

    // Before this moment pacing or a pause allows no write.
    SimClock::time_point ReadyAt() const { return m_readyAt; }

    enum class Result {
        Done,     // nothing left to write
        Waiting,  // pacing or a pause: try again at ReadyAt()
        Full,     // the line takes nothing now: wait until it is writable
        Failed,   // a write error (errno set)
    };
    // Writes what may and can be written now.
    Result Write(int fd, SimClock::time_point now);

private:
    std::size_t NextPieceSize();
    void Written(std::size_t count, SimClock::time_point now);

    SimRandom m_random;
    LinePacing m_pacing;
    FrameRecorder& m_recorder;
    SimClock::time_point m_start;
    SimClock::time_point m_readyAt;
    std::deque<WireFrame> m_frames;
    std::size_t m_nOffset = 0;   // bytes of the front frame already written
    std::size_t m_nPending = 0;  // bytes not yet written
};
