/*
 * Holds the state of a trends plot and turns it, with the model's readings, into things to draw. A
 * repaint starts with Decimate, which fills m_columns, converts them to units where asked and fits
 * the axes. EndLabels and ChannelNearest then read those same columns, so they need a Decimate
 * made under the current view. The commands change only m_view, m_configuration and the flag for a
 * cursor placed by keys, and their effect on the traces shows at the next Decimate. Whatever can
 * switch a channel between counts and units takes UnitsMask before the change and passes it to
 * ResetAxesThatChanged afterwards.
 */
#include "present/TrendsPresenter.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "present/NumberText.h"
#include "present/ReadingFreshness.h"

namespace {

// The values a channel's units reach over the raw readings 0 to 65535,
// sampled (a polynomial may turn between the ends).
ValueBounds UnitsBounds(const ChannelScale& scale)
{
    // The low and high start inverted, so the first sample replaces both.
    ValueBounds bounds{1e300, -1e300, 2};
    for (int step = 0; step <= 256; ++step) {
        // Step 256 lands exactly on 65535 and step 0 on 0, so both ends are sampled along with 255
        // points between them.
        const double value = scale.Apply(65535.0 * step / 256);
        bounds.low = std::min(bounds.low, value);
        bounds.high = std::max(bounds.high, value);
    }
    // Two counts' worth of units, as two counts are in counts.
    bounds.narrowest = std::max((bounds.high - bounds.low) / 65535 * 2, 1e-12);
    // For units running from 0 to 100 the narrowest axis is 100 / 65535 * 2, about 0.00305. The
    // floor of 1e-12 keeps it above zero for a scale that gives the same value everywhere.
    return bounds;
}

}  // namespace

const std::vector<TrendChannelColumns>& TrendsPresenter::Decimate(const PixelRect& plot)
{
    m_model.Decimate(m_view.channels, m_view.from, m_view.to, plot.width, m_view.band, m_columns);
    // Conversion comes before the fit, because the bounds and the axes of a channel in units are
    // themselves in units. The other order would fit the axis to counts and then draw units on it.
    ConvertToUnits();
    if (m_view.autoscale) {
        std::array<ValueBounds, 16> bounds;
        for (int channel = 0; channel < CHANNEL_COUNT; ++channel)
            bounds[static_cast<std::size_t>(channel)] =
                InUnits(channel) ? UnitsBounds(ConfigurationOf(channel)->scale) : kRawBounds;
        FitValuesToColumns(m_columns, m_view, bounds);
    }
    return m_columns;
}

// Converts in place, so it may run only once on freshly decimated columns; a second pass would
// apply the scale to values already in units.
void TrendsPresenter::ConvertToUnits()
{
    for (TrendChannelColumns& channel : m_columns) {
        if (!InUnits(channel.channel))
            continue;
        const ChannelScale& scale = ConfigurationOf(channel.channel)->scale;
        const auto apply = [&scale](float raw) { return static_cast<float>(scale.Apply(raw)); };
        for (TrendColumn& c : channel.columns) {
            if (!c.filled)
                continue;
            // A scale may fall as the reading rises: the lowest value in
            // units is then the highest reading's.
            const float low = apply(c.low), high = apply(c.high), first = apply(c.first), last = apply(c.last);
            const float bandLow = apply(c.bandLow), bandHigh = apply(c.bandHigh);
            // First and last join the comparison because a polynomial may turn between the
            // extremes. With raw * raw - 40 * raw + 400, readings 10 and 30 both give 100 while a
            // last reading of 20 gives 0, which must become the low.
            c.low = std::min({low, high, first, last});
            c.high = std::max({low, high, first, last});
            c.first = first;
            c.last = last;
            // c.low and c.high are already the converted extremes here, so the band is widened
            // where needed to enclose the trace.
            c.bandLow = std::min({bandLow, bandHigh, c.low});
            c.bandHigh = std::max({bandLow, bandHigh, c.high});
        }
    }
}

// The one gate to a channel's settings: null when there is no configuration, the index is out of
// range or the channel is not marked present. The pointer is looked up in m_configuration, so
// don't keep it across SetConfiguration.
const ChannelConfiguration* TrendsPresenter::ConfigurationOf(int channel) const
{
    if (!m_configuration || channel < 0 || channel >= CHANNEL_COUNT)
        return nullptr;
    const ChannelConfiguration& configured = m_configuration->Channel(channel);
    return configured.present ? &configured : nullptr;
}

