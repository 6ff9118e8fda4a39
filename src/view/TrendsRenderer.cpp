#include "view/TrendsRenderer.h"

#include <QFontMetrics>
#include <QImage>
#include <QLineF>
#include <QPainter>

#include <algorithm>
#include <cstdint>

#include "present/TrendsColours.h"
#include "view/TrendsPalette.h"

namespace {

QColor ColourOf(std::uint32_t rgb)
{
    return QColor::fromRgb(rgb);
}

const QColor kGridColour = ColourOf(TRENDS_GRID_RGB);
const QColor kAxisTextColour = ColourOf(TRENDS_AXIS_TEXT_RGB);
const QColor kResetColour = ColourOf(TRENDS_RESET_RGB);
const QColor kPauseColour = ColourOf(TRENDS_PAUSE_RGB);

}  // namespace

QRect QRectOf(const PixelRect& rect)
{
    return QRect(rect.left, rect.top, rect.width, rect.height);
}

PixelRect PixelRectOf(const QRect& rect)
{
    return {rect.left(), rect.top(), rect.width(), rect.height()};
}

QRect CTrendsRenderer::PlotArea(const QRect& area)
{
    return QRectOf(TrendsPlotArea(PixelRectOf(area)));
}

double CTrendsRenderer::TimeAt(const QRect& plot, const TrendsViewState& view, double x)
{
    return TimeAtX(PixelRectOf(plot), view, x);
}

void CTrendsRenderer::Paint(QPainter& painter, const QRect& area, TrendsPresenter& presenter)
{
    painter.save();
    painter.fillRect(area, Qt::white);
    const QRect plot = PlotArea(area);
    const PixelRect plotPixels = PixelRectOf(plot);
    if (!presenter.Drawable(plotPixels)) {
        painter.restore();
        return;
    }
    presenter.Decimate(plotPixels);

    painter.setRenderHint(QPainter::Antialiasing, false);
    const std::vector<TrendLane> lanes = presenter.Lanes(plotPixels);
    if (presenter.View().stacked)
        PaintLaneAxes(painter, lanes);
    else
        PaintValueAxis(painter, plot, presenter);
    PaintTimeAxis(painter, plot, presenter);
    PaintMarkers(painter, plot, presenter);
    PaintTraces(painter, plot, presenter, lanes);
    PaintCursor(painter, plot, presenter, lanes);
    painter.setPen(kAxisTextColour);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(plot.adjusted(0, 0, -1, -1));

    const std::string paused = presenter.PausedText();
    if (!paused.empty()) {
        const QString text = QString::fromStdString(paused);
        const QFontMetrics metrics(painter.font());
        QRect badge(0, 0, metrics.horizontalAdvance(text) + 12, metrics.height() + 6);
        badge.moveTopRight(plot.topRight() + QPoint(-6, 6));
        painter.fillRect(badge, kPauseColour);
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter, text);
    }
    painter.restore();
}

