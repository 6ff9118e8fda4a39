// The pixel columns of one decimation: `count` columns of equal width from
// `from` to `to` on the model's time line, filled in time order with what
// each column's readings (or buckets) span. Column k covers
// [Boundary(k), Boundary(k + 1)), boundaries in whole microseconds, so a
// reading lands in exactly one column whatever the width.
#pragma once

#include <limits>
#include <vector>

#include "trends/TrendsTypes.h"

class ColumnGrid {
public:
    // out is resized to count columns, all empty. Readings closer than
    // joinGap to the one before are joined to it by a line.
    ColumnGrid(TrendMicros from, TrendMicros to, int count, TrendMicros joinGap,
               std::vector<TrendColumn>& out);

    TrendMicros From() const { return m_from; }
    TrendMicros To() const { return m_to; }
    int Count() const { return m_count; }
    // Readings at or after DataEnd() are left out (the horizon of a paused
    // view), though the columns still span to To(). DataEnd() <= To().
    void LimitData(TrendMicros end) { m_dataEnd = end < m_to ? end : m_to; }
    // Times the line was closed (Disconnect, a lost line), in order: no
    // reading is joined across one, however short the silence. The vector
    // must outlive the grid.
    void SetBreaks(const std::vector<TrendMicros>* breaks) { m_breaks = breaks; }
    TrendMicros DataEnd() const { return m_dataEnd; }
    // The start of column k; Boundary(Count()) is To().
    TrendMicros Boundary(int column) const;
    // The column holding time t, for From() <= t < To().
    int ColumnOf(TrendMicros t) const;

    // What a run of readings from firstTime to lastTime adds to one column.
    // Calls come in time order.
    void Add(int column, float low, float high, float first, float last, float bandLow,
             float bandHigh, TrendMicros firstTime, TrendMicros lastTime);

private:
    // Whether a break lies at or after `after` and before `upTo`.
    bool BreakBetween(TrendMicros after, TrendMicros upTo) const;

    TrendMicros m_from;
    TrendMicros m_to;
    TrendMicros m_dataEnd;
    int m_count;
    double m_width;  // microseconds per column
    TrendMicros m_joinGap;
    TrendMicros m_previousTime = std::numeric_limits<TrendMicros>::min();
    const std::vector<TrendMicros>* m_breaks = nullptr;
    std::vector<TrendColumn>& m_out;
};
