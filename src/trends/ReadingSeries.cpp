/*
 * Stores readings in fixed blocks of parallel arrays, with times as 32-bit offsets from the
 * block's first reading. Append writes at the back and updates the extremes of the current run;
 * DropOldest advances m_front and recycles a used-up block. Nearest and Decimate both start from
 * FirstAtOrAfter, and Decimate uses the run summaries twice: to find a column's end and, through
 * Reduce, its extremes. SummariseRun brings them up to date when SetNewestDeviations rewrites
 * deviations.
 */
#include "trends/ReadingSeries.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// How far a reading's band reaches either side: its deviation, or nothing
// while the deviation is not a number yet (after a first reading).
float DeviationSpread(float deviation)
{
    return std::isnan(deviation) ? 0.0f : std::fabs(deviation);
}

}  // namespace

ReadingSeries::ReadingSeries() = default;
ReadingSeries::~ReadingSeries() = default;
ReadingSeries::ReadingSeries(ReadingSeries&&) noexcept = default;
ReadingSeries& ReadingSeries::operator=(ReadingSeries&&) noexcept = default;

std::size_t ReadingSeries::BlockBytes()
{
    return sizeof(Block);
}

std::size_t ReadingSeries::AllocatedBytes() const
{
    return (m_blocks.size() + (m_spare ? 1 : 0)) * sizeof(Block);
}

void ReadingSeries::Append(const Reading& reading)
{
    Block* back = m_blocks.empty() ? nullptr : m_blocks.back().get();
    // A new block when the last is full, or when the offset would not fit
    // (a channel read less often than every 71 minutes).
    if (back == nullptr || back->count == BLOCK_READINGS ||
        reading.time - back->base > static_cast<TrendMicros>(std::numeric_limits<std::uint32_t>::max())) {
        // Taking the spare leaves m_spare null. Its old contents need no clearing, because count
        // bounds what is read and restarts at 0.
        std::unique_ptr<Block> block = m_spare ? std::move(m_spare) : std::make_unique<Block>();
        block->base = reading.time;
        block->utcBase = reading.utcMicros;
        block->count = 0;
        if (m_blocks.empty())
            m_front = 0;
        m_blocks.push_back(std::move(block));
        back = m_blocks.back().get();
    }
    const int i = back->count++;
    back->offset[i] = static_cast<std::uint32_t>(reading.time - back->base);
    back->value[i] = reading.value;
    back->seq[i] = reading.seq;
    back->aux[i] = reading.aux;
    back->deviation[i] = reading.deviation;
    const int run = i / RUN_READINGS;
    const float spread = DeviationSpread(reading.deviation);
    const float low = reading.value - spread;
    const float high = reading.value + spread;
    // A run's first reading sets the summaries outright, which also replaces what a recycled block
    // held; later ones widen them. Index 35 is the fourth reading of run 2.
    if (i % RUN_READINGS == 0) {
        back->runStart[run] = back->offset[i];
        back->runLow[run] = reading.value;
        back->runHigh[run] = reading.value;
        back->runBandLow[run] = low;
        back->runBandHigh[run] = high;
    } else {
        back->runLow[run] = std::min(back->runLow[run], reading.value);
        back->runHigh[run] = std::max(back->runHigh[run], reading.value);
        back->runBandLow[run] = std::min(back->runBandLow[run], low);
        back->runBandHigh[run] = std::max(back->runBandHigh[run], high);
    }
    ++m_count;
}

// Rebuilds a run from its readings, since min and max alone can't narrow a band again. The newest
// run may be partly filled: with 40 readings, run 2 covers 32 to 39.
void ReadingSeries::SummariseRun(Block& b, int run)
{
    const int first = run * RUN_READINGS;
    const int last = std::min(first + RUN_READINGS, b.count);
    b.runLow[run] = b.value[first];
    b.runHigh[run] = b.value[first];
    b.runBandLow[run] = b.value[first] - DeviationSpread(b.deviation[first]);
    b.runBandHigh[run] = b.value[first] + DeviationSpread(b.deviation[first]);
    for (int k = first + 1; k < last; ++k) {
        b.runLow[run] = std::min(b.runLow[run], b.value[k]);
        b.runHigh[run] = std::max(b.runHigh[run], b.value[k]);
        b.runBandLow[run] = std::min(b.runBandLow[run], b.value[k] - DeviationSpread(b.deviation[k]));
        b.runBandHigh[run] = std::max(b.runBandHigh[run], b.value[k] + DeviationSpread(b.deviation[k]));
    }
}