bool TrendsPresenter::SetConfiguration(const std::optional<AlarmConfiguration>& configuration)
{
    if (configuration == m_configuration)
        return false;
    // Taken before the assignment, since UnitsMask reads m_configuration through HasUnits and
    // would otherwise already give the new answer.
    const std::uint32_t before = UnitsMask();
    m_configuration = configuration;
    ResetAxesThatChanged(before);
    return true;
}

// A unit text alone is enough: a channel with no scale but a named unit still counts as having
// units.
bool TrendsPresenter::HasUnits(int channel) const
{
    const ChannelConfiguration* configured = ConfigurationOf(channel);
    return configured != nullptr && (configured->scale.kind != ChannelScale::Kind::None || !configured->unit.empty());
}

std::uint32_t TrendsPresenter::ConfiguredChannels() const
{
    std::uint32_t channels = 0;
    for (int channel = 0; channel < CHANNEL_COUNT; ++channel)
        if (HasUnits(channel))
            channels |= 1u << channel;
    return channels;
}

// The range test precedes the shift, which needs a valid bit number. A true result also implies
// that ConfigurationOf is not null, and callers dereference it on that ground without a test of
// their own.
bool TrendsPresenter::InUnits(int channel) const
{
    return m_view.stacked && channel >= 0 && channel < CHANNEL_COUNT && ((m_view.unitsChannels >> channel) & 1u) &&
           HasUnits(channel);
}

// Sets bit n when channel n is drawn in units, so channels 0 and 3 give 9.
std::uint32_t TrendsPresenter::UnitsMask() const
{
    std::uint32_t mask = 0;
    for (int channel = 0; channel < CHANNEL_COUNT; ++channel)
        if (InUnits(channel))
            mask |= 1u << channel;
    return mask;
}

// Expects the mask from before the change and compares it with the one in force now. With 0101
// before and 0110 now, the XOR is 0011: channels 0 and 1 get new axes, while channel 2, in units
// both times, keeps the range it had.
void TrendsPresenter::ResetAxesThatChanged(std::uint32_t before)
{
    // A strip whose values changed between counts and units starts again
    // on the whole range (autoscale off would keep an axis in the other).
    const std::uint32_t changed = before ^ UnitsMask();
    for (int channel = 0; channel < CHANNEL_COUNT; ++channel) {
        if (!((changed >> channel) & 1u))
            continue;
        const ValueBounds bounds = InUnits(channel) ? UnitsBounds(ConfigurationOf(channel)->scale) : kRawBounds;
        m_view.laneLow[static_cast<std::size_t>(channel)] = bounds.low;
        m_view.laneHigh[static_cast<std::size_t>(channel)] = bounds.high;
    }
}

void TrendsPresenter::SetUnits(bool units)
{
    const std::uint32_t before = UnitsMask();
    // Records the wish for channels 0 to 15 whether or not they are configured; InUnits filters it
    // on use. A channel configured later therefore comes up in units without another call.
    m_view.unitsChannels = units ? 0xFFFFu : 0;
    ResetAxesThatChanged(before);
}

// The wish is stored even while the channels share one plot, and takes effect once they are
// stacked.
void TrendsPresenter::SetChannelUnits(int channel, bool units)
{
    if (channel < 0 || channel >= CHANNEL_COUNT)
        return;
    const std::uint32_t before = UnitsMask();
    if (units)
        m_view.unitsChannels |= 1u << channel;
    else
        m_view.unitsChannels &= ~(1u << channel);
    ResetAxesThatChanged(before);
}

// Leaves unitsChannels alone, so going to one plot and back to strips restores the same channels
// in units.
void TrendsPresenter::SetStacked(bool stacked)
{
    const std::uint32_t before = UnitsMask();
    m_view.stacked = stacked;
    ResetAxesThatChanged(before);
}

// For raw readings straight from the model; values in m_columns are already converted and must not
// pass through here.
double TrendsPresenter::LaneValue(int channel, double raw) const
{
    return InUnits(channel) ? ConfigurationOf(channel)->scale.Apply(raw) : raw;
}

std::string TrendsPresenter::LaneUnit(int channel) const
{
    return InUnits(channel) ? ConfigurationOf(channel)->unit : std::string("counts");
}

