/*
 * Paints one frame of the trends plot in layers: background, axes and grid, markers, traces,
 * limits, cursor, frame and pause badge. Paint first empties the text list, has the presenter
 * decimate the readings and lay out the lanes, and then runs the helpers, which turn the
 * presenter's positions into QPainter calls. The helpers that write labels go through PlaceText
 * and share m_texts, so the paint order is also the labels' order of precedence: the first to
 * claim a place keeps it. The badge claims its place before the labels but is drawn last.
 */
#include "view/TrendsRenderer.h"

#include <QFontMetrics>
#include <QImage>
#include <QLineF>
#include <QPainter>

#include <algorithm>
#include <cstdint>

#include "present/TrendsPalette.h"
#include "view/TrendsPalette.h"

namespace {

const QColor kGridColour = TrendsColour(kTrendsGridRgb);
const QColor kAxisTextColour = TrendsColour(kTrendsAxisTextRgb);
const QColor kResetColour = TrendsColour(kTrendsResetRgb);
const QColor kDisconnectColour = TrendsColour(kTrendsDisconnectRgb);
const QColor kPauseColour = TrendsColour(kTrendsPauseRgb);

}  // namespace

QRect QRectOf(const PixelRect& rect)
{
    // Width and height are carried over rather than right and bottom, because QRect's right() is
    // left + width - 1: left 10 and width 100 give right() 109, not 110.
    return QRect(rect.left, rect.top, rect.width, rect.height);
}

PixelRect PixelRectOf(const QRect& rect)
{
    return {rect.left(), rect.top(), rect.width(), rect.height()};
}

QRect CTrendsRenderer::PlotArea(const QRect& area)
{
    // Static and free of paint state, so the widget's PlotRect() gets the very rectangle a paint
    // uses, even before the first paint.
    return QRectOf(TrendsPlotArea(PixelRectOf(area)));
}

double CTrendsRenderer::TimeAt(const QRect& plot, const TrendsViewState& view, double x)
{
    return TimeAtX(PixelRectOf(plot), view, x);
}

void CTrendsRenderer::Paint(QPainter& painter, const QRect& area, TrendsPresenter& presenter)
{
    // Pairs with a restore on both ways out, so the caller's pen, brush, font and render hints
    // come back unchanged.
    painter.save();
    m_texts.clear();
    // Both records are cleared before the early return below, so a paint that draws nothing does
    // not leave the previous paint's texts or badge to be read.
    m_badge = QRect();
    painter.fillRect(area, TrendsColour(kTrendsBackgroundRgb));
    const QRect plot = PlotArea(area);
    const PixelRect plotPixels = PixelRectOf(plot);
    // With no drawable plot the area still gets its background, so old pixels do not show through.
    if (!presenter.Drawable(plotPixels)) {
        painter.restore();
        return;
    }
    // Must come before the helpers: they take the presenter as const and read what has been
    // settled by now.
    presenter.Decimate(plotPixels);

    // The badge's place is taken first: the marker labels give way to it.
    const std::string paused = presenter.PausedText();
    const QString pausedText = QString::fromStdString(paused);
    if (!paused.empty()) {
        const QFontMetrics metrics(painter.font());
        // The box asked for is the text plus 12 pixels across and 2 down, so a text 80 by 16 asks
        // for 92 by 18; centred, it has about 6 pixels free on either side.
        m_badge = QRectOf(TrendsPresenter::PausedBadge(plotPixels, metrics.horizontalAdvance(pausedText) + 12,
                                                       metrics.height() + 2));
        // Entered without drawing, which is enough for PlaceText to refuse a label that would meet
        // it.
        m_texts.push_back({m_badge, pausedText});
    }

    painter.setRenderHint(QPainter::Antialiasing, false);
    // Computed once and passed on, so axes, traces, limits and cursor agree on where each strip
    // lies.
    const std::vector<TrendLane> lanes = presenter.Lanes(plotPixels);
    if (presenter.View().stacked)
        PaintLaneAxes(painter, area, presenter, lanes);
    else
        PaintValueAxis(painter, plot, presenter);
    PaintTimeAxis(painter, plot, presenter);
    PaintMarkers(painter, plot, presenter);
    // The limits' dashes over the traces, their names after the channels'.
    PaintTraces(painter, plot, presenter, lanes);
    // Runs after PaintTraces for two reasons: the dashes stay visible over the traces, and a
    // channel's digit wins the right margin over a limit's name at the same height.
    PaintLimits(painter, plot, presenter, lanes);
    PaintCursor(painter, plot, presenter, lanes);
    painter.setPen(kAxisTextColour);
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline drawn by drawRect reaches one pixel beyond the rectangle's width and
    // height; taking one off each keeps the frame on the plot's own outermost pixels.
    painter.drawRect(plot.adjusted(0, 0, -1, -1));

    if (!m_badge.isNull()) {
        painter.fillRect(m_badge, kPauseColour);
        painter.setPen(Qt::white);
        painter.drawText(m_badge, Qt::AlignCenter, pausedText);
    }
    painter.restore();
}

