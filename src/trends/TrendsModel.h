// The trends of the sixteen channels: a consumer of the typed stream that
// keeps every reading of the last hour at full resolution, and before that,
// back to 24 hours, the lowest, highest and mean reading of each second;
// beside each reading the channel's running deviation as the console works
// it out (its own copy of the console's statistics, reset when the
// console's are). A plot asks it for pixel columns (lowest and highest per
// column), single readings under a cursor, markers and export rows.
//
// Memory is bounded whatever arrives: at most MAX_FULL_RESOLUTION_READINGS
// readings at full resolution (what the line can carry in an hour; more,
// and the oldest are folded into seconds early) and 24 hours of seconds per
// channel. MemoryBound() states the bound, MemoryBytes() what is held.
//
// Events arrive on the reader thread; the window asks on its own. A leaf
// mutex of its own guards everything: nothing else is taken while it is
// held, so it sits below every console lock.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "platform/LeafMutex.h"
#include "stats/ChannelStats.h"
#include "trends/BucketSeries.h"
#include "trends/ReadingSeries.h"
#include "trends/TrendsTypes.h"
#include "workers/LineEvents.h"

class TrendsModel : public LineObserver {
public:
    static constexpr TrendMicros FULL_RESOLUTION_MICROS = 3600 * MICROS_PER_SECOND;
    static constexpr TrendMicros HISTORY_MICROS = 24 * 3600 * MICROS_PER_SECOND;
    // 57600 baud carries 5760 bytes a second; a value group takes 8 of them
    // on the line, so no line brings more than 720 readings a second.
    static constexpr std::size_t MAX_READINGS_PER_SECOND = 720;
    static constexpr std::size_t MAX_FULL_RESOLUTION_READINGS = MAX_READINGS_PER_SECOND * 3600;
    // Readings further apart than this are not joined by a line.
    static constexpr TrendMicros JOIN_GAP_MICROS = 10 * MICROS_PER_SECOND;
    // Reset, pause and disconnect markers kept (the oldest go first).
    static constexpr std::size_t MAX_MARKERS = 4096;

    TrendsModel();

    void OnChunkRead(const ChunkRead& event) override;
    void OnValueReport(const ValueReportSeen& event) override;
    // The console's statistics were reset after the value report just seen
    // (the reset takes effect in that report): the deviations start afresh
    // and a marker goes on the time axis.
    void OnStatisticsReset();
    // The console closed an open port: by Disconnect, or (lost) because
    // its device went away. A marker goes on the time axis, and no trace is
    // joined across it.
    void OnLineClosed(bool lost);

    // Paused, the horizon stays at the newest reading of the moment and
    // nothing after it is shown; readings go on being kept.
    void SetPaused(bool paused);
    bool IsPaused() const;

    TrendSpan Span() const;
    // Changes whenever something a plot shows has changed.
    std::uint64_t Version() const;

    // The pixel columns of each channel in `channels` (bit n = channel n)
    // over [from, to) seconds, up to the horizon.
    void Decimate(std::uint32_t channels, double from, double to, int columns, bool band,
                  std::vector<TrendChannelColumns>& out) const;
    // The reading (or older than the hour, the second) of `channel` nearest
    // to `at`, no further than `within` seconds, up to the horizon.
    std::optional<TrendReading> ReadingNear(int channel, double at, double within) const;
    // Markers in [from, to), oldest first.
    std::vector<TrendMarker> Markers(double from, double to) const;
    // Every reading of the channels in [from, to) up to the horizon, in
    // time order (channel order within one instant); seconds older than the
    // hour as one row each.
    std::vector<TrendRow> Rows(std::uint32_t channels, double from, double to) const;
    // The wall clock at a time of the model's time line.
    std::int64_t UtcMicrosAt(double seconds) const;

    // What is held now, in bytes, and what it can never exceed.
    std::size_t MemoryBytes() const;
    static std::size_t MemoryBound();

    // How the history is held, for tests: readings at full resolution of
    // one channel, and the second holding `at` of one channel.
    std::size_t FullResolutionCount(int channel) const;
    std::optional<BucketSeries::Bucket> BucketAt(int channel, double at) const;

private:
    // Moves readings older than the hour (or beyond the full-resolution
    // bound) into seconds and drops seconds older than the history.
    void Age() REQUIRES(m_mutex);
    // Folds the oldest full-resolution reading of channel into its second.
    void FoldOldest(int channel) REQUIRES(m_mutex);
    void AddMarker(TrendMarkerKind kind, TrendMicros at) REQUIRES(m_mutex);
    TrendMicros Horizon() const REQUIRES(m_mutex);

    mutable LeafMutex m_mutex;
    std::array<ReadingSeries, CHANNEL_COUNT> m_readings GUARDED_BY(m_mutex);
    std::array<BucketSeries, CHANNEL_COUNT> m_buckets GUARDED_BY(m_mutex);
    std::size_t m_fullResolutionCount GUARDED_BY(m_mutex) = 0;
    ChannelStats m_stats GUARDED_BY(m_mutex);
    // Readings of each channel in the last report (a reset rewrites them).
    std::array<int, CHANNEL_COUNT> m_lastReportReadings GUARDED_BY(m_mutex){};

    bool m_bStarted GUARDED_BY(m_mutex) = false;  // the origin is set
    std::chrono::steady_clock::time_point m_origin GUARDED_BY(m_mutex);
    TrendMicros m_chunkTime GUARDED_BY(m_mutex) = 0;        // the last read's time
    std::int64_t m_chunkUtcMicros GUARDED_BY(m_mutex) = 0;  // and its wall-clock time
    bool m_bChunkSeen GUARDED_BY(m_mutex) = false;
    TrendMicros m_newest GUARDED_BY(m_mutex) = 0;           // the newest report's time
    TrendMicros m_oldest GUARDED_BY(m_mutex) = 0;           // the oldest report's time
    bool m_bAnyReport GUARDED_BY(m_mutex) = false;
    std::int64_t m_utcMinusSteady GUARDED_BY(m_mutex) = 0;  // at the newest read

    bool m_bPaused GUARDED_BY(m_mutex) = false;
    TrendMicros m_pausedAt GUARDED_BY(m_mutex) = 0;
    std::deque<TrendMarker> m_markers GUARDED_BY(m_mutex);
    // The times of the disconnect markers, in order, for the decimation.
    std::vector<TrendMicros> m_breaks GUARDED_BY(m_mutex);
    std::uint64_t m_version GUARDED_BY(m_mutex) = 0;
};