std::vector<TrendLimitLine> TrendsPresenter::LimitLines(const std::vector<TrendLane>& lanes) const
{
    std::vector<TrendLimitLine> lines;
    for (const TrendLane& lane : lanes) {
        const ChannelConfiguration* configured = ConfigurationOf(lane.channel);
        if (configured == nullptr || !configured->HasLimits())
            continue;
        for (int k = 0; k < LIMIT_KINDS; ++k) {
            const auto kind = static_cast<LimitKind>(k);
            const std::optional<double>& limit = configured->limits[kind];
            if (!limit)
                continue;
            // In counts, the reading that gives the limit; a scale that
            // turns back places none.
            const std::optional<double> value =
                InUnits(lane.channel) ? std::optional<double>(*limit) : configured->scale.RawFor(*limit);
            // With units of raw * 0.01, a limit of 50 is placed at 50 on an axis in units and at
            // 5000 on one in counts. Only the counts case can come out empty.
            if (!value)
                continue;
            const double y = YOfValue(lane, *value);
            // Half a pixel of tolerance keeps a limit lying right on the end of the axis from
            // vanishing through rounding.
            if (y < lane.rect.top - 0.5 || y > lane.rect.Bottom() + 0.5)
                continue;
            lines.push_back({lane.channel, kind, y, LimitName(kind)});
        }
    }
    return lines;
}

std::vector<TimeTick> TrendsPresenter::TimeTicks(const PixelRect& plot) const
{
    // UTC at second 0 of the model's time line; adding a view time to it gives that moment in UTC
    // seconds.
    const double utcSecondsAtZero = static_cast<double>(m_model.UtcMicrosAt(0)) / 1e6;
    // The local clock's lead as it stands at the view's end.
    const int offset = LocalOffsetSeconds(static_cast<std::int64_t>((utcSecondsAtZero + m_view.to) * 1000));
    // The leading :: is needed, because this method's own name hides the free function that places
    // the ticks.
    std::vector<TimeTick> ticks = ::TimeTicks(plot, m_view, utcSecondsAtZero, offset);
    for (TimeTick& tick : ticks)
        tick.text = LocalTimeText(tick.seconds, tick.clock);
    return ticks;
}

std::vector<TrendMarkerMark> TrendsPresenter::Markers(const PixelRect& plot) const
{
    std::vector<TrendMarkerMark> marks;
    // Only Reset sets the reset flag. Any kind other than reset, pause and disconnect falls
    // through to "line lost".
    for (const TrendMarker& marker : m_model.Markers(m_view.from, m_view.to)) {
        const bool reset = marker.kind == TrendMarkerKind::Reset;
        const char* label = reset                                        ? "reset"
                            : marker.kind == TrendMarkerKind::Pause      ? "paused"
                            : marker.kind == TrendMarkerKind::Disconnect ? "disconnected"
                                                                         : "line lost";
        marks.push_back({XOfTime(plot, m_view, marker.seconds), reset, label, marker.kind});
    }
    return marks;
}

std::vector<TrendEndLabel> TrendsPresenter::EndLabels(const std::vector<TrendLane>& lanes) const
{
    std::vector<TrendEndLabel> labels;
    for (const TrendChannelColumns& channel : m_columns) {
        const auto lane = std::find_if(lanes.begin(), lanes.end(),
                                       [&channel](const TrendLane& l) { return l.channel == channel.channel; });
        const TrendLane& at = lane != lanes.end() ? *lane : lanes.front();
        // Walks back from the right edge to the last column that holds readings, so a trace that
        // stops early is labelled where it stops. A channel with no filled column gets no label.
        for (std::size_t k = channel.columns.size(); k-- > 0;) {
            const TrendColumn& c = channel.columns[k];
            if (!c.filled)
                continue;
            // The clamp keeps a label for a trace that runs off its axis, at the edge it left by.
            labels.push_back({channel.channel, std::clamp(YOfValue(at, c.last), double(at.rect.top),
                                                          double(at.rect.Bottom()))});
            break;
        }
    }
    return labels;
}

