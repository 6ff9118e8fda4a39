/*
 * Condenses one channel's older readings into one-second buckets and hands them out by time or by
 * pixel column. Fold turns a time into a bucket index, opens a page at the back when needed, and
 * refreshes the bucket from running sums that cover the newest second alone, so readings must
 * arrive in time order. DropBefore frees pages from the front. At and Nearest look up buckets
 * through PageOf, a binary search, while Decimate walks pages and columns forward together into a
 * ColumnGrid.
 */
#include "trends/BucketSeries.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Rounds towards minus infinity, where C++ division rounds towards zero: -1 / 1000000 gives 0 with
// remainder -1, which is corrected to -1. Uncorrected, the second before time zero would share
// bucket 0 with the one after it.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

}  // namespace

BucketSeries::BucketSeries() = default;
BucketSeries::~BucketSeries() = default;
BucketSeries::BucketSeries(BucketSeries&&) noexcept = default;
BucketSeries& BucketSeries::operator=(BucketSeries&&) noexcept = default;

std::size_t BucketSeries::PageBytes()
{
    return sizeof(Page);
}

std::size_t BucketSeries::AllocatedBytes() const
{
    return m_pages.size() * sizeof(Page);
}

void BucketSeries::Fold(TrendMicros time, std::int64_t utcMicros, std::uint16_t value, float deviation)
{
    const std::int64_t index = FloorDiv(time, BUCKET_MICROS);
    // Pages start at multiples of 600, wherever their first reading falls: index 1234 goes to page
    // 1200, slot 34.
    const std::int64_t pageFirst = FloorDiv(index, PAGE_BUCKETS) * PAGE_BUCKETS;
    if (m_pages.empty() || m_pages.back()->firstIndex != pageFirst) {
        // make_unique zeroes the page; deviationMax is not filled below and relies on that.
        auto page = std::make_unique<Page>();
        page->firstIndex = pageFirst;
        // One wall-clock offset serves the whole page, so a clock change shows in utcMicros from
        // the next page on.
        page->utcMinusSteady = utcMicros - time;
        std::fill(std::begin(page->low), std::end(page->low), std::numeric_limits<std::uint16_t>::max());
        std::fill(std::begin(page->high), std::end(page->high), std::uint16_t{0});
        std::fill(std::begin(page->deviationMean), std::end(page->deviationMean),
                  std::numeric_limits<float>::quiet_NaN());
        m_pages.push_back(std::move(page));
    }
    // Returning to an earlier second would restart the sums as well, and that bucket's mean would
    // lose its former readings.
    if (index != m_openIndex) {
        m_openIndex = index;
        m_sum = 0;
        m_count = 0;
        m_deviationSum = 0;
        m_deviationCount = 0;
    }
    Page& page = *m_pages.back();
    const auto slot = static_cast<std::size_t>(index - page.firstIndex);
    page.low[slot] = std::min(page.low[slot], value);
    page.high[slot] = std::max(page.high[slot], value);
    m_sum += value;
    ++m_count;
    // Recomputed with each reading, so no closing step is needed: 10, then 13, gives 10, then
    // 11.5.
    page.mean[slot] = static_cast<float>(m_sum / m_count);
    // A NaN would spoil the sum for the rest of the second, so it is left out of both sum and
    // count.
    if (!std::isnan(deviation)) {
        m_deviationSum += std::fabs(deviation);
        ++m_deviationCount;
        page.deviationMean[slot] = static_cast<float>(m_deviationSum / m_deviationCount);
        page.deviationMax[slot] = std::max(page.deviationMax[slot], std::fabs(deviation));
    }
}

void BucketSeries::DropBefore(TrendMicros time)
{
    // The page's end is exclusive: page 0 covers buckets 0 to 599 and goes once time reaches
    // 600000000.
    while (!m_pages.empty() &&
           (m_pages.front()->firstIndex + PAGE_BUCKETS) * BUCKET_MICROS <= time)
        m_pages.pop_front();
}

const BucketSeries::Page* BucketSeries::PageOf(std::int64_t index) const
{
    // The first page ending after index is the sole candidate, and it too may begin later when
    // index falls in a gap.
    const auto page = std::partition_point(m_pages.begin(), m_pages.end(), [index](const auto& p) {
        return p->firstIndex + PAGE_BUCKETS <= index;
    });
    if (page == m_pages.end() || (*page)->firstIndex > index)
        return nullptr;
    return page->get();
}

BucketSeries::Bucket BucketSeries::BucketOf(const Page& page, int slot) const
{
    const TrendMicros start = (page.firstIndex + slot) * BUCKET_MICROS;
    return {start,        start + page.utcMinusSteady, page.low[slot],          page.high[slot],
            page.mean[slot], page.deviationMean[slot], page.deviationMax[slot]};
}

std::optional<BucketSeries::Bucket> BucketSeries::At(TrendMicros at) const
{
    const std::int64_t index = FloorDiv(at, BUCKET_MICROS);
    const Page* page = PageOf(index);
    if (page == nullptr)
        return std::nullopt;
    const int slot = static_cast<int>(index - page->firstIndex);
    if (page->low[slot] > page->high[slot])
        return std::nullopt;
    return BucketOf(*page, slot);
}

