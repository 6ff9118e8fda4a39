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
#include <string>
#include <vector>

#include "present/LocalTime.h"
#include "present/TrendsScale.h"
#include "present/TrendsViewState.h"
#include "trends/TrendsModel.h"

// A reset or pause on the time axis.
struct TrendMarkerMark {
    double x = 0;
    bool reset = true;  // a reset of the statistics (dashed); otherwise a pause
    const char* label = "";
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
    std::vector<TimeTick> TimeTicks(const PixelRect& plot) const;
    std::vector<TrendMarkerMark> Markers(const PixelRect& plot) const;
    std::vector<TrendEndLabel> EndLabels(const std::vector<TrendLane>& lanes) const;
    TrendCursorMark Cursor(const PixelRect& plot, const std::vector<TrendLane>& lanes) const;
    // "PAUSED: readings keep arriving" while paused, else "".
    std::string PausedText() const;
    // "A/D-3": a strip's name.
    static std::string LaneName(int channel);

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
    void SetStacked(bool stacked) { m_view.stacked = stacked; }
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
    const TrendsModel& m_model;
    TrendsViewState m_view;
    std::vector<TrendChannelColumns> m_columns;
    bool m_cursorByKeys = false;  // placed by keys: stays when the pointer leaves
};