// Starts from the plain overload's positions and treats each y as the middle of its text, hence
// the half heights at the edges.
std::vector<TrendEndLabel> TrendsPresenter::EndLabels(const std::vector<TrendLane>& lanes, int textHeight) const
{
    std::vector<TrendEndLabel> labels = EndLabels(lanes);
    if (lanes.empty() || textHeight <= 0)
        return labels;
    const double half = textHeight / 2.0;
    if (m_view.stacked) {
        // One label a strip: it fits inside its strip or is left out.
        std::vector<TrendEndLabel> kept;
        for (TrendEndLabel label : labels) {
            const auto lane = std::find_if(lanes.begin(), lanes.end(),
                                           [&label](const TrendLane& l) { return l.channel == label.channel; });
            // The height test also protects the clamp below, whose lower bound would exceed its
            // upper one in a strip shorter than the text.
            if (lane == lanes.end() || lane->rect.height < textHeight)
                continue;
            label.y = std::clamp(label.y, lane->rect.top + half, lane->rect.Bottom() + 1 - half);
            kept.push_back(label);
        }
        return kept;
    }
    // In one plot: top to bottom, each at least a text's height below the
    // one above; what runs off the bottom is pushed back up.
    std::stable_sort(labels.begin(), labels.end(),
                     [](const TrendEndLabel& a, const TrendEndLabel& b) { return a.y < b.y; });
    const PixelRect& plot = lanes.front().rect;
    const double top = plot.top + half;
    const double bottom = plot.Bottom() + 1 - half;
    // Cuts the list to what can fit before spacing it: 100 rows with text 30 high hold three
    // labels, so a fourth, the lowest, is dropped. Without the cut the upward pass could push
    // labels past the top.
    if (static_cast<double>(labels.size()) * textHeight > plot.height)
        labels.resize(static_cast<std::size_t>(plot.height / textHeight));
    // Downward pass: with text 10 high, labels at 50 and 52 become 50 and 60.
    for (std::size_t i = 0; i < labels.size(); ++i)
        labels[i].y = std::max(labels[i].y, i == 0 ? top : labels[i - 1].y + textHeight);
    // Upward pass, from the last label: if the lowest allowed middle is 55, those two become 45
    // and 55. Labels that already have room do not move.
    for (std::size_t i = labels.size(); i-- > 0;)
        labels[i].y = std::min(labels[i].y, i + 1 == labels.size() ? bottom : labels[i + 1].y - textHeight);
    return labels;
}

// Builds the mark in stages and returns what it has at the first one that fails: no line when the
// cursor is hidden or out of view, a line without a ring when there is no channel, reading or
// lane.
TrendCursorMark TrendsPresenter::Cursor(const PixelRect& plot, const std::vector<TrendLane>& lanes) const
{
    TrendCursorMark mark;
    // The range includes its start and excludes its end, which is why MoveCursorBy stops one pixel
    // short of the end.
    if (!m_view.cursorShown || m_view.cursorTime < m_view.from || m_view.cursorTime >= m_view.to)
        return mark;
    mark.shown = true;
    mark.x = XOfTime(plot, m_view, m_view.cursorTime);
    if (m_view.cursorChannel < 0)
        return mark;
    const double secondsPerPixel = m_view.Span() / plot.width;
    const auto reading = m_model.ReadingNear(m_view.cursorChannel, m_view.cursorTime, 4 * secondsPerPixel);
    if (!reading)
        return mark;
    const auto lane = std::find_if(lanes.begin(), lanes.end(),
                                   [this](const TrendLane& l) { return l.channel == m_view.cursorChannel; });
    if (lane == lanes.end())
        return mark;
    mark.ring = true;
    // The ring sits at the reading's own time, so it can stand a few pixels beside the cursor
    // line.
    mark.ringX = XOfTime(plot, m_view, reading->seconds);
    mark.ringY = YOfValue(*lane, LaneValue(m_view.cursorChannel, reading->value));
    mark.channel = m_view.cursorChannel;
    return mark;
}

std::string TrendsPresenter::PausedText() const
{
    return m_model.IsPaused() ? "PAUSED: readings keep arriving" : "";
}

PixelRect TrendsPresenter::PausedBadge(const PixelRect& plot, int width, int height)
{
    // Leaves two rows free above the plot: with the plot's top at 40 and a height of 14, the badge
    // starts at row 24 and covers rows 24 to 37.
    return {plot.left, plot.top - 2 - height, width, height};
}

std::string TrendsPresenter::LaneName(int channel)
{
    return ChannelName(channel);
}

std::string TrendsPresenter::LocalTimeText(double seconds, ClockText precision) const
{
    // The model gives microseconds; dividing by 1000 makes them the milliseconds the clock text
    // takes.
    return LocalClockText(m_model.UtcMicrosAt(seconds) / 1000, precision);
}

