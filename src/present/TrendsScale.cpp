#include "present/TrendsScale.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

#include "present/NumberText.h"

namespace {

// Margins around the plot: a strip's name and its values on the left, times
// below, marker labels and the pause badge above, channel numbers and the
// limits' names on the right.
constexpr int kLeftMargin = 100;
constexpr int kTopMargin = 22;
constexpr int kRightMargin = 30;
constexpr int kBottomMargin = 22;

// Time steps a tick may take, in seconds, from a millisecond to six hours.
constexpr double kTimeSteps[] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30,
                                 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600};
// The least room between two time ticks, for their texts.
constexpr double kTimeTickPixels = 110;
// Rows per value tick on the one plot's axis.
constexpr int kValueTickRows = 45;

}  // namespace

PixelRect TrendsPlotArea(const PixelRect& area)
{
    return area.Adjusted(kLeftMargin, kTopMargin, -kRightMargin, -kBottomMargin);
}

bool Overlap(const PixelRect& a, const PixelRect& b)
{
    return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && a.left <= b.Right() &&
           b.left <= a.Right() && a.top <= b.Bottom() && b.top <= a.Bottom();
}

double TimeAtX(const PixelRect& plot, const TrendsViewState& view, double x)
{
    // The reverse of XOfTime: with the plot at 58, 1000 pixels wide, and a view of 100..200, x =
    // 308 is 125 s.
    return view.from + (x - plot.left) / std::max(plot.width, 1) * view.Span();
}

double XOfTime(const PixelRect& plot, const TrendsViewState& view, double seconds)
{
    // Divides by the span, so the view must not be empty. A time outside the view gives an x
    // outside the plot.
    return plot.left + (seconds - view.from) / view.Span() * plot.width;
}

double YOfValue(const TrendLane& lane, double value)
{
    // The floor keeps an axis with equal ends from dividing by zero. Values beyond the axis are
    // not held back: they land outside the lane.
    const double range = std::max(lane.high - lane.low, 1e-9);
    return lane.rect.Bottom() - (value - lane.low) / range * (lane.rect.height - 1);
}

std::vector<TrendLane> TrendLanes(const PixelRect& plot, const TrendsViewState& view)
{
    std::vector<TrendLane> lanes;
    int shown = 0;
    for (int channel = 0; channel < 16; ++channel)
        shown += view.Shows(channel) ? 1 : 0;
    const double height = static_cast<double>(plot.height) / std::max(shown, 1);
    for (int channel = 0; channel < 16; ++channel) {
        if (!view.Shows(channel))
            continue;
        if (!view.stacked) {
            lanes.push_back({channel, plot, view.valueLow, view.valueHigh});
            continue;
        }
        // A pixel of space above and below each strip.
        const int index = static_cast<int>(lanes.size());
        // Both edges are rounded from the exact height, so rounding does not add up and neighbours
        // share an edge. Three strips in 100 rows have their edges at 0, 33, 67 and 100.
        const int top = plot.top + static_cast<int>(std::lround(index * height));
        const int bottom = plot.top + static_cast<int>(std::lround((index + 1) * height));
        // With many strips in a low plot the height would reach zero or less; one row is the
        // least.
        const PixelRect strip{plot.left, top + 1, plot.width, std::max(bottom - top - 2, 1)};
        lanes.push_back({channel, strip, view.laneLow[static_cast<std::size_t>(channel)],
                         view.laneHigh[static_cast<std::size_t>(channel)]});
    }
    return lanes;
}

void FitValuesToColumns(const std::vector<TrendChannelColumns>& columns, TrendsViewState& view)
{
    std::array<ValueBounds, 16> raw;
    raw.fill(kRawBounds);
    FitValuesToColumns(columns, view, raw);
}

void FitValuesToColumns(const std::vector<TrendChannelColumns>& columns, TrendsViewState& view,
                        const std::array<ValueBounds, 16>& laneBounds)
{
    // Lowest and highest in view, with a margin; a flat trace sits in the
    // middle of a range of two.
    const auto fit = [&view](const TrendChannelColumns& channel, float& low, float& high, bool& any) {
        for (const TrendColumn& column : channel.columns) {
            if (!column.filled)
                continue;
            const float columnLow = view.band ? column.bandLow : column.low;
            const float columnHigh = view.band ? column.bandHigh : column.high;
            low = any ? std::min(low, columnLow) : columnLow;
            high = any ? std::max(high, columnHigh) : columnHigh;
            any = true;
        }
    };
    const auto widen = [](float low, float high, const ValueBounds& bounds, double& outLow, double& outHigh) {
        const double range = std::max(static_cast<double>(high) - low, bounds.narrowest);
        const double middle = (static_cast<double>(high) + low) / 2;
        outLow = middle - range * 0.55;
        outHigh = middle + range * 0.55;
        // Within what a reading can be; a range left empty (all beyond
        // the bounds) keeps the margins.
        const double clampedLow = std::max(outLow, bounds.low);
        const double clampedHigh = std::min(outHigh, bounds.high);
        if (clampedLow < clampedHigh) {
            outLow = clampedLow;
            outHigh = clampedHigh;
        }
    };
    float low = 0;
    float high = 0;
    bool any = false;
    for (const TrendChannelColumns& channel : columns) {
        float laneLow = 0;
        float laneHigh = 0;
        bool laneAny = false;
        fit(channel, laneLow, laneHigh, laneAny);
        if (!laneAny)
            continue;
        const auto i = static_cast<std::size_t>(channel.channel);
        widen(laneLow, laneHigh, laneBounds[i], view.laneLow[i], view.laneHigh[i]);
        low = any ? std::min(low, laneLow) : laneLow;
        high = any ? std::max(high, laneHigh) : laneHigh;
        any = true;
    }
    if (any)
        widen(low, high, kRawBounds, view.valueLow, view.valueHigh);
}

