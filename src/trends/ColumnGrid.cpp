/*
 * Divides a time span into columns and merges runs of readings into them. Boundary fixes the edges
 * and ColumnOf defers to them, while Add carries the last run's end time from call to call to
 * decide whether a newly filled column joins the one before.
 */
#include "trends/ColumnGrid.h"

#include <algorithm>
#include <cmath>

// An empty or reversed span becomes one microsecond and a count below 1 becomes 1, so m_width is
// never zero.
ColumnGrid::ColumnGrid(TrendMicros from, TrendMicros to, int count, TrendMicros joinGap,
                       std::vector<TrendColumn>& out)
    : m_from(from),
      m_to(std::max(to, from + 1)),
      m_dataEnd(m_to),
      m_count(std::max(count, 1)),
      m_width(static_cast<double>(m_to - m_from) / m_count),
      m_joinGap(joinGap),
      m_out(out)
{
    m_out.assign(static_cast<std::size_t>(m_count), TrendColumn{});
}

TrendMicros ColumnGrid::Boundary(int column) const
{
    if (column >= m_count)
        return m_to;
    // Rounded up: 0 to 10 in 3 columns starts them at 0, 4 and 7.
    return m_from + static_cast<TrendMicros>(std::ceil(column * m_width));
}

int ColumnGrid::ColumnOf(TrendMicros t) const
{
    // The estimate is off by one at most where the width is not a whole
    // number of microseconds; the boundaries decide.
    int column = static_cast<int>(static_cast<double>(t - m_from) / m_width);
    column = std::clamp(column, 0, m_count - 1);
    while (column > 0 && t < Boundary(column))
        --column;
    while (column + 1 < m_count && t >= Boundary(column + 1))
        ++column;
    return column;
}

bool ColumnGrid::BreakBetween(TrendMicros after, TrendMicros upTo) const
{
    if (m_breaks == nullptr)
        return false;
    // A reading at a break's time came before the line closed.
    const auto next = std::lower_bound(m_breaks->begin(), m_breaks->end(), after);
    // Between readings at 100 and 105 a break at 100 parts them, one at 105 does not.
    return next != m_breaks->end() && *next < upTo;
}

void ColumnGrid::Add(int column, float low, float high, float first, float last, float bandLow,
                     float bandHigh, TrendMicros firstTime, TrendMicros lastTime)
{
    TrendColumn& c = m_out[static_cast<std::size_t>(column)];
    // Only the run that fills a column sets its first value and join flag; later ones widen the
    // extremes and move last.
    if (!c.filled) {
        c = {low, high, first, last, bandLow, bandHigh, true,
             m_previousTime != std::numeric_limits<TrendMicros>::min() &&
                 firstTime - m_previousTime <= m_joinGap && !BreakBetween(m_previousTime, firstTime)};
    } else {
        c.low = std::min(c.low, low);
        c.high = std::max(c.high, high);
        c.last = last;
        c.bandLow = std::min(c.bandLow, bandLow);
        c.bandHigh = std::max(c.bandHigh, bandHigh);
    }
    m_previousTime = lastTime;
}