std::string TrendsPresenter::ReadoutText(const PixelRect& plot) const
{
    if (!m_view.cursorShown)
        return std::string();
    // The max keeps a plot of zero width from dividing by zero.
    const double secondsPerPixel = m_view.Span() / std::max(plot.width, 1);
    const std::string time = LocalTimeText(m_view.cursorTime, ClockText::Millis);
    // Without a channel or a reading the text carries the cursor's time; once a reading is found
    // it carries the reading's time instead.
    if (m_view.cursorChannel < 0)
        return time + "  (no channel near)";
    const int index = m_view.cursorChannel;
    std::string channel = LaneName(index);
    const ChannelConfiguration* configured = ConfigurationOf(index);
    if (configured != nullptr && !configured->name.empty())
        channel += " (" + configured->name + ")";
    const auto reading = m_model.ReadingNear(index, m_view.cursorTime, CURSOR_REACH * secondsPerPixel);
    if (!reading)
        return time + "  " + channel + ": no reading here";
    // In units, each number in the channel's unit, the reading's counts beside it.
    const bool units = InUnits(index);
    const std::string unit = units && !configured->unit.empty() ? " " + configured->unit : std::string();
    // Converts a raw value, formats it and appends the unit, which brings its own leading space or
    // is empty. It is for readings only, not for the deviation.
    const auto value = [&](double raw, int digits) {
        return GeneralText(units ? configured->scale.Apply(raw) : raw, digits) + unit;
    };
    std::string deviation = "none yet";
    // NaN stands for a deviation that does not exist yet.
    if (!std::isnan(reading->deviation)) {
        // A deviation is a spread, so it takes the scale's slope and not its offset: with 0.5 *
        // raw + 10, a deviation of 4 counts is 2 units, where Apply would give 12. The slope is
        // taken at this reading because a curved scale has a different one elsewhere, and its
        // absolute value keeps the result positive on a falling scale.
        const double slope = units ? std::abs(configured->scale.Slope(reading->value)) : 1.0;
        deviation = GeneralText(static_cast<double>(reading->deviation) * slope, 4) + unit;
    }
    if (reading->bucket) {
        const std::string mean = units ? value(reading->value, 6) : FixedText(reading->value, 1);
        // A bucket sums up a whole second, so its time is shown without milliseconds.
        return LocalTimeText(reading->seconds, ClockText::Seconds) + "  " + channel + "  mean " + mean + " ("
               + value(reading->low, 6) + ".." + value(reading->high, 6) + " in this second)  deviation "
               + deviation;
    }
    std::string text = LocalTimeText(reading->seconds, ClockText::Millis) + "  " + channel + "  reading "
                       + value(reading->value, 6);
    if (units)
        text += " (" + GeneralText(reading->value, 6) + " counts)";
    return text + "  deviation " + deviation;
}

std::string TrendsPresenter::SpanText(double seconds)
{
    // Each unit runs on past its round number, so 90 seconds reads "90 s" and 90 minutes "90 min";
    // minutes begin at 120 seconds and hours at 7200.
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
    // Pause takes precedence: a view that is both paused and following is reported only as paused.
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
    // The span is kept and only its place moves: 100 seconds wide with the newest reading at 500,
    // the view becomes 402 to 502.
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
    // A hidden channel may not stay the one read out; the cursor line remains, without a channel.
    if (!shown && m_view.cursorChannel == channel)
        m_view.cursorChannel = -1;
    return true;
}

void TrendsPresenter::ZoomBy(double factor, double anchor)
{
    const double span = m_view.Span();
    const double wanted = std::clamp(span * factor, MIN_SPAN, MAX_SPAN);
    // While following, the newest reading stays at the right edge.
    if (m_view.follow)
        anchor = m_view.to;
    // Keeps the anchor at the same fraction of the view. Zooming 0 to 100 by 0.5 about 25 gives
    // 12.5 to 62.5, with 25 still a quarter of the way in. The clamped span is used, so at a limit
    // the view does not drift.
    m_view.from = anchor - (anchor - m_view.from) * wanted / span;
    m_view.to = m_view.from + wanted;
}

void TrendsPresenter::ZoomStep(double factor)
{
    ZoomBy(factor, m_view.cursorShown ? m_view.cursorTime : (m_view.from + m_view.to) / 2);
}

void TrendsPresenter::PanBy(double seconds)
{
    // Following must end here, or the next FollowNewest would pull the view back to the newest
    // readings.
    m_view.follow = false;
    m_view.from += seconds;
    m_view.to += seconds;
}

void TrendsPresenter::SetRange(double from, double to)
{
    m_view.follow = false;
    m_view.from = from;
    // An empty or reversed range is widened to the minimum: from 10 to 5 becomes 10 to 10.05.
    m_view.to = std::max(to, from + MIN_SPAN);
}

