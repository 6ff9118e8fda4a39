// Draws the trends plot with QPainter as a TrendsPresenter lays it out: the
// model decimated to the plot's pixel columns (lowest and highest reading
// per column, joined to the neighbouring columns), the deviation bands, the
// axes with times and values (a scale per strip, in counts or a channel's
// units), the alarm limits as dashed lines, reset, pause and disconnect
// markers, the number of each channel at its trace's end, the pause badge
// above the plot, and the cursor. No text is drawn over another: one that
// would meet a text drawn before it is left out (TextRects() lists them). The traces and bands are the
// layer of present/TrendsPixels.h (the Win32 window draws the same),
// drawn with QPainter; the rest is QPainter's. The cost of a repaint
// follows the plot's size, not the number of readings in view.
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

    // Every text of the last paint (the badge's box included) with what it
    // says, so a test can see that none meets another.
    struct DrawnText {
        QRect rect;
        QString text;
    };
    const std::vector<DrawnText>& TextRects() const { return m_texts; }
    // The pause badge of the last paint (empty when not paused).
    QRect PausedBadgeRect() const { return m_badge; }

private:
    void PaintTimeAxis(QPainter& painter, const QRect& plot, const TrendsPresenter& presenter);
    void PaintValueAxis(QPainter& painter, const QRect& plot, const TrendsPresenter& presenter);
    void PaintLaneAxes(QPainter& painter, const QRect& area, const TrendsPresenter& presenter,
                       const std::vector<TrendLane>& lanes);
    void PaintLimits(QPainter& painter, const QRect& plot, const TrendsPresenter& presenter,
                     const std::vector<TrendLane>& lanes);
    // Draws text in rect (aligned by flags) unless the text's own box meets
    // one drawn before; returns whether it drew.
    bool PlaceText(QPainter& painter, const QRect& rect, int flags, const QString& text);
    void PaintTraces(QPainter& painter, const QRect& plot, const TrendsPresenter& presenter,
                     const std::vector<TrendLane>& lanes);
    void PaintMarkers(QPainter& painter, const QRect& plot, const TrendsPresenter& presenter);
    void PaintCursor(QPainter& painter, const QRect& plot, const TrendsPresenter& presenter,
                     const std::vector<TrendLane>& lanes) const;

    // The texts drawn so far in this paint, and the pause badge's place.
    std::vector<DrawnText> m_texts;
    QRect m_badge;
    // The traces' and bands' pixels, kept between paints.
    TrendsPixels m_pixels;
};