bool CTrendsRenderer::PlaceText(QPainter& painter, const QRect& rect, int flags, const QString& text)
{
    // Measured with the painter's current font, so a caller sets the font before calling. The box
    // is where the text really falls, which may be smaller or larger than rect.
    const QRect box = painter.boundingRect(rect, flags, text);
    for (const DrawnText& drawn : m_texts)
        if (drawn.rect.intersects(box))
            return false;
    painter.drawText(rect, flags, text);
    m_texts.push_back({box, text});
    return true;
}

void CTrendsRenderer::PaintValueAxis(QPainter& painter, const QRect& plot, const TrendsPresenter& presenter)
{
    const QFontMetrics metrics(painter.font());
    for (const ValueTick& tick : presenter.ValueTicks(PixelRectOf(plot))) {
        painter.setPen(kGridColour);
        painter.drawLine(QPointF(plot.left(), tick.y), QPointF(plot.right(), tick.y));
        painter.setPen(kAxisTextColour);
        // Centred on the tick's line: at y 100 with a 16-pixel font the label's box starts at 92.
        // Right-aligned, it ends 6 pixels short of the plot.
        PlaceText(painter, QRect(0, static_cast<int>(std::lround(tick.y - metrics.height() / 2.0)), plot.left() - 6,
                                 metrics.height()),
                  Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(tick.text));
    }
}

