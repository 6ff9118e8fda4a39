/*
 * Places each value report on a steady-clock time line and keeps its readings per channel, first
 * singly, then folded into buckets as they age. A read sets the time and the wall-clock offset
 * that the next report uses; the report then updates the statistics, appends its readings, moves
 * m_newest and runs Age. Decimate, ReadingNear and Rows combine buckets and single readings up to
 * Horizon, which a pause freezes. Public methods that touch the members take m_mutex themselves,
 * while FoldOldest, Age, AddMarker and Horizon expect it held.
 */
#include "trends/TrendsModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The console's deviation of one channel as it stands: the same quotient
// its text is formatted from (not a number after a first reading, negative
// zero right after a reset).
float DeviationOf(const ChannelStats& stats, int channel)
{
    // With count 3 and sumSqDev 8 the result is sqrt(8 / 2) = 2. With count 1 the divisor is 0,
    // and 0 / 0 gives NaN rather than an error, which needs the division done in double.
    const double divisor = static_cast<double>(stats.count[channel] - 1);
    return static_cast<float>(std::sqrt(stats.sumSqDev[channel] / divisor));
}

std::int64_t UtcMicrosOf(std::chrono::system_clock::time_point when)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
}

}  // namespace

TrendsModel::TrendsModel() = default;

void TrendsModel::OnChunkRead(const ChunkRead& event)
{
    LeafLock lock(m_mutex);
    if (!m_bStarted) {
        m_origin = event.monotonic;
        m_bStarted = true;
    }
    m_chunkTime = std::chrono::duration_cast<std::chrono::microseconds>(event.monotonic - m_origin).count();
    m_chunkUtcMicros = UtcMicrosOf(event.utc);
    // The offset from the steady time line to UTC is taken anew at each read, so a wall-clock
    // change reaches later readings only.
    m_utcMinusSteady = m_chunkUtcMicros - m_chunkTime;
    m_bChunkSeen = true;
}

void TrendsModel::OnValueReport(const ValueReportSeen& event)
{
    LeafLock lock(m_mutex);
    if (!m_bChunkSeen) {
        // A report without a read before it (fed by hand): it happens now.
        const auto now = std::chrono::steady_clock::now();
        if (!m_bStarted) {
            m_origin = now;
            m_bStarted = true;
        }
        m_chunkTime = std::chrono::duration_cast<std::chrono::microseconds>(now - m_origin).count();
        m_chunkUtcMicros = UtcMicrosOf(std::chrono::system_clock::now());
        m_utcMinusSteady = m_chunkUtcMicros - m_chunkTime;
    }
    // The report took effect when the read that completed it was taken.
    // Series stay in time order even if the times given do not.
    const TrendMicros time = std::max(m_chunkTime, m_newest);
    // All groups of the report share this time and UTC. If m_newest is 7,000,000 and the read says
    // 6,900,000, time stays at 7,000,000.
    const std::int64_t utc = time + m_utcMinusSteady;
    const ValueReport& report = *event.report;
    m_lastReportReadings.fill(0);
    for (const ValueGroup& group : report.groups) {
        if (group.channel >= CHANNEL_COUNT)
            continue;  // the console's statistics leave these out too
        // The statistics take the reading first, so the deviation stored beside it includes it.
        AddReading(m_stats, group.channel, group.value);
        m_readings[group.channel].Append(
            {time, utc, group.value, report.seqNr, group.aux, DeviationOf(m_stats, group.channel)});
        ++m_fullResolutionCount;
        ++m_lastReportReadings[group.channel];
    }
    if (!m_bAnyReport) {
        m_oldest = time;
        m_bAnyReport = true;
    }
    // Age measures the hour and the history back from m_newest, so this comes first.
    m_newest = time;
    Age();
    ++m_version;
}

void TrendsModel::OnStatisticsReset()
{
    LeafLock lock(m_mutex);
    ResetChannelStats(m_stats);
    // The console shows the reset report's channels with the deviation of
    // no reading at all; so do the readings kept of that report.
    for (int channel = 0; channel < CHANNEL_COUNT; ++channel)
        if (m_lastReportReadings[channel] > 0)
            m_readings[channel].SetNewestDeviations(m_lastReportReadings[channel],
                                                    DeviationOf(m_stats, channel));
    AddMarker(TrendMarkerKind::Reset, m_newest);
    ++m_version;
}

