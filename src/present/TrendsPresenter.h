// The trends plot without its pixels: the view (time range, value axes,
// switches, cursor) and everything the operator does to it (follow the
// newest readings, zoom about a time within limits, pan, the whole
// history, the cursor by pointer and keys), the model's readings decimated
// to the plot's columns with the axes fitted to them, the ticks with their
// texts, the markers, the cursor's ring and its readout, and the status
// line. The windows (Qt, Win32) hand it their plot's rectangle and draw
// what it says; it takes no lock but the model's own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "alarms/AlarmConfiguration.h"

#include "present/LocalTime.h"
#include "present/TrendsScale.h"
#include "present/TrendsViewState.h"
#include "trends/TrendsModel.h"

// A reset, pause or disconnect on the time axis.
struct TrendMarkerMark {
    double x = 0;
    bool reset = true;  // a reset of the statistics (dashed)
    const char* label = "";  // "reset", "paused", "disconnected", "line lost"
    TrendMarkerKind kind = TrendMarkerKind::Reset;
};

// An alarm limit of a configured channel as a line across its strip (or the
// one plot), at the row its value takes on that lane's axis.
struct TrendLimitLine {
    int channel = 0;
    LimitKind kind = LimitKind::H;
    double y = 0;
    std::string label;  // "HH", "H", "L", "LL"
};

// The channel's number where its trace ends in view.
struct TrendEndLabel {
    int channel = 0;
    double y = 0;
};

// The cursor as drawn: its line, and a ring on the reading it reads out.
struct TrendCursorMark {
    bool shown = false;
    double x = 0;
    bool ring = false;
    double ringX = 0;
    double ringY = 0;
    int channel = -1;
};

class TrendsPresenter {
public:
    // The narrowest and widest time range a zoom reaches, in seconds.
    static constexpr double MIN_SPAN = 0.05;
    static constexpr double MAX_SPAN = 25 * 3600.0;
    // Room right of the newest reading while following, as a part of the span.
    static constexpr double FOLLOW_HEADROOM = 0.02;
    // How far from the pointer (in pixels) the cursor looks for a reading.
    static constexpr double CURSOR_REACH = 4;
    // How often a shown plot looks for new readings; it repaints for them
    // once the view has moved by a pixel's time, so at most this often and
    // at least every PACE_MAX_MS, and no sooner than keeps its painting
    // within 1 / PAINT_SHARE of a core. The time measured is the drawing
    // alone: the window's copy of the pixels to the screen comes on top,
    // so the share is kept small (window_trends_bench measures the whole).
    static constexpr int REFRESH_MS = 100;
    static constexpr int PACE_MAX_MS = 1000;
    static constexpr int PAINT_SHARE = 40;

    explicit TrendsPresenter(const TrendsModel& model) : m_model(model) {}

    const TrendsViewState& View() const { return m_view; }
    const TrendsModel& Model() const { return m_model; }

    // --- what a repaint draws, for a plot (TrendsPlotArea of the area) ---
    // Whether there is a plot to draw in at all.
    bool Drawable(const PixelRect& plot) const { return plot.width >= 2 && plot.height >= 2 && m_view.Span() > 0; }
    // The model decimated to the plot's columns, one entry per channel
    // shown; with autoscale on, the value axes fitted to them first. Kept
    // until the next call (the channel nearest the pointer reads them).
    const std::vector<TrendChannelColumns>& Decimate(const PixelRect& plot);
    const std::vector<TrendChannelColumns>& Columns() const { return m_columns; }
    std::vector<TrendLane> Lanes(const PixelRect& plot) const { return TrendLanes(plot, m_view); }
    std::vector<ValueTick> ValueTicks(const PixelRect& plot) const { return PlotValueTicks(plot, m_view); }
    // A strip's scale, labels `textHeight` rows high.
    static std::vector<ValueTick> LaneTicks(const TrendLane& lane, int textHeight)
    {
        return LaneValueTicks(lane, textHeight);
    }
    std::vector<TimeTick> TimeTicks(const PixelRect& plot) const;
    std::vector<TrendMarkerMark> Markers(const PixelRect& plot) const;
    std::vector<TrendEndLabel> EndLabels(const std::vector<TrendLane>& lanes) const;
    // The same, labels `textHeight` rows high kept apart: in one plot moved
    // down (or up, at the bottom) until none meets another; in strips, each
    // within its strip, and left out where the strip is lower than a label.
    std::vector<TrendEndLabel> EndLabels(const std::vector<TrendLane>& lanes, int textHeight) const;
    // The configured channels' limits, in each lane's values (a limit in
    // units placed in counts through the channel's scale, where the scale
    // goes one way only), those inside their lane's rows.
    std::vector<TrendLimitLine> LimitLines(const std::vector<TrendLane>& lanes) const;
    TrendCursorMark Cursor(const PixelRect& plot, const std::vector<TrendLane>& lanes) const;
    // "PAUSED: readings keep arriving" while paused, else "".
    std::string PausedText() const;
    // Where the pause badge goes, `width` by `height`: in the top margin
    // above the plot, at its left end, over no reading (and clear of the
    // pause's own marker, which is at the newest reading).
    static PixelRect PausedBadge(const PixelRect& plot, int width, int height);
    // "A/D-3": a channel's name, as dialog 102's column headings have it.
    static std::string LaneName(int channel);
    // The unit a strip's axis is in: the channel's unit while it is drawn in
    // units ("" when the configuration names none), "counts" otherwise.
    std::string LaneUnit(int channel) const;

