/*
 * Holds the view of a trends plot and turns it, with the model's readings, into marks and texts a
 * window can draw. A repaint starts with Decimate, which fills m_columns and, with autoscale on,
 * moves the value axes in m_view; lanes made before that call carry the old axes. EndLabels and
 * ChannelNearest then read those kept columns, so they answer for the plot last decimated. The
 * operator's commands change the view and leave the model alone. Panning, dragging and setting a
 * range end following, because FollowNewest would otherwise pull the view back to the newest
 * reading.
 */
#include "present/TrendsPresenter.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "present/NumberText.h"

const std::vector<TrendChannelColumns>& TrendsPresenter::Decimate(const PixelRect& plot)
{
    // The columns are written into m_columns in place, so the returned reference shows new content
    // after the next call.
    m_model.Decimate(m_view.channels, m_view.from, m_view.to, plot.width, m_view.band, m_columns);
    if (m_view.autoscale)
        FitValuesToColumns(m_columns, m_view);
    return m_columns;
}

std::vector<TimeTick> TrendsPresenter::TimeTicks(const PixelRect& plot) const
{
    const double utcSecondsAtZero = static_cast<double>(m_model.UtcMicrosAt(0)) / 1e6;
    // The local clock's lead as it stands at the view's end.
    const int offset = LocalOffsetSeconds(static_cast<std::int64_t>((utcSecondsAtZero + m_view.to) * 1000));
    // The leading :: reaches the free function; without it the name would find this member. It
    // leaves the texts empty, and the loop below fills them in.
    std::vector<TimeTick> ticks = ::TimeTicks(plot, m_view, utcSecondsAtZero, offset);
    for (TimeTick& tick : ticks)
        tick.text = LocalTimeText(tick.seconds, tick.clock);
    return ticks;
}

std::vector<TrendMarkerMark> TrendsPresenter::Markers(const PixelRect& plot) const
{
    std::vector<TrendMarkerMark> marks;
    for (const TrendMarker& marker : m_model.Markers(m_view.from, m_view.to)) {
        const bool reset = marker.kind == TrendMarkerKind::Reset;
        marks.push_back({XOfTime(plot, m_view, marker.seconds), reset, reset ? "reset" : "paused"});
    }
    return marks;
}

std::vector<TrendEndLabel> TrendsPresenter::EndLabels(const std::vector<TrendLane>& lanes) const
{
    std::vector<TrendEndLabel> labels;
    for (const TrendChannelColumns& channel : m_columns) {
        const auto lane = std::find_if(lanes.begin(), lanes.end(),
                                       [&channel](const TrendLane& l) { return l.channel == channel.channel; });
        // The fallback takes the first lane, so lanes must not be empty once m_columns holds a
        // channel.
        const TrendLane& at = lane != lanes.end() ? *lane : lanes.front();
        // Walks from the right to the last filled column. Testing before the decrement lets the
        // unsigned index stop at 0 without wrapping, and an empty channel gets no label.
        for (std::size_t k = channel.columns.size(); k-- > 0;) {
            const TrendColumn& c = channel.columns[k];
            if (!c.filled)
                continue;
            // With fixed axes a value can lie outside its lane; the clamp keeps the label at the
            // lane's edge.
            labels.push_back({channel.channel, std::clamp(YOfValue(at, c.last), double(at.rect.top),
                                                          double(at.rect.Bottom()))});
            break;
        }
    }
    return labels;
}

TrendCursorMark TrendsPresenter::Cursor(const PixelRect& plot, const std::vector<TrendLane>& lanes) const
{
    TrendCursorMark mark;
    // The range is half open: a cursor exactly at the view's end counts as out of view.
    if (!m_view.cursorShown || m_view.cursorTime < m_view.from || m_view.cursorTime >= m_view.to)
        return mark;
    mark.shown = true;
    mark.x = XOfTime(plot, m_view, m_view.cursorTime);
    if (m_view.cursorChannel < 0)
        return mark;
    const double secondsPerPixel = m_view.Span() / plot.width;
    // The reach is the same four pixels ReadoutText uses, so ring and text settle on the same
    // reading. With 600 s across 1200 pixels, a pixel is 0.5 s and the reach 2 s.
    const auto reading = m_model.ReadingNear(m_view.cursorChannel, m_view.cursorTime, 4 * secondsPerPixel);
    if (!reading)
        return mark;
    const auto lane = std::find_if(lanes.begin(), lanes.end(),
                                   [this](const TrendLane& l) { return l.channel == m_view.cursorChannel; });
    if (lane == lanes.end())
        return mark;
    // The ring sits at the reading's own time, so it may stand a little beside the cursor's line.
    mark.ring = true;
    mark.ringX = XOfTime(plot, m_view, reading->seconds);
    mark.ringY = YOfValue(*lane, reading->value);
    mark.channel = m_view.cursorChannel;
    return mark;
}