void CTrendsRenderer::PaintLaneAxes(QPainter& painter, const QRect& area, const TrendsPresenter& presenter,
                                    const std::vector<TrendLane>& lanes)
{
    // Each strip: its channel's name in its colour at the margin's left
    // (its unit below it, where there is room), and its scale in small
    // print beside the axis, each tick's line across the strip.
    const QFont normal = painter.font();
    QFont small = normal;
    small.setPointSizeF(small.pointSizeF() * 0.85);
    const QFontMetrics metrics(normal);
    const QFontMetrics smallMetrics(small);
    for (const TrendLane& lane : lanes) {
        const QRect strip = QRectOf(lane.rect);
        painter.setPen(kGridColour);
        // The two border lines lie one pixel outside the strip, above and below, so they take no
        // row from the traces.
        painter.drawLine(strip.topLeft() - QPoint(0, 1), strip.topRight() - QPoint(0, 1));
        painter.drawLine(strip.bottomLeft() + QPoint(0, 1), strip.bottomRight() + QPoint(0, 1));
        const std::vector<ValueTick> ticks = TrendsPresenter::LaneTicks(lane, smallMetrics.height());
        for (const ValueTick& tick : ticks)
            painter.drawLine(QPointF(strip.left(), tick.y), QPointF(strip.right(), tick.y));
        // The 8 pixels are 3 before the name and 5 after it: a margin of 70 leaves 62 for the
        // name.
        const int nameWidth = strip.left() - area.left() - 8;
        painter.setPen(TrendChannelColour(lane.channel));
        const QString name = QString::fromStdString(TrendsPresenter::LaneName(lane.channel));
        // Room for two normal lines and one small one: with heights of 16 and 14, a strip needs 46
        // pixels to put the unit under the name; a lower one centres the name alone.
        const bool twoLines = strip.height() >= 2 * metrics.height() + smallMetrics.height();
        const QRect nameRect(area.left() + 3, strip.top(), nameWidth, twoLines ? metrics.height() : strip.height());
        // Placed before the tick labels, which share this margin, so a tick label gives way to the
        // name and not the reverse.
        PlaceText(painter, nameRect, Qt::AlignLeft | (twoLines ? Qt::AlignTop : Qt::AlignVCenter), name);
        painter.setFont(small);
        if (twoLines && presenter.InUnits(lane.channel)) {
            const QString unit = QString::fromStdString(presenter.LaneUnit(lane.channel));
            // Cut to half the name's width, which leaves the right of the margin to the tick
            // labels on the same rows.
            PlaceText(painter, QRect(area.left() + 3, strip.top() + metrics.height(), nameWidth, smallMetrics.height()),
                      Qt::AlignLeft | Qt::AlignTop, metrics.elidedText(unit, Qt::ElideRight, nameWidth / 2));
        }
        painter.setPen(kAxisTextColour);
        // In units with no room for the unit below the name, the ticks
        // carry it where it fits.
        const QString suffix = !twoLines && presenter.InUnits(lane.channel)
                                   ? QStringLiteral(" ") + QString::fromStdString(presenter.LaneUnit(lane.channel))
                                   : QString();
        for (const ValueTick& tick : ticks) {
            const QRect rect(area.left(), static_cast<int>(std::lround(tick.y - smallMetrics.height() / 2.0)),
                             strip.left() - area.left() - 4, smallMetrics.height());
            const QString text = QString::fromStdString(tick.text);
            // Tries the longer text first. If it meets a text already drawn, nothing was painted,
            // so the bare number can still be tried in the same place; it too may be refused.
            if (suffix.isEmpty() || !PlaceText(painter, rect, Qt::AlignRight | Qt::AlignVCenter, text + suffix))
                PlaceText(painter, rect, Qt::AlignRight | Qt::AlignVCenter, text);
        }
        // Back to the normal font inside the loop, or the next strip's name would be measured and
        // drawn in small print.
        painter.setFont(normal);
    }
}

void CTrendsRenderer::PaintLimits(QPainter& painter, const QRect& plot, const TrendsPresenter& presenter,
                                  const std::vector<TrendLane>& lanes)
{
    // Dashed across the lane, named in the right margin.
    QFont small = painter.font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    const QFont normal = painter.font();
    // Set on the painter before the loop because PlaceText measures with the painter's font, not
    // with the metrics below.
    painter.setFont(small);
    const QFontMetrics metrics(small);
    for (const TrendLimitLine& line : presenter.LimitLines(lanes)) {
        const bool outer = line.kind == LimitKind::HH || line.kind == LimitKind::LL;
        const QColor colour = TrendsColour(outer ? kTrendsLimitOuterRgb : kTrendsLimitInnerRgb);
        painter.setPen(QPen(colour, 1, outer ? Qt::DashLine : Qt::DashDotLine));
        painter.drawLine(QPointF(plot.left(), line.y), QPointF(plot.right(), line.y));
        // Only the name may be left out for lack of room; the line itself has already been drawn.
        PlaceText(painter,
                  QRect(plot.right() + 3, static_cast<int>(std::lround(line.y - metrics.height() / 2.0)), 40,
                        metrics.height()),
                  Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(line.label));
    }
    painter.setFont(normal);
}