// Needs first < last, as the first reading seeds the extremes. Without band, both band outputs
// keep that reading's value.
void ReadingSeries::Reduce(const Block& b, int first, int last, bool band, std::uint16_t& lowOut,
                           std::uint16_t& highOut, float& bandLowOut, float& bandHighOut)
{
    // Locals, not the out-parameters: the compiler keeps them in registers.
    std::uint16_t low = b.value[first];
    std::uint16_t high = b.value[first];
    float bandLow = low;
    float bandHigh = high;
    const auto one = [&](int k) {
        low = std::min(low, b.value[k]);
        high = std::max(high, b.value[k]);
        if (band) {
            const float spread = DeviationSpread(b.deviation[k]);
            bandLow = std::min(bandLow, b.value[k] - spread);
            bandHigh = std::max(bandHigh, b.value[k] + spread);
        }
    };
    // Readings one by one up to a run's start, whole runs by their
    // summaries, the rest one by one.
    int k = first;
    // For 5 to 40 (exclusive), readings 5 to 15 go singly, run 1 covers 16 to 31, and 32 to 39 go
    // singly. A run entered midway is not taken by its summary, which may still include dropped
    // readings. The min handles a range that ends within its first run.
    const int headEnd = std::min(last, (first + RUN_READINGS - 1) / RUN_READINGS * RUN_READINGS);
    for (; k < headEnd; ++k)
        one(k);
    const int runsEnd = last / RUN_READINGS;
    for (int run = k / RUN_READINGS; run < runsEnd; ++run) {
        low = std::min(low, b.runLow[run]);
        high = std::max(high, b.runHigh[run]);
        if (band) {
            bandLow = std::min(bandLow, b.runBandLow[run]);
            bandHigh = std::max(bandHigh, b.runBandHigh[run]);
        }
    }
    // The max keeps k from going back after such a short range: for 5 to 10, runsEnd is 0 and k
    // stays 10.
    for (k = std::max(k, runsEnd * RUN_READINGS); k < last; ++k)
        one(k);
    lowOut = low;
    highOut = high;
    bandLowOut = bandLow;
    bandHighOut = bandHigh;
}

// The wall clock is derived from the block's base, so a clock change shows from the next block on.
ReadingSeries::Reading ReadingSeries::At(std::size_t block, int index) const
{
    const Block& b = *m_blocks[block];
    const TrendMicros time = b.base + b.offset[index];
    return {time, b.utcBase + (time - b.base), b.value[index], b.seq[index], b.aux[index],
            b.deviation[index]};
}

// The series must not be empty.
ReadingSeries::Reading ReadingSeries::Oldest() const
{
    return At(0, m_front);
}

void ReadingSeries::DropOldest()
{
    if (m_count == 0)
        return;
    --m_count;
    // A dropped reading stays in its block and its run's summary; m_front alone hides it.
    if (++m_front < m_blocks.front()->count)
        return;
    // The front block is used up: it becomes the spare (one is enough).
    m_spare = std::move(m_blocks.front());
    m_blocks.pop_front();
    m_front = 0;
}

void ReadingSeries::SetNewestDeviations(int count, float deviation)
{
    // Goes back from the newest reading, across blocks if needed, and ends at the oldest live one
    // when count is larger than the series.
    for (std::size_t block = m_blocks.size(); block-- > 0 && count > 0;) {
        Block& b = *m_blocks[block];
        int i = b.count;
        for (; i > FirstIndex(block) && count > 0; --count)
            b.deviation[--i] = deviation;
        // Here i is the lowest rewritten index: rewriting 20 of 40 readings leaves i at 20, so
        // runs 1 and 2 are redone.
        for (int run = i / RUN_READINGS; run * RUN_READINGS < b.count; ++run)
            SummariseRun(b, run);
    }
}

