// Every reading of one channel at full resolution, oldest first, in blocks
// of a fixed size: appending never moves what is stored, the oldest leave
// from the front, and a block emptied at the front is kept for the next one
// needed at the back, so a steady stream allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "trends/ColumnGrid.h"
#include "trends/TrendsTypes.h"

class ReadingSeries {
public:
    // 12 bytes a reading (the time as an offset from its block's start),
    // and one more for the summaries of its run.
    static constexpr int BLOCK_READINGS = 4096;
    // Every run of this many readings also keeps its extremes, so a pixel
    // column over thousands of readings reads a few hundred summaries.
    static constexpr int RUN_READINGS = 16;
    static constexpr int BLOCK_RUNS = BLOCK_READINGS / RUN_READINGS;

    struct Reading {
        TrendMicros time = 0;
        std::int64_t utcMicros = 0;
        std::uint16_t value = 0;
        std::uint8_t seq = 0;
        std::uint8_t aux = 0;
        float deviation = 0;
    };

    ReadingSeries();
    ~ReadingSeries();
    ReadingSeries(ReadingSeries&&) noexcept;
    ReadingSeries& operator=(ReadingSeries&&) noexcept;

    // Times never go back: the caller keeps them in order.
    void Append(const Reading& reading);
    std::size_t Count() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    Reading Oldest() const;
    void DropOldest();
    // The deviation of the newest `count` readings (a reset rewrites the
    // report it took effect in).
    void SetNewestDeviations(int count, float deviation);

    // Adds the readings in [grid.From(), grid.To()) to their columns; the
    // band is worked out only when asked for (it costs a second pass).
    void Decimate(ColumnGrid& grid, bool band) const;
    // The reading nearest to `at` among those at or before `horizon`.
    std::optional<Reading> Nearest(TrendMicros at, TrendMicros horizon) const;
    // Calls visit(reading) for every reading in [from, to), oldest first.
    template <typename Visit>
    void ForEachIn(TrendMicros from, TrendMicros to, Visit visit) const;

    // Bytes held in blocks, the spare included.
    std::size_t AllocatedBytes() const;
    static std::size_t BlockBytes();

private:
    struct Block;
    // The first position (block, index) whose time is >= t.
    std::pair<std::size_t, int> FirstAtOrAfter(TrendMicros t) const;
    Reading At(std::size_t block, int index) const;
    int FirstIndex(std::size_t block) const { return block == 0 ? m_front : 0; }
    // The lowest and highest reading of [first, last) of one block, and the
    // widest reading -/+ deviation when band is asked for.
    static void Reduce(const Block& b, int first, int last, bool band, std::uint16_t& low, std::uint16_t& high,
                       float& bandLow, float& bandHigh);
    static void SummariseRun(Block& b, int run);
    int EndIndex(std::size_t block) const;

    std::deque<std::unique_ptr<Block>> m_blocks;
    std::unique_ptr<Block> m_spare;
    int m_front = 0;  // the first live reading of the front block
    std::size_t m_count = 0;
};

struct ReadingSeries::Block {
    TrendMicros base = 0;       // the time of offset 0
    std::int64_t utcBase = 0;   // the wall clock at base
    int count = 0;
    std::uint32_t offset[BLOCK_READINGS];  // microseconds after base
    std::uint16_t value[BLOCK_READINGS];
    std::uint8_t seq[BLOCK_READINGS];
    std::uint8_t aux[BLOCK_READINGS];
    float deviation[BLOCK_READINGS];
    // Per run of RUN_READINGS: lowest and highest reading, and the widest
    // reading -/+ deviation (a deviation not a number yet counts as 0).
    std::uint32_t runStart[BLOCK_RUNS];  // the offset of each run's first reading, side by side
    std::uint16_t runLow[BLOCK_RUNS];
    std::uint16_t runHigh[BLOCK_RUNS];
    float runBandLow[BLOCK_RUNS];
    float runBandHigh[BLOCK_RUNS];
};

inline int ReadingSeries::EndIndex(std::size_t block) const
{
    return m_blocks[block]->count;
}

template <typename Visit>
void ReadingSeries::ForEachIn(TrendMicros from, TrendMicros to, Visit visit) const
{
    auto [block, index] = FirstAtOrAfter(from);
    for (; block < m_blocks.size(); ++block, index = 0) {
        for (int i = std::max(index, FirstIndex(block)); i < EndIndex(block); ++i) {
            const Reading reading = At(block, i);
            if (reading.time >= to)
                return;
            visit(reading);
        }
    }
}
