// What the trends model hands out: times as seconds since the model's
// origin (the first read it saw, on the steady clock), pixel columns of one
// channel, single readings, markers and the rows of an export.
#pragma once

#include <cstdint>
#include <vector>

// Microseconds since the model's origin on the steady clock: the model's
// own time line, free of wall-clock jumps.
using TrendMicros = std::int64_t;

inline constexpr TrendMicros MICROS_PER_SECOND = 1'000'000;

inline TrendMicros MicrosOfSeconds(double seconds)
{
    return static_cast<TrendMicros>(seconds * 1e6 + (seconds < 0 ? -0.5 : 0.5));
}

inline double SecondsOfMicros(TrendMicros micros)
{
    return static_cast<double>(micros) / 1e6;
}

// What one pixel column of one channel holds: the lowest and highest
// reading that fell into it, the earliest and latest (to join neighbouring
// columns with a line), and the widest reading -/+ deviation.
struct TrendColumn {
    float low = 0;
    float high = 0;
    float first = 0;
    float last = 0;
    float bandLow = 0;
    float bandHigh = 0;
    bool filled = false;
    // The reading before this column's first is near enough in time to be
    // joined to it by a line; a longer silence leaves a gap.
    bool joinsPrevious = false;
};

// The columns of one channel over [from, from + width * columns.size()).
struct TrendChannelColumns {
    int channel = 0;
    std::vector<TrendColumn> columns;
};

// One reading (or, older than the full-resolution hour, one time bucket:
// then value is the bucket's mean and low/high its extremes).
struct TrendReading {
    double seconds = 0;           // since the origin; a bucket's start
    std::int64_t utcMicros = 0;   // the same instant on the wall clock
    float value = 0;
    float low = 0;
    float high = 0;
    float deviation = 0;          // the console's running deviation; NaN after a first reading
    bool bucket = false;
};

// A reset of the statistics, a pause of the view, the operator's
// Disconnect, a line lost (its device gone, with reconnect on).
enum class TrendMarkerKind { Reset, Pause, Disconnect, LineLost };

struct TrendMarker {
    TrendMarkerKind kind = TrendMarkerKind::Reset;
    double seconds = 0;
};

// One row of an export, as velmora-cli monitor --csv writes them. A bucket
// (older than the full-resolution hour) has no sequence number and no aux
// byte: hasSeq is false and value is the bucket's rounded mean.
struct TrendRow {
    std::int64_t utcMicros = 0;
    double seconds = 0;
    int channel = 0;
    std::uint16_t value = 0;
    std::uint8_t seq = 0;
    std::uint8_t aux = 0;
    bool hasSeq = true;
};

// The times the model holds, in seconds since the origin. horizon is the
// newest time a view may show: the newest reading, or the moment of the
// pause while paused.
struct TrendSpan {
    bool any = false;
    double oldest = 0;
    double newest = 0;
    double horizon = 0;
};