std::pair<std::size_t, int> ReadingSeries::FirstAtOrAfter(TrendMicros t) const
{
    // The first block whose newest reading is at or after t, then the
    // reading within it.
    const auto block = std::partition_point(m_blocks.begin(), m_blocks.end(), [t](const auto& b) {
        // count - 1 is a valid, live index, as DropOldest removes a block together with its last
        // reading.
        return b->base + b->offset[b->count - 1] < t;
    });
    if (block == m_blocks.end())
        return {m_blocks.size(), 0};
    const std::size_t index = static_cast<std::size_t>(block - m_blocks.begin());
    const Block& b = **block;
    const int first = FirstIndex(index);
    // An earlier t would wrap in the unsigned target. Past this test the difference fits, because
    // the block's newest offset is at least as large.
    if (t <= b.base)
        return {index, first};
    const auto target = static_cast<std::uint32_t>(t - b.base);
    const int at = static_cast<int>(std::lower_bound(b.offset + first, b.offset + b.count, target) - b.offset);
    return {index, at};
}

void ReadingSeries::Decimate(ColumnGrid& grid, bool band) const
{
    const TrendMicros to = grid.DataEnd();
    auto [block, start] = FirstAtOrAfter(grid.From());
    for (; block < m_blocks.size(); ++block, start = 0) {
        const Block& b = *m_blocks[block];
        int i = std::max(start, FirstIndex(block));
        while (i < b.count) {
            const TrendMicros t = b.base + b.offset[i];
            if (t >= to)
                return;
            // The run of this block's readings that fall into t's column:
            // whole runs skipped by their first reading, then one by one.
            const int column = grid.ColumnOf(t);
            // Made relative to base to compare with offsets directly. Beyond the 32-bit range it
            // exceeds every offset, so the rest of the block belongs to the column.
            const TrendMicros columnEnd = std::min(grid.Boundary(column + 1), to) - b.base;
            int j = b.count;
            if (columnEnd <= static_cast<TrendMicros>(std::numeric_limits<std::uint32_t>::max())) {
                const auto end = static_cast<std::uint32_t>(columnEnd);
                // Reading i is known to be in the column, so j starts after it and the outer loop
                // always advances. From i = 5 the first run tried is 1; j ends at the start of the
                // last run that begins before the column's end.
                j = i + 1;
                for (int run = (j + RUN_READINGS - 1) / RUN_READINGS;
                     run * RUN_READINGS < b.count && b.runStart[run] < end; ++run)
                    j = run * RUN_READINGS;
                while (j < b.count && b.offset[j] < end)
                    ++j;
            }
            std::uint16_t low = 0;
            std::uint16_t high = 0;
            float bandLow = 0;
            float bandHigh = 0;
            Reduce(b, i, j, band, low, high, bandLow, bandHigh);
            // A column that continues in the next block gets a second Add, which merges into it.
            grid.Add(column, low, high, b.value[i], b.value[j - 1], bandLow, bandHigh, t,
                     b.base + b.offset[j - 1]);
            i = j;
        }
    }
}

std::optional<ReadingSeries::Reading> ReadingSeries::Nearest(TrendMicros at, TrendMicros horizon) const
{
    if (m_count == 0)
        return std::nullopt;
    // Nothing after the horizon may be seen, so the search starts no later.
    // Of readings at one instant the last wins: it is what the console
    // showed after that report.
    at = std::min(at, horizon);
    std::optional<Reading> before;
    std::optional<Reading> after;
    // Searching for at + 1 finds the first reading later than at, so the one before that position
    // is the last among equal times.
    auto [block, index] = FirstAtOrAfter(at + 1);
    if (block < m_blocks.size()) {
        const Reading candidate = At(block, index);
        if (candidate.time <= horizon)
            after = candidate;
    }
    // The reading just before that position.
    if (block >= m_blocks.size()) {
        block = m_blocks.size() - 1;
        index = EndIndex(block);
    }
    // At a block's start the preceding reading is the last of the block before; in the front
    // block, nothing live precedes m_front.
    if (index > FirstIndex(block)) {
        before = At(block, index - 1);
    } else if (block > 0) {
        before = At(block - 1, EndIndex(block - 1) - 1);
    }
    // A tie goes to the earlier reading: for 150 between 100 and 200, 100 wins. If the horizon
    // lies before the oldest reading, both are empty and so is the result.
    if (before && after)
        return at - before->time <= after->time - at ? before : after;
    return before ? before : after;
}