void TrendsModel::OnLineClosed(bool lost)
{
    LeafLock lock(m_mutex);
    if (!m_bAnyReport)
        return;  // nothing to keep apart
    // The line closed now; the time line runs on the steady clock from the
    // first read, and a marker never goes before the newest reading.
    const TrendMicros now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_origin).count();
    // m_newest is not moved, so the horizon stays at the last report even when the marker lies
    // after it.
    const TrendMicros at = std::max(std::max(now, m_chunkTime), m_newest);
    AddMarker(lost ? TrendMarkerKind::LineLost : TrendMarkerKind::Disconnect, at);
    ++m_version;
}

// Moves one reading from the front of the full-resolution series into its bucket. The series must
// not be empty. The reading is copied before DropOldest, and m_fullResolutionCount falls with it
// so that the count stays the sum over all channels.
void TrendsModel::FoldOldest(int channel)
{
    ReadingSeries& series = m_readings[channel];
    const ReadingSeries::Reading oldest = series.Oldest();
    m_buckets[channel].Fold(oldest.time, oldest.utcMicros, oldest.value, oldest.deviation);
    series.DropOldest();
    --m_fullResolutionCount;
}

void TrendsModel::Age()
{
    // A reading exactly an hour old stays, as the comparison is strict. With m_newest at 3,700 s,
    // readings before 100 s are folded.
    const TrendMicros hourAgo = m_newest - FULL_RESOLUTION_MICROS;
    for (int channel = 0; channel < CHANNEL_COUNT; ++channel)
        while (!m_readings[channel].IsEmpty() && m_readings[channel].Oldest().time < hourAgo)
            FoldOldest(channel);
    // More than a line can carry in an hour: the oldest go early.
    while (m_fullResolutionCount > MAX_FULL_RESOLUTION_READINGS) {
        // A count above the bound means that some series holds readings, so a channel is found. At
        // equal times the lower channel goes first.
        int oldestChannel = -1;
        for (int channel = 0; channel < CHANNEL_COUNT; ++channel)
            if (!m_readings[channel].IsEmpty() &&
                (oldestChannel < 0 ||
                 m_readings[channel].Oldest().time < m_readings[oldestChannel].Oldest().time))
                oldestChannel = channel;
        FoldOldest(oldestChannel);
    }
    // Buckets are trimmed after the folding, so a reading already older than the history, as after
    // a long silence, goes out in the same pass.
    const TrendMicros historyStart = m_newest - HISTORY_MICROS;
    for (BucketSeries& buckets : m_buckets)
        buckets.DropBefore(historyStart);
    while (!m_markers.empty() && MicrosOfSeconds(m_markers.front().seconds) < historyStart)
        m_markers.pop_front();
    while (!m_breaks.empty() && m_breaks.front() < historyStart)
        m_breaks.erase(m_breaks.begin());
    m_oldest = std::max(m_oldest, historyStart);
}

// The list grows to MAX_MARKERS + 1 before the oldest goes. A dropped Disconnect or LineLost takes
// the oldest break with it, which keeps the two lists in step.
void TrendsModel::AddMarker(TrendMarkerKind kind, TrendMicros at)
{
    m_markers.push_back({kind, SecondsOfMicros(at)});
    if (kind == TrendMarkerKind::Disconnect || kind == TrendMarkerKind::LineLost)
        m_breaks.push_back(at);
    if (m_markers.size() > MAX_MARKERS) {
        const TrendMarker dropped = m_markers.front();
        m_markers.pop_front();
        if ((dropped.kind == TrendMarkerKind::Disconnect || dropped.kind == TrendMarkerKind::LineLost) &&
            !m_breaks.empty())
            m_breaks.erase(m_breaks.begin());
    }
}