double NiceValueStep(double range, int ticks)
{
    // Range must be above zero for the logarithm. A range of 300 with 8 ticks gives 37.5,
    // magnitude 10, and so a step of 50.
    const double raw = range / std::max(ticks, 1);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * magnitude >= raw)
            return factor * magnitude;
    // Reached when rounding in the logarithm or power leaves even the factor 10 just short.
    return 10 * magnitude;
}

std::vector<ValueTick> PlotValueTicks(const PixelRect& plot, const TrendsViewState& view)
{
    std::vector<ValueTick> ticks;
    const double range = view.valueHigh - view.valueLow;
    // Written this way round, the test also turns away NaN, which range <= 0 would let through.
    if (!(range > 0))
        return ticks;
    const double step = NiceValueStep(range, std::max(plot.height / kValueTickRows, 2));
    const TrendLane whole{0, plot, view.valueLow, view.valueHigh};
    // Starts at the first multiple of the step within the axis: 9..31 with a step of 5 gives 10,
    // 15, 20, 25 and 30.
    for (double value = std::ceil(view.valueLow / step) * step; value <= view.valueHigh; value += step)
        ticks.push_back({value, YOfValue(whole, value), GeneralText(value, 6)});
    return ticks;
}

LaneEdgeTexts LaneEdges(const TrendLane& lane)
{
    return {FixedText(lane.high, 0), FixedText(lane.low, 0)};
}

std::vector<ValueTick> LaneValueTicks(const TrendLane& lane, int textHeight)
{
    const double range = lane.high - lane.low;
    const double half = textHeight / 2.0;
    const double firstRow = lane.rect.top + half;  // the highest a label's centre may sit
    const double lastRow = lane.rect.Bottom() - half;
    if (!(range > 0) || lastRow < firstRow)
        return {};
    const double rowsPerValue = (lane.rect.height - 1) / range;
    const auto ticksOf = [&](double step) {
        std::vector<ValueTick> ticks;
        for (double value = std::ceil(lane.low / step) * step; value <= lane.high + step * 1e-9; value += step) {
            // Steps add up: a value a hair from a whole step is that step.
            const double whole = std::round(value / step) * step;
            const double y = YOfValue(lane, whole);
            if (y >= firstRow - 1e-9 && y <= lastRow + 1e-9)
                ticks.push_back({whole, y, GeneralText(whole == 0 ? 0.0 : whole, 6)});
        }
        return ticks;
    };
    // The finest round step whose labels keep a gap of a few rows; where
    // that leaves fewer than two in the strip, a coarser or finer one that
    // puts two there with labels that still do not touch.
    const int pitch = textHeight + 4;
    double step = NiceValueStep(pitch / rowsPerValue, 1);
    std::vector<ValueTick> ticks = ticksOf(step);
    if (ticks.size() >= 2)
        return ticks;
    // The round step below a round step: 5 to 2, 2 to 1, 1 to 0.5.
    const auto finerThan = [](double nice) {
        const double mantissa = nice / std::pow(10.0, std::floor(std::log10(nice) + 1e-9));
        return mantissa > 4 ? nice * 0.4 : nice * 0.5;
    };
    for (double finer = finerThan(step); finer * rowsPerValue >= textHeight; finer = finerThan(finer)) {
        std::vector<ValueTick> more = ticksOf(finer);
        if (more.size() >= 2)
            return more;
    }
    // Room for one label only: the roundest value the strip holds, nearest
    // its middle.
    for (double coarse = NiceValueStep(range, 1); ticks.size() < 1 && coarse * rowsPerValue >= 1;
         coarse = finerThan(coarse))
        ticks = ticksOf(coarse);
    if (ticks.size() > 1) {
        const double middle = (firstRow + lastRow) / 2;
        const auto nearest = std::min_element(ticks.begin(), ticks.end(), [middle](const ValueTick& a, const ValueTick& b) {
            return std::abs(a.y - middle) < std::abs(b.y - middle);
        });
        ticks = {*nearest};
    }
    return ticks;
}

double TimeTickStep(double span, int plotWidth)
{
    // 600 s across 1200 pixels give 2 pixels a second; 30 s would leave 60 pixels, so the step is
    // 60 s with 120. When no step is wide enough, the longest is taken.
    const double pixelsPerSecond = plotWidth / span;
    for (const double candidate : kTimeSteps)
        if (candidate * pixelsPerSecond >= kTimeTickPixels)
            return candidate;
    return kTimeSteps[std::size(kTimeSteps) - 1];
}

std::vector<TimeTick> TimeTicks(const PixelRect& plot, const TrendsViewState& view, double utcSecondsAtZero,
                                int localOffsetSeconds)
{
    std::vector<TimeTick> ticks;
    const double step = TimeTickStep(view.Span(), plot.width);
    const ClockText clock = step >= 60 && std::fmod(step, 60) == 0 ? ClockText::Minutes
                            : step < 1                              ? ClockText::Millis
                                                                    : ClockText::Seconds;
    // Ticks fall on whole steps of the local wall clock.
    const double localAtZero = utcSecondsAtZero + localOffsetSeconds;
    // Counting in local time puts six-hour ticks at local midnight, 6, 12 and 18 o'clock whatever
    // the offset; each is then turned back into the model's time. A tick exactly at the view's end
    // is left out.
    for (double local = std::ceil((localAtZero + view.from) / step) * step; local - localAtZero < view.to;
         local += step) {
        const double seconds = local - localAtZero;
        ticks.push_back({seconds, XOfTime(plot, view, seconds), clock, std::string()});
    }
    return ticks;
}
