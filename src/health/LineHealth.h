// Line health: every byte of the line accounted for, and errors counted
// before data is lost. A consumer of the typed stream that keeps the
// counters since the last Connect and since start, rates over the last
// minute, a per-minute history of corrected and lost, and a verdict.
//
// Events arrive on the reader thread; snapshots are taken on any other
// thread. A leaf mutex of its own guards the numbers: nothing else is taken
// while it is held, so it sits below every console lock.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "health/LineCounters.h"
#include "platform/LeafMutex.h"
#include "workers/LineEvents.h"

class LineHealth : public LineObserver {
public:
    using Clock = std::chrono::steady_clock;

    // How far back the window's history of corrected and lost goes.
    static constexpr int HISTORY_MINUTES = 60;

    struct MinuteTally {
        std::int64_t minute = 0;  // minutes since the clock's epoch
        std::uint64_t corrected = 0;
        std::uint64_t lost = 0;
    };

    struct Snapshot {
        LineCounters connection;  // since the last Connect (or start)
        LineCounters total;       // since start
        LineCounters lastMinute;  // what happened in the 60 s before `now`
        std::uint64_t bufferedBytes = 0;  // in the receive buffer now
        HealthVerdict verdict = HealthVerdict::Clean;
        std::string reason;
        std::vector<MinuteTally> history;  // oldest first, up to HISTORY_MINUTES
    };

    // A new connection: its counters start from zero, sequence numbers are
    // followed afresh, and the last minute (and so the verdict) starts with
    // it: a dead connection's failed reads say nothing of the new one. The
    // totals and the per-minute history go on.
    void StartConnection();
    // A write on an open port failed or was cut short.
    void OnWriteFailed();

    Snapshot Take(Clock::time_point now = Clock::now()) const;
    // The counters alone (connection, total, buffered), without the rates,
    // history and verdict: cheap enough to take after every read.
    Snapshot Totals() const;

    void OnChunkRead(const ChunkRead& event) override;
    void OnReadFailure(const ReadFailure& event) override;
    void OnFrameTaken(const FrameTaken& event) override;
    void OnValueReport(const ValueReportSeen& event) override;
    void OnBytesDropped(const BytesDropped& event) override;
    void OnOverlongFrame(const OverlongFrame& event) override;

private:
    struct Second {
        std::int64_t second = -1;  // seconds since the clock's epoch; -1 unused
        LineCounters counts;
    };

    // Applies change to the totals, this connection's counters and the
    // current second and minute.
    template <typename Change>
    void Count(Clock::time_point when, Change change) REQUIRES(m_mutex);
    static std::uint64_t LostIn(const LineCounters& counts);
    // Fills the counters of snapshot.
    void TakeCounters(Snapshot& snapshot) const REQUIRES(m_mutex);

    mutable LeafMutex m_mutex;
    LineCounters m_total GUARDED_BY(m_mutex);
    LineCounters m_connection GUARDED_BY(m_mutex);
    int m_nLastSeq GUARDED_BY(m_mutex) = -1;  // -1: no value report yet on this connection
    // A number that jumped off the sequence, held until the next report says
    // whether reports went missing (it goes on from the jump) or the number
    // was corrupted (it goes on from m_nLastSeq); -1: none held.
    int m_nJumpSeq GUARDED_BY(m_mutex) = -1;
    // The events of a pass happen at its read's time.
    Clock::time_point m_lastRead GUARDED_BY(m_mutex){};
    std::array<Second, 60> m_seconds GUARDED_BY(m_mutex){};
    std::array<MinuteTally, HISTORY_MINUTES> m_minutes GUARDED_BY(m_mutex){};
};

// "bytes_read=... frames=E:..,O:..,V:..,C:.. corrected_codewords=..." and so
// on: the counters on one line, with the names the JSON uses.
std::string HealthLine(const LineCounters& counters, std::uint64_t bufferedBytes);
// {"bytes_read": ..., "frames": {"E": ..}, ...} with those names.
std::string HealthJson(const LineCounters& counters, std::uint64_t bufferedBytes);
