// One channel's readings older than the full-resolution hour, as the
// lowest, highest and mean reading (and the mean and largest deviation) of
// each second, in pages of ten minutes. Readings are folded in time order;
// pages older than the history are dropped whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "trends/ColumnGrid.h"
#include "trends/TrendsTypes.h"

class BucketSeries {
public:
    static constexpr TrendMicros BUCKET_MICROS = MICROS_PER_SECOND;
    static constexpr int PAGE_BUCKETS = 600;

    struct Bucket {
        TrendMicros start = 0;
        std::int64_t utcMicros = 0;  // the wall clock at start
        std::uint16_t low = 0;
        std::uint16_t high = 0;
        float mean = 0;
        float deviationMean = 0;  // NaN when no reading of the second had one
        float deviationMax = 0;
    };

    BucketSeries();
    ~BucketSeries();
    BucketSeries(BucketSeries&&) noexcept;
    BucketSeries& operator=(BucketSeries&&) noexcept;

    // Times never go back; utcMicros is the reading's wall-clock time.
    void Fold(TrendMicros time, std::int64_t utcMicros, std::uint16_t value, float deviation);
    // Drops the pages that end at or before `time`.
    void DropBefore(TrendMicros time);

    // Adds the buckets that overlap [grid.From(), grid.To()) to every column
    // they overlap.
    void Decimate(ColumnGrid& grid, bool band) const;
    // The bucket holding `at`, if it holds a reading.
    std::optional<Bucket> At(TrendMicros at) const;
    // The filled bucket nearest to `at`, no further than `within`.
    std::optional<Bucket> Nearest(TrendMicros at, TrendMicros within) const;
    // Calls visit(bucket) for every filled bucket starting in [from, to), oldest first.
    template <typename Visit>
    void ForEachIn(TrendMicros from, TrendMicros to, Visit visit) const;

    bool IsEmpty() const { return m_pages.empty(); }
    std::size_t AllocatedBytes() const;
    static std::size_t PageBytes();

private:
    struct Page;
    // The page holding bucket `index`, or nullptr.
    const Page* PageOf(std::int64_t index) const;
    Bucket BucketOf(const Page& page, int slot) const;

    std::deque<std::unique_ptr<Page>> m_pages;  // by first index, rising; gaps allowed
    // The bucket being filled: its running sums.
    std::int64_t m_openIndex = -1;
    double m_sum = 0;
    std::uint32_t m_count = 0;
    double m_deviationSum = 0;
    std::uint32_t m_deviationCount = 0;
};

struct BucketSeries::Page {
    std::int64_t firstIndex = 0;
    std::int64_t utcMinusSteady = 0;  // wall clock minus model time, at the page's first reading
    // An empty bucket has low 0xFFFF above high 0, so it never wins a minimum or maximum.
    std::uint16_t low[PAGE_BUCKETS];
    std::uint16_t high[PAGE_BUCKETS];
    float mean[PAGE_BUCKETS];
    float deviationMean[PAGE_BUCKETS];
    float deviationMax[PAGE_BUCKETS];  // 0 when none
};

template <typename Visit>
void BucketSeries::ForEachIn(TrendMicros from, TrendMicros to, Visit visit) const
{
    for (const auto& page : m_pages) {
        for (int slot = 0; slot < PAGE_BUCKETS; ++slot) {
            const TrendMicros start = (page->firstIndex + slot) * BUCKET_MICROS;
            if (start >= to)
                return;
            if (start >= from && page->low[slot] <= page->high[slot])
                visit(BucketOf(*page, slot));
        }
    }
}
