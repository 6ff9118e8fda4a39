// The trends plot's scales, without pixels drawn: where the plot sits in
// its area, each channel's lane and value range, the fit of the value axes
// to what is in view, the ticks of the value and time axes, and the mapping
// between time or value and pixels. Both windows (Qt, Win32) draw from it.
#pragma once

#include <string>
#include <vector>

#include "present/LocalTime.h"
#include "present/TrendsViewState.h"
#include "trends/TrendsTypes.h"

// A rectangle of pixels as the windows have them: Right() and Bottom() are
// the last column and row inside.
struct PixelRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    int Right() const { return left + width - 1; }
    int Bottom() const { return top + height - 1; }
    bool Contains(int x, int y) const { return x >= left && x <= Right() && y >= top && y <= Bottom(); }
    // Each edge moved by its amount (right and bottom positive outwards).
    PixelRect Adjusted(int dLeft, int dTop, int dRight, int dBottom) const
    {
        return {left + dLeft, top + dTop, width - dLeft + dRight, height - dTop + dBottom};
    }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Where one channel is drawn: its strip (the whole plot when not stacked)
// and the value range of that strip's axis.
struct TrendLane {
    int channel = 0;
    PixelRect rect;
    double low = 0;
    double high = 1;
};

// The part of the plot's area inside the axes, where the traces go: values
// on the left, times below, marker labels above, channel numbers on the right.
PixelRect TrendsPlotArea(const PixelRect& area);

// Time at a horizontal position in the plot, and back.
double TimeAtX(const PixelRect& plot, const TrendsViewState& view, double x);
double XOfTime(const PixelRect& plot, const TrendsViewState& view, double seconds);
// The row of a value in its lane: the lane's low value on its bottom row,
// its high value on its top row.
double YOfValue(const TrendLane& lane, double value);

// One lane per channel shown, in channel order: strips of equal height
// with a pixel of space above and below each, or all on the whole plot.
std::vector<TrendLane> TrendLanes(const PixelRect& plot, const TrendsViewState& view);

// Autoscale: each lane's axis (and the one plot's) fitted to the lowest and
// highest of the columns (their bands when the bands are shown), with a
// margin; a flat trace sits in the middle of a range of two. Channels with
// nothing in view keep their axes.
void FitValuesToColumns(const std::vector<TrendChannelColumns>& columns, TrendsViewState& view);

// A step of 1, 2 or 5 times a power of ten that puts about `ticks` ticks on
// `range`.
double NiceValueStep(double range, int ticks);

struct ValueTick {
    double value = 0;
    double y = 0;  // its row
    std::string text;
};

// The one plot's value axis: ticks at whole steps from the low value up to
// the high one, about one every 45 rows.
std::vector<ValueTick> PlotValueTicks(const PixelRect& plot, const TrendsViewState& view);
// A strip's axis: its high value at the top edge, its low value at the
// bottom, in whole numbers.
struct LaneEdgeTexts {
    std::string high;
    std::string low;
};
LaneEdgeTexts LaneEdges(const TrendLane& lane);

// The time axis: a step of 1 ms to 6 h that keeps ticks 110 pixels apart
// at least, and the ticks on whole steps of the local wall clock.
double TimeTickStep(double span, int plotWidth);
struct TimeTick {
    double seconds = 0;  // on the model's time line
    double x = 0;
    // Hours and minutes on whole minutes, milliseconds below a second.
    ClockText clock = ClockText::Seconds;
    std::string text;    // filled in by the presenter, which knows the clock
};
// utcSecondsAtZero: the wall clock at the time line's zero; localOffset:
// the local clock's lead on UTC (at the view's end).
std::vector<TimeTick> TimeTicks(const PixelRect& plot, const TrendsViewState& view, double utcSecondsAtZero,
                                int localOffsetSeconds);