void TrendsModel::SetPaused(bool paused)
{
    LeafLock lock(m_mutex);
    // A repeated call must return here: a second pause would move m_pausedAt on and add another
    // marker.
    if (paused == m_bPaused)
        return;
    m_bPaused = paused;
    if (paused) {
        m_pausedAt = m_newest;
        AddMarker(TrendMarkerKind::Pause, m_pausedAt);
    }
    ++m_version;
}

bool TrendsModel::IsPaused() const
{
    LeafLock lock(m_mutex);
    return m_bPaused;
}

// The last time at which a query may show a reading. It moves with each report until a pause
// freezes it; queries with an exclusive end use Horizon() + 1 so that the reading at the horizon
// is included.
TrendMicros TrendsModel::Horizon() const
{
    return m_bPaused ? m_pausedAt : m_newest;
}

TrendSpan TrendsModel::Span() const
{
    LeafLock lock(m_mutex);
    if (!m_bAnyReport)
        return {};
    return {true, SecondsOfMicros(m_oldest), SecondsOfMicros(m_newest), SecondsOfMicros(Horizon())};
}

std::uint64_t TrendsModel::Version() const
{
    LeafLock lock(m_mutex);
    return m_version;
}

// Fills out from the front and cuts it to the chosen channels at the end, so entries from an
// earlier call are reused. Channels 0b101 give two entries, for channels 0 and 2.
void TrendsModel::Decimate(std::uint32_t channels, double from, double to, int columns, bool band,
                           std::vector<TrendChannelColumns>& out) const
{
    std::size_t used = 0;
    LeafLock lock(m_mutex);
    for (int channel = 0; channel < CHANNEL_COUNT; ++channel) {
        if ((channels & (1u << channel)) == 0)
            continue;
        if (out.size() <= used)
            out.emplace_back();
        TrendChannelColumns& result = out[used++];
        result.channel = channel;
        ColumnGrid grid(MicrosOfSeconds(from), MicrosOfSeconds(to), columns, JOIN_GAP_MICROS,
                        result.columns);
        grid.LimitData(Horizon() + 1);
        grid.SetBreaks(&m_breaks);
        m_buckets[channel].Decimate(grid, band);
        m_readings[channel].Decimate(grid, band);
    }
    out.resize(used);
}

std::optional<TrendReading> TrendsModel::ReadingNear(int channel, double at, double within) const
{
    if (channel < 0 || channel >= CHANNEL_COUNT)
        return std::nullopt;
    LeafLock lock(m_mutex);
    // A cursor beyond the horizon is treated as being at it, so it can still pick the newest
    // reading.
    const TrendMicros atMicros = std::min(MicrosOfSeconds(at), Horizon());
    const TrendMicros withinMicros = MicrosOfSeconds(within);
    std::optional<TrendReading> found;
    TrendMicros distance = std::numeric_limits<TrendMicros>::max();
    if (const auto reading = m_readings[channel].Nearest(atMicros, Horizon())) {
        distance = std::llabs(reading->time - atMicros);
        if (distance <= withinMicros) {
            const float value = reading->value;
            found = TrendReading{SecondsOfMicros(reading->time), reading->utcMicros, value, value, value,
                                 reading->deviation, false};
        }
    }
    if (const auto bucket = m_buckets[channel].Nearest(atMicros, withinMicros)) {
        // A bucket is measured from its middle but reported at its start. If a single reading was
        // found, the bucket must be strictly nearer; at a tie the single reading wins.
        const TrendMicros middle = bucket->start + BucketSeries::BUCKET_MICROS / 2;
        if (!found || std::llabs(middle - atMicros) < distance)
            found = TrendReading{SecondsOfMicros(bucket->start), bucket->utcMicros, bucket->mean,
                                 static_cast<float>(bucket->low), static_cast<float>(bucket->high), bucket->deviationMean, true};
    }
    return found;
}

std::vector<TrendMarker> TrendsModel::Markers(double from, double to) const
{
    // The list is not cut at the horizon, so a line closed after the newest reading has its marker
    // here as well.
    LeafLock lock(m_mutex);
    std::vector<TrendMarker> markers;
    for (const TrendMarker& marker : m_markers)
        if (marker.seconds >= from && marker.seconds < to)
            markers.push_back(marker);
    return markers;
}