    // --- engineering units and alarm limits ---
    // The channels' configuration in force (none: no limits, no units).
    // Returns whether it changed.
    bool SetConfiguration(const std::optional<AlarmConfiguration>& configuration);
    const std::optional<AlarmConfiguration>& Configuration() const { return m_configuration; }
    // Whether the channel has a configuration to draw in units by.
    bool HasUnits(int channel) const;
    // Whether it is drawn in units now: asked for, configured, and in a
    // strip of its own (the one plot shares one axis, in counts).
    bool InUnits(int channel) const;
    // Every configured channel in its units, or all in counts.
    void SetUnits(bool units);
    // One channel in its units or in counts.
    void SetChannelUnits(int channel, bool units);
    // Whether any configured channel is asked for in units.
    bool UnitsWanted() const { return (m_view.unitsChannels & ConfiguredChannels()) != 0; }
    // Channels with a configuration to draw in units by (bit n = channel n).
    std::uint32_t ConfiguredChannels() const;

    // "14:03:22.517" in local time, for a time on the model's time line.
    std::string LocalTimeText(double seconds, ClockText precision) const;
    // "time  channel  reading  deviation" under the cursor, or "".
    std::string ReadoutText(const PixelRect& plot) const;
    // "10 min in view, following".
    std::string StatusText() const;
    // "350 ms", "12 s", "10 min", "24.0 h".
    static std::string SpanText(double seconds);

    // --- the operator's commands; each returns whether the view changed ---
    // While following, the newest reading at the right edge (with headroom).
    bool FollowNewest();
    bool SetFollow(bool follow);
    void SetAutoscale(bool autoscale) { m_view.autoscale = autoscale; }
    void SetStacked(bool stacked);
    void SetBand(bool band) { m_view.band = band; }
    bool SetChannelShown(int channel, bool shown);
    // Multiplies the span by factor (below 1 zooms in) about time `anchor`,
    // within MIN_SPAN and MAX_SPAN; while following, about the right edge.
    void ZoomBy(double factor, double anchor);
    // About the cursor when shown, else about the middle.
    void ZoomStep(double factor);
    void PanBy(double seconds);
    void SetRange(double from, double to);
    // The whole history in view, following.
    bool ShowWholeHistory();
    // A drag that started with the view at `startFrom`, now `dx` pixels on.
    void DragBy(double startFrom, double dx, int plotWidth);

    void SetCursor(bool shown, double seconds, int channel);
    // By keys: `pixels` columns on (the middle when not shown), on a channel.
    void MoveCursorBy(int pixels, int plotWidth);
    // The next shown channel (step 1) or the one before (-1) to read out.
    void StepCursorChannel(int step);
    // The pointer at (x, y), inside the plot: the cursor there, on the
    // channel nearest it (or the one it read out, when none is near).
    void PointAt(const PixelRect& plot, double x, double y);
    // The pointer left the plot: the cursor goes unless keys placed it.
    bool PointerLeft();
    // The shown channel whose trace at pixel column x passes nearest to y
    // (stacked: whose strip holds y); -1 when none.
    int ChannelNearest(const PixelRect& plot, double x, double y) const;

    // How long to wait between repaints for new readings, given the last
    // paint's time.
    int RepaintPaceMs(int plotWidth, double paintMs) const;

private:
    // The channels drawn in units now.
    std::uint32_t UnitsMask() const;
    // Strips that changed between counts and units: on the whole range.
    void ResetAxesThatChanged(std::uint32_t before);
    // A value of the channel's lane: in units when drawn in units.
    double LaneValue(int channel, double raw) const;
    // The columns of channels drawn in units, converted.
    void ConvertToUnits();
    const ChannelConfiguration* ConfigurationOf(int channel) const;

    const TrendsModel& m_model;
    TrendsViewState m_view;
    std::optional<AlarmConfiguration> m_configuration;
    std::vector<TrendChannelColumns> m_columns;
    bool m_cursorByKeys = false;  // placed by keys: stays when the pointer leaves
};