std::string TrendsPresenter::PausedText() const
{
    return m_model.IsPaused() ? "PAUSED: readings keep arriving" : "";
}

std::string TrendsPresenter::LaneName(int channel)
{
    return "A/D-" + std::to_string(channel);
}

std::string TrendsPresenter::LocalTimeText(double seconds, ClockText precision) const
{
    return LocalClockText(m_model.UtcMicrosAt(seconds) / 1000, precision);
}

std::string TrendsPresenter::ReadoutText(const PixelRect& plot) const
{
    if (!m_view.cursorShown)
        return std::string();
    const double secondsPerPixel = m_view.Span() / std::max(plot.width, 1);
    const std::string time = LocalTimeText(m_view.cursorTime, ClockText::Millis);
    const std::string channel = std::to_string(m_view.cursorChannel);
    if (m_view.cursorChannel < 0)
        return time + "  (no channel near)";
    const auto reading = m_model.ReadingNear(m_view.cursorChannel, m_view.cursorTime, CURSOR_REACH * secondsPerPixel);
    if (!reading)
        return time + "  channel " + channel + ": no reading here";
    // NaN stands for a deviation that does not exist yet and must not reach the number formatting.
    const std::string deviation =
        std::isnan(reading->deviation) ? "none yet" : GeneralText(static_cast<double>(reading->deviation), 4);
    // A bucket sums up one second of readings, so it shows a mean with its lowest and highest, and
    // its time goes without milliseconds.
    if (reading->bucket)
        return LocalTimeText(reading->seconds, ClockText::Seconds) + "  channel " + channel + "  mean "
               + FixedText(reading->value, 1) + " (" + GeneralText(reading->low, 6) + ".."
               + GeneralText(reading->high, 6) + " in this second)  deviation " + deviation;
    return LocalTimeText(reading->seconds, ClockText::Millis) + "  channel " + channel + "  reading "
           + GeneralText(reading->value, 6) + "  deviation " + deviation;
}

std::string TrendsPresenter::SpanText(double seconds)
{
    // The units change where the number would get unwieldy: 0.35 gives "350 ms", 9.5 "9.5 s", 90
    // "90 s", 600 "10 min" and 86400 "24.0 h".
    if (seconds < 1)
        return FixedText(seconds * 1000, 0) + " ms";
    if (seconds < 120)
        return FixedText(seconds, seconds < 10 ? 1 : 0) + " s";
    if (seconds < 7200)
        return FixedText(seconds / 60, 0) + " min";
    return FixedText(seconds / 3600, 1) + " h";
}

std::string TrendsPresenter::StatusText() const
{
    std::string status = SpanText(m_view.Span()) + " in view";
    if (m_model.IsPaused())
        status += ", paused";
    else if (m_view.follow)
        status += ", following";
    return status;
}

bool TrendsPresenter::FollowNewest()
{
    if (!m_view.follow)
        return false;
    const TrendSpan span = m_model.Span();
    if (!span.any)
        return false;
    const double width = m_view.Span();
    // A view 600 s wide ends 12 s past the horizon. The width stays as it was; only the position
    // moves.
    const double to = span.horizon + width * FOLLOW_HEADROOM;
    if (to == m_view.to)
        return false;
    m_view.to = to;
    m_view.from = to - width;
    return true;
}

bool TrendsPresenter::SetFollow(bool follow)
{
    if (follow == m_view.follow)
        return false;
    // Only the switch changes here; the view moves at the next FollowNewest.
    m_view.follow = follow;
    return true;
}

