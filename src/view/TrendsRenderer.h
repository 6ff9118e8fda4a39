// Draws the trends plot with QPainter as a TrendsPresenter lays it out: the
// model decimated to the plot's pixel columns (lowest and highest reading
// per column, joined to the neighbouring columns), the deviation bands, the
// axes with times and values, reset and pause markers, the number of each
// channel at its trace's end, and the cursor. The traces and bands are the
// layer of present/TrendsPixels.h, drawn with QPainter; the rest is
// QPainter's. The cost of a repaint follows the plot's size, not the number
// of readings in view.
#pragma once

#include <QImage>
#include <QRect>

#include <vector>

#include "present/TrendsPixels.h"
#include "present/TrendsPresenter.h"

class QPainter;

// A presenter's rectangle as Qt's, and back.
QRect QRectOf(const PixelRect& rect);
PixelRect PixelRectOf(const QRect& rect);

class CTrendsRenderer {
public:
    // Paints the presenter's view into area: with autoscale on, the value
    // axes fitted to what is in view first.
    void Paint(QPainter& painter, const QRect& area, TrendsPresenter& presenter);

    // The part of area inside the axes, where the traces go.
    static QRect PlotArea(const QRect& area);
    // Time at a horizontal position in the plot area.
    static double TimeAt(const QRect& plot, const TrendsViewState& view, double x);

private:
    void PaintTimeAxis(QPainter& painter, const QRect& plot, const TrendsPresenter& presenter) const;
    void PaintValueAxis(QPainter& painter, const QRect& plot, const TrendsPresenter& presenter) const;
    void PaintLaneAxes(QPainter& painter, const std::vector<TrendLane>& lanes) const;
    void PaintTraces(QPainter& painter, const QRect& plot, const TrendsPresenter& presenter,
                     const std::vector<TrendLane>& lanes);
    void PaintMarkers(QPainter& painter, const QRect& plot, const TrendsPresenter& presenter) const;
    void PaintCursor(QPainter& painter, const QRect& plot, const TrendsPresenter& presenter,
                     const std::vector<TrendLane>& lanes) const;

    // The traces' and bands' pixels, kept between paints.
    TrendsPixels m_pixels;
};
