// Draws the trends plot with QPainter: the model decimated to the plot's
// pixel columns (lowest and highest reading per column, joined to the
// neighbouring columns), the deviation bands, the axes with times and
// values, reset and pause markers, the number of each channel at its
// trace's end, and the cursor. The traces and bands are runs of pixels,
// one a column and channel, written into a layer a slice of rows at a time
// and drawn with QPainter; the rest is QPainter's. The cost of a repaint
// follows the plot's size, not the number of readings in view.
#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <vector>

#include "trends/TrendsModel.h"
#include "view/TrendsViewState.h"

class QPainter;

// Where one channel is drawn: its strip (the whole plot when not stacked)
// and the value range of that strip's axis.
struct TrendLane {
    int channel = 0;
    QRect rect;
    double low = 0;
    double high = 1;
};

class CTrendsRenderer {
public:
    explicit CTrendsRenderer(const TrendsModel& model) : m_model(model) {}

    // Paints into area. With autoscale on, fits view's value range to what
    // is in view first.
    void Paint(QPainter& painter, const QRect& area, TrendsViewState& view);

    // The part of area inside the axes, where the traces go.
    static QRect PlotArea(const QRect& area);
    // Time at a horizontal position in the plot area, and back.
    static double TimeAt(const QRect& plot, const TrendsViewState& view, double x);
    static double XOf(const QRect& plot, const TrendsViewState& view, double seconds);
    static double YOf(const TrendLane& lane, double value);
    // One lane per channel shown, in channel order.
    static std::vector<TrendLane> Lanes(const QRect& plot, const TrendsViewState& view);

    // The columns of the last paint, one entry per channel shown.
    const std::vector<TrendChannelColumns>& LastColumns() const { return m_columns; }

    // "14:03:22.517" in local time, for a time on the model's time line.
    QString LocalTimeText(double seconds, bool millis) const;

private:
    void FitValues(TrendsViewState& view) const;
    void PaintTimeAxis(QPainter& painter, const QRect& plot, const TrendsViewState& view) const;
    void PaintValueAxis(QPainter& painter, const QRect& plot, const TrendsViewState& view) const;
    void PaintLaneAxes(QPainter& painter, const std::vector<TrendLane>& lanes) const;
    void PaintTraces(QPainter& painter, const QRect& plot, const TrendsViewState& view,
                     const std::vector<TrendLane>& lanes);
    void PaintMarkers(QPainter& painter, const QRect& plot, const TrendsViewState& view) const;
    void PaintCursor(QPainter& painter, const QRect& plot, const TrendsViewState& view,
                     const std::vector<TrendLane>& lanes) const;

    const TrendsModel& m_model;
    std::vector<TrendChannelColumns> m_columns;
    // A slice of the traces' layer, and each channel's column runs of rows
    // (band and trace), kept between paints.
    QImage m_layer;
    std::vector<int> m_bandTop;
    std::vector<int> m_bandBottom;
    std::vector<int> m_top;
    std::vector<int> m_bottom;
};