bool TrendsPresenter::SetChannelShown(int channel, bool shown)
{
    if (channel < 0 || channel >= CHANNEL_COUNT)
        return false;
    if (shown)
        m_view.channels |= 1u << channel;
    else
        m_view.channels &= ~(1u << channel);
    // A hidden channel must not stay the one read out, so the cursor lets go of it and keeps its
    // time.
    if (!shown && m_view.cursorChannel == channel)
        m_view.cursorChannel = -1;
    return true;
}

// Limits the new span first, then places the view so that the anchor keeps its share of the width.
// View 0..100, factor 0.5, anchor 80: the span becomes 50 and the view 40..90, with 80 still four
// fifths across. The current span is a divisor and must not be zero.
void TrendsPresenter::ZoomBy(double factor, double anchor)
{
    const double span = m_view.Span();
    const double wanted = std::clamp(span * factor, MIN_SPAN, MAX_SPAN);
    // While following, the newest reading stays at the right edge.
    if (m_view.follow)
        anchor = m_view.to;
    m_view.from = anchor - (anchor - m_view.from) * wanted / span;
    m_view.to = m_view.from + wanted;
}

void TrendsPresenter::ZoomStep(double factor)
{
    ZoomBy(factor, m_view.cursorShown ? m_view.cursorTime : (m_view.from + m_view.to) / 2);
}

void TrendsPresenter::PanBy(double seconds)
{
    m_view.follow = false;
    m_view.from += seconds;
    m_view.to += seconds;
}

void TrendsPresenter::SetRange(double from, double to)
{
    m_view.follow = false;
    m_view.from = from;
    // An end before or too close to the start is pushed out: 10..10 becomes 10..10.05. MAX_SPAN is
    // not applied here, so a wider range stands until the next zoom.
    m_view.to = std::max(to, from + MIN_SPAN);
}

bool TrendsPresenter::ShowWholeHistory()
{
    const TrendSpan span = m_model.Span();
    if (!span.any)
        return false;
    // Dividing by the part left beside the headroom makes the history fill exactly the rest. 98 s
    // of history give a width of 100 s: the view ends 2 s past the horizon and starts at the
    // oldest reading. A history longer than MAX_SPAN shows its newest part.
    const double width = std::clamp(span.horizon - span.oldest, MIN_SPAN, MAX_SPAN) / (1 - FOLLOW_HEADROOM);
    m_view.to = span.horizon + width * FOLLOW_HEADROOM;
    m_view.from = m_view.to - width;
    m_view.follow = true;
    return true;
}

// dx counts from the start of the drag, not from the last move, so repeated calls do not add up.
// With 100 s across 1000 pixels, dx = 50 puts the start 5 s before startFrom.
void TrendsPresenter::DragBy(double startFrom, double dx, int plotWidth)
{
    const double span = m_view.Span();
    const double seconds = -dx / std::max(plotWidth, 1) * span;
    // A press that has not moved yet leaves following on.
    if (seconds != 0)
        m_view.follow = false;
    m_view.from = startFrom + seconds;
    m_view.to = m_view.from + span;
}

void TrendsPresenter::SetCursor(bool shown, double seconds, int channel)
{
    m_view.cursorShown = shown;
    m_view.cursorTime = seconds;
    // A channel out of range or not shown becomes -1, which the readout reports as no channel
    // near.
    m_view.cursorChannel = channel >= 0 && channel < CHANNEL_COUNT && m_view.Shows(channel) ? channel : -1;
}

void TrendsPresenter::MoveCursorBy(int pixels, int plotWidth)
{
    const double secondsPerPixel = m_view.Span() / std::max(plotWidth, 1);
    // The first key press only brings the cursor up in the middle; pixels counts from the next
    // one. The upper limit stays a pixel's time short of the end, where Cursor would no longer
    // show it.
    if (!m_view.cursorShown)
        m_view.cursorTime = (m_view.from + m_view.to) / 2;
    else
        m_view.cursorTime = std::clamp(m_view.cursorTime + pixels * secondsPerPixel, m_view.from,
                                       m_view.to - secondsPerPixel);
    m_view.cursorShown = true;
    m_cursorByKeys = true;
    if (m_view.cursorChannel < 0)
        StepCursorChannel(1);
}