bool TrendsPresenter::ShowWholeHistory()
{
    const TrendSpan span = m_model.Span();
    if (!span.any)
        return false;
    // Dividing by the part left after the headroom makes the history fill exactly the rest: 98
    // seconds of it give a view 100 wide, with 2 free on the right and the oldest reading at the
    // left edge.
    const double width = std::clamp(span.horizon - span.oldest, MIN_SPAN, MAX_SPAN) / (1 - FOLLOW_HEADROOM);
    m_view.to = span.horizon + width * FOLLOW_HEADROOM;
    m_view.from = m_view.to - width;
    m_view.follow = true;
    return true;
}

// Works from the view's start when the drag began and the total distance since, so repeated calls
// don't add up. With 100 seconds over 500 pixels, 50 pixels to the right puts the start 10 seconds
// earlier.
void TrendsPresenter::DragBy(double startFrom, double dx, int plotWidth)
{
    const double span = m_view.Span();
    const double seconds = -dx / std::max(plotWidth, 1) * span;
    // A press without movement leaves following on.
    if (seconds != 0)
        m_view.follow = false;
    m_view.from = startFrom + seconds;
    m_view.to = m_view.from + span;
}

void TrendsPresenter::SetCursor(bool shown, double seconds, int channel)
{
    m_view.cursorShown = shown;
    m_view.cursorTime = seconds;
    // A hidden or out-of-range channel becomes -1, so the cursor never reads out a trace that
    // isn't shown.
    m_view.cursorChannel = channel >= 0 && channel < CHANNEL_COUNT && m_view.Shows(channel) ? channel : -1;
}

void TrendsPresenter::MoveCursorBy(int pixels, int plotWidth)
{
    const double secondsPerPixel = m_view.Span() / std::max(plotWidth, 1);
    // The first key press only places the cursor in the middle; `pixels` counts from the next one
    // on.
    if (!m_view.cursorShown)
        m_view.cursorTime = (m_view.from + m_view.to) / 2;
    else
        m_view.cursorTime = std::clamp(m_view.cursorTime + pixels * secondsPerPixel, m_view.from,
                                       m_view.to - secondsPerPixel);
    // Set before StepCursorChannel is called, which would otherwise take the cursor for hidden and
    // place it again.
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
    // At most one full round, so the loop ends even with no channel shown, and the selection then
    // stays as it was.
    for (int tries = 0; tries < CHANNEL_COUNT; ++tries) {
        // With no channel yet, a forward step starts at the first and a backward one at the last.
        // Adding CHANNEL_COUNT before the remainder keeps it from going negative, so -1 from
        // channel 0 gives the last channel.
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
    // Only the line is hidden; the time and channel stay, and the next key step that shows the
    // cursor keeps that channel.
    m_view.cursorShown = false;
    return true;
}

int TrendsPresenter::ChannelNearest(const PixelRect& plot, double x, double y) const
{
    const std::vector<TrendLane> lanes = TrendLanes(plot, m_view);
    // Stacked, the strip under the pointer.
    if (m_view.stacked) {
        // Each strip reaches one pixel beyond its rows; where two overlap, the first in the list
        // wins.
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
        // Looks up to three columns to each side, cut off at the ends of the data, so a gap right
        // under the pointer still finds its neighbours.
        for (int k = std::max(column - 3, 0); k <= std::min(column + 3, count - 1); ++k) {
            const TrendColumn& c = channel.columns[static_cast<std::size_t>(k)];
            if (!c.filled)
                continue;
            const double top = YOfValue(*lane, c.high);
            const double bottom = YOfValue(*lane, c.low);
            // Zero while the pointer is between the column's high and low, plus half a pixel for
            // each column sideways. A trace two columns away at the pointer's height costs 1.0 and
            // beats one 3 pixels off in the pointer's own column. On a tie the earlier channel
            // stays.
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
    // The slower of two demands: the time in which the view moves one pixel, and the pause that
    // the last paint's cost calls for. 600 seconds over 1000 pixels ask for 600 ms, but a paint of
    // 20 ms asks for 800, so 800 is used.
    const double wanted = std::max(secondsPerPixel * 1000, paintMs * PAINT_SHARE);
    return static_cast<int>(std::clamp(static_cast<std::int64_t>(wanted), std::int64_t{REFRESH_MS},
                                       std::int64_t{PACE_MAX_MS}));
}