std::optional<BucketSeries::Bucket> BucketSeries::Nearest(TrendMicros at, TrendMicros within) const
{
    if (m_pages.empty())
        return std::nullopt;
    const std::int64_t index = FloorDiv(at, BUCKET_MICROS);
    // One step more than the whole seconds in within, as at may lie late in its bucket: from 10.9
    // s with 2.5 s allowed, bucket 13 is 2.1 s away but three steps on. The cap of 2400 buckets is
    // 40 minutes either way.
    const std::int64_t reach = std::min<std::int64_t>(within / BUCKET_MICROS + 1, 4 * PAGE_BUCKETS);
    for (std::int64_t step = 0; step <= reach; ++step) {
        for (const std::int64_t candidate : {index - step, index + step}) {
            if (const auto bucket = At(candidate * BUCKET_MICROS)) {
                const TrendMicros middle = bucket->start + BUCKET_MICROS / 2;
                // The extra half second admits a bucket whose nearer edge is within reach.
                if (std::llabs(middle - at) <= within + BUCKET_MICROS / 2)
                    return bucket;
            }
        }
    }
    return std::nullopt;
}

void BucketSeries::Decimate(ColumnGrid& grid, bool band) const
{
    if (m_pages.empty())
        return;
    const std::int64_t firstIndex = m_pages.front()->firstIndex;
    const std::int64_t endIndex = m_pages.back()->firstIndex + PAGE_BUCKETS;
    // Besides saving work, the clipping and the test after it ensure that ColumnOf gets a time
    // inside the grid, as it requires.
    const TrendMicros from = std::max(grid.From(), firstIndex * BUCKET_MICROS);
    const TrendMicros to = std::min(grid.DataEnd(), endIndex * BUCKET_MICROS);
    if (from >= to)
        return;
    // Column by column: the buckets each one overlaps, whole pages scanned
    // at a time. An empty bucket's sentinels leave minimum and maximum alone.
    // Columns come in time order, so the page search goes on from the last.
    auto page = m_pages.begin();
    for (int column = grid.ColumnOf(from); column < grid.Count(); ++column) {
        const TrendMicros columnStart = std::max(grid.Boundary(column), from);
        const TrendMicros columnEnd = std::min(grid.Boundary(column + 1), to);
        if (columnStart >= to)
            break;
        if (columnStart >= columnEnd)
            continue;
        std::int64_t index = FloorDiv(columnStart, BUCKET_MICROS);
        // The end is exclusive: a column ending at 5000000 stops at bucket 4, one ending at
        // 5000001 also takes bucket 5.
        const std::int64_t last = FloorDiv(columnEnd - 1, BUCKET_MICROS);
        std::uint16_t low = std::numeric_limits<std::uint16_t>::max();
        std::uint16_t high = 0;
        float deviation = 0;
        std::int64_t firstFilled = -1;
        std::int64_t lastFilled = -1;
        float first = 0;
        float lastMean = 0;
        while (index <= last) {
            page = std::partition_point(page, m_pages.end(), [index](const auto& p) {
                return p->firstIndex + PAGE_BUCKETS <= index;
            });
            if (page == m_pages.end())
                break;
            const Page& p = **page;
            if (p.firstIndex > index) {
                index = p.firstIndex;  // a gap between pages
                continue;
            }
            const int begin = static_cast<int>(index - p.firstIndex);
            const int end = static_cast<int>(std::min<std::int64_t>(last - p.firstIndex + 1, PAGE_BUCKETS));
            // Without the band, deviation stays 0 and the band edges passed on equal low and high.
            if (band) {
                for (int slot = begin; slot < end; ++slot) {
                    low = std::min(low, p.low[slot]);
                    high = std::max(high, p.high[slot]);
                    deviation = std::max(deviation, p.deviationMax[slot]);
                }
            } else {
                for (int slot = begin; slot < end; ++slot) {
                    low = std::min(low, p.low[slot]);
                    high = std::max(high, p.high[slot]);
                }
            }
            for (int slot = begin; slot < end && firstFilled < 0; ++slot)
                if (p.low[slot] <= p.high[slot]) {
                    firstFilled = p.firstIndex + slot;
                    first = p.mean[slot];
                }
            // Searched backwards in each page; a later page with a filled bucket overrides an
            // earlier one.
            for (int slot = end; slot-- > begin;)
                if (p.low[slot] <= p.high[slot]) {
                    lastFilled = p.firstIndex + slot;
                    lastMean = p.mean[slot];
                    break;
                }
            index = p.firstIndex + end;
        }
        if (firstFilled < 0)
            continue;
        // The largest deviation widens both extremes, whichever bucket set them: lows 100 and 120
        // with deviations 1 and 5 give a lower edge of 95. The span ends at the last bucket's last
        // microsecond, so neighbouring buckets count as 1 microsecond apart when joined.
        grid.Add(column, low, high, first, lastMean, low - deviation, high + deviation,
                 firstFilled * BUCKET_MICROS, lastFilled * BUCKET_MICROS + BUCKET_MICROS - 1);
    }
}