void CTrendsRenderer::PaintTimeAxis(QPainter& painter, const QRect& plot, const TrendsPresenter& presenter)
{
    const QFontMetrics metrics(painter.font());
    for (const TimeTick& tick : presenter.TimeTicks(PixelRectOf(plot))) {
        painter.setPen(kGridColour);
        painter.drawLine(QPointF(tick.x, plot.top()), QPointF(tick.x, plot.bottom()));
        painter.setPen(kAxisTextColour);
        const QString text = QString::fromStdString(tick.text);
        const int width = metrics.horizontalAdvance(text);
        // The rectangle is exactly as wide as the text and centred on the tick: x 200 and width 40
        // start it at 180.
        PlaceText(painter, QRect(static_cast<int>(std::lround(tick.x - width / 2.0)), plot.bottom() + 4, width,
                                 metrics.height()),
                  Qt::AlignLeft | Qt::AlignTop, text);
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
        // The last slice may be shorter: 250 rows in slices of 100 are drawn as 100, 100 and 50.
        const int rows = std::min(m_pixels.SliceRows(), m_pixels.Height() - sliceTop);
        // QImage wraps the slice's memory without copying it, so each slice has to be drawn before
        // the next is written. Premultiplied alpha lets the grid and markers show through wherever
        // the pixels are not opaque.
        const QImage slice(reinterpret_cast<const uchar*>(m_pixels.Slice(sliceTop)), width, rows,
                           static_cast<qsizetype>(width) * 4, QImage::Format_ARGB32_Premultiplied);
        painter.drawImage(QPoint(plot.left(), plot.top() + sliceTop), slice);
    }

    // The channel's digit (as its name ends) where its trace ends in view.
    const QFontMetrics metrics(painter.font());
    for (const TrendEndLabel& label : presenter.EndLabels(lanes, metrics.height())) {
        painter.setPen(TrendChannelColour(label.channel));
        // The channel number indexes the hexadecimal digits, so channel 11 is labelled B; the mask
        // keeps the index within the sixteen characters.
        PlaceText(painter,
                  QRect(plot.right() + 4, static_cast<int>(std::lround(label.y - metrics.height() / 2.0)), 24,
                        metrics.height()),
                  Qt::AlignLeft | Qt::AlignVCenter, QString(QChar::fromLatin1("0123456789ABCDEF"[label.channel & 0xF])));
    }
}

void CTrendsRenderer::PaintMarkers(QPainter& painter, const QRect& plot, const TrendsPresenter& presenter)
{
    const QFontMetrics metrics(painter.font());
    // Newest first: where labels crowd, the latest keeps its name.
    std::vector<TrendMarkerMark> markers = presenter.Markers(PixelRectOf(plot));
    for (auto marker = markers.rbegin(); marker != markers.rend(); ++marker) {
        const bool disconnect =
            marker->kind == TrendMarkerKind::Disconnect || marker->kind == TrendMarkerKind::LineLost;
        // A reset outranks the marker's kind in colour and dash; after it come the two disconnect
        // kinds, and any other kind is drawn as a pause.
        const QColor colour = marker->reset ? kResetColour : disconnect ? kDisconnectColour : kPauseColour;
        painter.setPen(QPen(colour, disconnect ? 2 : 1,
                            marker->reset ? Qt::DashLine : disconnect ? Qt::DotLine : Qt::SolidLine));
        painter.drawLine(QPointF(marker->x, plot.top()), QPointF(marker->x, plot.bottom()));
        const QString text = QString::fromLatin1(marker->label);
        const int width = metrics.horizontalAdvance(text);
        painter.setPen(colour);
        // The labels sit above the plot with 3 rows free below them, in the region where the badge
        // may already have claimed a place.
        PlaceText(painter, QRect(static_cast<int>(std::lround(marker->x - width / 2.0)), plot.top() - 3 - metrics.height(),
                                 width, metrics.height()),
                  Qt::AlignLeft | Qt::AlignBottom, text);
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
    // The cursor can have a time but no ring to draw; then the vertical line stands alone.
    if (!cursor.ring)
        return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(TrendChannelColour(cursor.channel), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(cursor.ringX, cursor.ringY), 4, 4);
    // Switched off again because Paint still draws the plot's frame after this, and that should
    // stay sharp.
    painter.setRenderHint(QPainter::Antialiasing, false);
}