void CTrendsRenderer::PaintValueAxis(QPainter& painter, const QRect& plot, const TrendsPresenter& presenter) const
{
    const QFontMetrics metrics(painter.font());
    for (const ValueTick& tick : presenter.ValueTicks(PixelRectOf(plot))) {
        painter.setPen(kGridColour);
        painter.drawLine(QPointF(plot.left(), tick.y), QPointF(plot.right(), tick.y));
        painter.setPen(kAxisTextColour);
        painter.drawText(QRectF(0, tick.y - metrics.height() / 2.0, plot.left() - 6, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(tick.text));
    }
}

void CTrendsRenderer::PaintLaneAxes(QPainter& painter, const std::vector<TrendLane>& lanes) const
{
    // Each strip: its channel in its colour on the left, the values at its
    // top and bottom edges in small print inside.
    QFont small = painter.font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    const QFontMetrics smallMetrics(small);
    for (const TrendLane& lane : lanes) {
        const QRect strip = QRectOf(lane.rect);
        painter.setPen(kGridColour);
        painter.drawLine(strip.topLeft() - QPoint(0, 1), strip.topRight() - QPoint(0, 1));
        painter.drawLine(strip.bottomLeft() + QPoint(0, 1), strip.bottomRight() + QPoint(0, 1));
        painter.setPen(TrendChannelColour(lane.channel));
        painter.drawText(QRect(0, strip.top(), strip.left() - 6, strip.height()), Qt::AlignRight | Qt::AlignVCenter,
                         QString::fromStdString(TrendsPresenter::LaneName(lane.channel)));
        if (strip.height() >= 2 * smallMetrics.height()) {
            const LaneEdgeTexts edges = LaneEdges(lane);
            const QFont normal = painter.font();
            painter.setFont(small);
            painter.setPen(kAxisTextColour);
            painter.drawText(strip.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(edges.high));
            painter.drawText(strip.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignBottom,
                             QString::fromStdString(edges.low));
            painter.setFont(normal);
        }
    }
}

void CTrendsRenderer::PaintTimeAxis(QPainter& painter, const QRect& plot, const TrendsPresenter& presenter) const
{
    const QFontMetrics metrics(painter.font());
    for (const TimeTick& tick : presenter.TimeTicks(PixelRectOf(plot))) {
        painter.setPen(kGridColour);
        painter.drawLine(QPointF(tick.x, plot.top()), QPointF(tick.x, plot.bottom()));
        painter.setPen(kAxisTextColour);
        const QString text = QString::fromStdString(tick.text);
        const int width = metrics.horizontalAdvance(text);
        painter.drawText(QPointF(tick.x - width / 2.0, plot.bottom() + metrics.ascent() + 5), text);
    }
}

void CTrendsRenderer::PaintTraces(QPainter& painter, const QRect& plot, const TrendsPresenter& presenter,
                                  const std::vector<TrendLane>& lanes)
{
    // The runs of pixels are the present layer's (shared with the Win32
    // window), written a slice of rows at a time; QPainter draws each slice
    // over the grid in one go, over the same memory.
    m_pixels.Render(presenter, PixelRectOf(plot), lanes);
    const int width = m_pixels.Width();
    for (int sliceTop = 0; sliceTop < m_pixels.Height(); sliceTop += m_pixels.SliceRows()) {
        const int rows = std::min(m_pixels.SliceRows(), m_pixels.Height() - sliceTop);
        const QImage slice(reinterpret_cast<const uchar*>(m_pixels.Slice(sliceTop)), width, rows,
                           static_cast<qsizetype>(width) * 4, QImage::Format_ARGB32_Premultiplied);
        painter.drawImage(QPoint(plot.left(), plot.top() + sliceTop), slice);
    }

    // The channel's number where its trace ends in view.
    const QFontMetrics metrics(painter.font());
    for (const TrendEndLabel& label : presenter.EndLabels(lanes)) {
        painter.setPen(TrendChannelColour(label.channel));
        painter.drawText(QPointF(plot.right() + 4, label.y + metrics.ascent() / 2.0 - 1), QString::number(label.channel));
    }
}

void CTrendsRenderer::PaintMarkers(QPainter& painter, const QRect& plot, const TrendsPresenter& presenter) const
{
    const QFontMetrics metrics(painter.font());
    for (const TrendMarkerMark& marker : presenter.Markers(PixelRectOf(plot))) {
        QPen pen(marker.reset ? kResetColour : kPauseColour, 1, marker.reset ? Qt::DashLine : Qt::SolidLine);
        painter.setPen(pen);
        painter.drawLine(QPointF(marker.x, plot.top()), QPointF(marker.x, plot.bottom()));
        const QString text = QString::fromLatin1(marker.label);
        painter.drawText(QPointF(marker.x - metrics.horizontalAdvance(text) / 2.0, plot.top() - 4), text);
    }
}

void CTrendsRenderer::PaintCursor(QPainter& painter, const QRect& plot, const TrendsPresenter& presenter,
                                  const std::vector<TrendLane>& lanes) const
{
    const TrendCursorMark cursor = presenter.Cursor(PixelRectOf(plot), lanes);
    if (!cursor.shown)
        return;
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter.drawLine(QPointF(cursor.x, plot.top()), QPointF(cursor.x, plot.bottom()));
    if (!cursor.ring)
        return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(TrendChannelColour(cursor.channel), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(cursor.ringX, cursor.ringY), 4, 4);
    painter.setRenderHint(QPainter::Antialiasing, false);
}