void TrendsPresenter::StepCursorChannel(int step)
{
    if (!m_view.cursorShown) {
        m_view.cursorShown = true;
        m_view.cursorTime = (m_view.from + m_view.to) / 2;
        m_cursorByKeys = true;
    }
    int channel = m_view.cursorChannel;
    // Goes round the channels past hidden ones: with 2 and 5 shown, a step of 1 from 5 comes back
    // to 2. Adding CHANNEL_COUNT keeps the remainder from going negative below channel 0. From -1
    // the search starts at the first or last channel, by direction. When no channel is shown the
    // tries run out and the cursor's channel stays.
    for (int tries = 0; tries < CHANNEL_COUNT; ++tries) {
        channel = channel < 0 ? (step > 0 ? 0 : CHANNEL_COUNT - 1) : (channel + step + CHANNEL_COUNT) % CHANNEL_COUNT;
        if (m_view.Shows(channel)) {
            m_view.cursorChannel = channel;
            break;
        }
    }
}

void TrendsPresenter::PointAt(const PixelRect& plot, double x, double y)
{
    // The pointer takes the cursor over from the keys, so PointerLeft may hide it again.
    m_cursorByKeys = false;
    m_view.cursorShown = true;
    m_view.cursorTime = TimeAtX(plot, m_view, x);
    const int nearest = ChannelNearest(plot, x, y);
    if (nearest >= 0)
        m_view.cursorChannel = nearest;
}

bool TrendsPresenter::PointerLeft()
{
    if (m_cursorByKeys || !m_view.cursorShown)
        return false;
    m_view.cursorShown = false;
    return true;
}

int TrendsPresenter::ChannelNearest(const PixelRect& plot, double x, double y) const
{
    const std::vector<TrendLane> lanes = TrendLanes(plot, m_view);
    // Stacked, the strip under the pointer.
    if (m_view.stacked) {
        // The extra pixel on both sides covers the space TrendLanes leaves above and below a
        // strip.
        for (const TrendLane& lane : lanes)
            if (y >= lane.rect.top - 1 && y <= lane.rect.Bottom() + 1)
                return lane.channel;
        return -1;
    }
    // In one plot, the trace passing nearest to the pointer.
    const int column = static_cast<int>(x) - plot.left;
    int best = -1;
    double bestDistance = 1e300;
    for (const TrendChannelColumns& channel : m_columns) {
        const auto lane = std::find_if(lanes.begin(), lanes.end(),
                                       [&channel](const TrendLane& l) { return l.channel == channel.channel; });
        if (lane == lanes.end())
            continue;
        const int count = static_cast<int>(channel.columns.size());
        // Looks three columns to either side, so a trace with a small gap under the pointer can
        // still be found.
        for (int k = std::max(column - 3, 0); k <= std::min(column + 3, count - 1); ++k) {
            const TrendColumn& c = channel.columns[static_cast<std::size_t>(k)];
            if (!c.filled)
                continue;
            const double top = YOfValue(*lane, c.high);
            const double bottom = YOfValue(*lane, c.low);
            // Zero while y lies between the column's low and high, else the pixels to the nearer
            // end, plus half a pixel per column of sideways distance. A trace hit two columns away
            // thus costs 1, as much as one missed by a pixel right under the pointer. On a tie the
            // one found first stays.
            const double distance = (y < top ? top - y : y > bottom ? y - bottom : 0) + std::abs(k - column) * 0.5;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = channel.channel;
            }
        }
    }
    return best;
}

int TrendsPresenter::RepaintPaceMs(int plotWidth, double paintMs) const
{
    const double secondsPerPixel = m_view.Span() / std::max(plotWidth, 1);
    // 600 s across 1200 pixels move a pixel in 500 ms, but a paint of 20 ms asks for 800 ms, and
    // the larger wins. The limits come last: a paint of 30 ms asks for 1200 ms and gets 1000.
    const double wanted = std::max(secondsPerPixel * 1000, paintMs * PAINT_SHARE);
    return static_cast<int>(std::clamp(static_cast<std::int64_t>(wanted), std::int64_t{REFRESH_MS},
                                       std::int64_t{PACE_MAX_MS}));
}
