// The trends plot's scales, without pixels drawn: where the plot sits in
// its area, each channel's lane and value range, the fit of the value axes
// to what is in view, the ticks of the value and time axes, and the mapping
// between time or value and pixels. Both windows (Qt, Win32) draw from it.
#pragma once

#include <array>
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
// on the left (a strip's name and unit, then its ticks), times below,
// marker labels and the pause badge above, channel numbers and limit names
// on the right.
PixelRect TrendsPlotArea(const PixelRect& area);
// Whether two rectangles share a pixel.
bool Overlap(const PixelRect& a, const PixelRect& b);

// Time at a horizontal position in the plot, and back.
double TimeAtX(const PixelRect& plot, const TrendsViewState& view, double x);
double XOfTime(const PixelRect& plot, const TrendsViewState& view, double seconds);
// The row of a value in its lane: the lane's low value on its bottom row,
// its high value on its top row.
double YOfValue(const TrendLane& lane, double value);

// One lane per channel shown, in channel order: strips of equal height
// with a pixel of space above and below each, or all on the whole plot.
std::vector<TrendLane> TrendLanes(const PixelRect& plot, const TrendsViewState& view);

// The values a lane's axis may reach: what the raw readings 0 to 65535 give
// (in counts, or in a channel's units).
struct ValueBounds {
    double low = 0;
    double high = 65535;
    // The narrowest range a fit takes: two counts, in the axis's values.
    double narrowest = 2;
};
inline constexpr ValueBounds kRawBounds{};

// Autoscale: each lane's axis (and the one plot's) fitted to the lowest and
// highest of the columns (their bands when the bands are shown), with a
// margin, and no further than its bounds (a band around a reading near 0
// does not take the axis below 0); a flat trace sits in the middle of a
// range of two counts. Channels with nothing in view keep their axes. The one
// plot's axis is in counts, within kRawBounds.
void FitValuesToColumns(const std::vector<TrendChannelColumns>& columns, TrendsViewState& view);
void FitValuesToColumns(const std::vector<TrendChannelColumns>& columns, TrendsViewState& view,
                        const std::array<ValueBounds, 16>& laneBounds);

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
// A strip's value scale: round steps (1, 2 or 5 times a power of ten), no
// two labels closer than a text's height and a gap, and every label (a text
// `textHeight` rows high, centred on its tick) inside the strip, so the
// labels of neighbouring strips never meet. Few rows, few ticks or none.
std::vector<ValueTick> LaneValueTicks(const TrendLane& lane, int textHeight);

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