std::vector<TrendRow> TrendsModel::Rows(std::uint32_t channels, double from, double to) const
{
    std::vector<TrendRow> rows;
    {
        LeafLock lock(m_mutex);
        const TrendMicros start = MicrosOfSeconds(from);
        // The end is exclusive. With to at 10 s and the horizon at 5,000,000, it becomes 5,000,001
        // and the reading at the horizon is in.
        const TrendMicros end = std::min(MicrosOfSeconds(to), Horizon() + 1);
        for (int channel = 0; channel < CHANNEL_COUNT; ++channel) {
            if ((channels & (1u << channel)) == 0)
                continue;
            m_buckets[channel].ForEachIn(start, end, [&](const BucketSeries::Bucket& bucket) {
                rows.push_back({bucket.utcMicros, SecondsOfMicros(bucket.start), channel,
                                static_cast<std::uint16_t>(std::lround(bucket.mean)), 0, 0, false});
            });
            m_readings[channel].ForEachIn(start, end, [&](const ReadingSeries::Reading& reading) {
                rows.push_back({reading.utcMicros, SecondsOfMicros(reading.time), channel, reading.value,
                                reading.seq, reading.aux, true});
            });
        }
    }
    // Sorted outside the lock: the reader does not wait for it.
    std::stable_sort(rows.begin(), rows.end(), [](const TrendRow& a, const TrendRow& b) {
        // Rows equal in time and channel keep the order they were collected in, as when one report
        // carries a channel twice.
        return a.seconds < b.seconds || (a.seconds == b.seconds && a.channel < b.channel);
    });
    return rows;
}

std::int64_t TrendsModel::UtcMicrosAt(double seconds) const
{
    LeafLock lock(m_mutex);
    // Uses the offset of the newest read for whatever time is asked, while a stored reading keeps
    // the UTC it got on arrival.
    return MicrosOfSeconds(seconds) + m_utcMinusSteady;
}

std::size_t TrendsModel::MemoryBytes() const
{
    LeafLock lock(m_mutex);
    // sizeof covers the series objects themselves; the loops add what they allocated.
    std::size_t bytes = sizeof(*this) + m_markers.size() * sizeof(TrendMarker) +
                        m_breaks.capacity() * sizeof(TrendMicros);
    for (const ReadingSeries& series : m_readings)
        bytes += series.AllocatedBytes();
    for (const BucketSeries& series : m_buckets)
        bytes += series.AllocatedBytes();
    return bytes;
}

std::size_t TrendsModel::MemoryBound()
{
    // Blocks: the full-resolution bound in whole blocks, and per channel a
    // part-used block at each end, one begun early after a long silence and
    // the spare. Pages: 24 hours of seconds, and a part-used page at each end.
    const std::size_t blocks =
        (MAX_FULL_RESOLUTION_READINGS + ReadingSeries::BLOCK_READINGS - 1) / ReadingSeries::BLOCK_READINGS +
        CHANNEL_COUNT * 5;
    const std::size_t pagesPerChannel =
        static_cast<std::size_t>(HISTORY_MICROS / (BucketSeries::BUCKET_MICROS * BucketSeries::PAGE_BUCKETS)) + 2;
    // The breaks' vector holds MAX_MARKERS + 1 at most; grown by doubling,
    // its capacity stays below twice that.
    return sizeof(TrendsModel) + MAX_MARKERS * sizeof(TrendMarker) + 2 * (MAX_MARKERS + 1) * sizeof(TrendMicros) +
           blocks * ReadingSeries::BlockBytes() +
           CHANNEL_COUNT * pagesPerChannel * BucketSeries::PageBytes();
}

std::size_t TrendsModel::FullResolutionCount(int channel) const
{
    LeafLock lock(m_mutex);
    return channel >= 0 && channel < CHANNEL_COUNT ? m_readings[channel].Count() : 0;
}

std::optional<BucketSeries::Bucket> TrendsModel::BucketAt(int channel, double at) const
{
    LeafLock lock(m_mutex);
    if (channel < 0 || channel >= CHANNEL_COUNT)
        return std::nullopt;
    return m_buckets[channel].At(MicrosOfSeconds(at));
}
