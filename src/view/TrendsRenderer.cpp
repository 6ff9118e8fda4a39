#include "view/TrendsRenderer.h"

#include <QFontMetrics>
#include <QImage>
#include <QLineF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "present/TrendsPalette.h"
#include "view/TrendsPalette.h"

namespace {

const QColor kGridColour = TrendsColour(kTrendsGridRgb);
const QColor kAxisTextColour = TrendsColour(kTrendsAxisTextRgb);
const QColor kResetColour = TrendsColour(kTrendsResetRgb);
const QColor kDisconnectColour = TrendsColour(kTrendsDisconnectRgb);
const QColor kPauseColour = TrendsColour(kTrendsPauseRgb);

// How strongly a deviation band covers what lies under it (of 255).
constexpr int kBandAlpha = 48;
// Rows of the plot written into the traces' layer at a time: a slice of a
// full-HD plot is a quarter of a megabyte.
constexpr int kSliceRows = 32;

// Columns of pixels written straight into a premultiplied image that
// holds a slice of the plot's rows: each column one run of rows, clipped
// to the slice and to two rows that bound what may be written.
class ColumnCanvas {
public:
    // The image's first row is the plot's row `sliceTop`.
    ColumnCanvas(QImage& image, int sliceTop, int sliceRows)
        : m_bits(reinterpret_cast<QRgb*>(image.bits())),
          m_stride(image.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb))),
          m_width(image.width()),
          m_sliceTop(sliceTop),
          m_sliceBottom(sliceTop + sliceRows - 1)
    {
    }

    // Bounds in the plot's rows; false when nothing of them is in the slice.
    bool SetClip(int top, int bottom)
    {
        m_clipTop = std::max(top, m_sliceTop);
        m_clipBottom = std::min(bottom, m_sliceBottom);
        return m_clipTop <= m_clipBottom;
    }

    // Column k from row top[k] to bottom[k] of the plot, both included
    // (none when top is below bottom): opaque, or over what is there when
    // blend is set (pixel premultiplied).
    void Columns(const int* top, const int* bottom, int count, QRgb pixel, bool blend)
    {
        count = std::min(count, m_width);
        const std::uint32_t inverse = 255 - qAlpha(pixel);
        for (int k = 0; k < count; ++k) {
            const int from = std::max(top[k], m_clipTop);
            const int to = std::min(bottom[k], m_clipBottom);
            QRgb* at = m_bits + (from - m_sliceTop) * m_stride + k;
            if (blend) {
                for (int row = from; row <= to; ++row, at += m_stride)
                    *at = pixel + Scaled(*at, inverse);
            } else {
                for (int row = from; row <= to; ++row, at += m_stride)
                    *at = pixel;
            }
        }
    }

private:
    // Each of the four channels of a pixel times scale / 255, rounded.
    static QRgb Scaled(QRgb pixel, std::uint32_t scale)
    {
        std::uint32_t rb = (pixel & 0x00FF00FFu) * scale;
        rb = ((rb + ((rb >> 8) & 0x00FF00FFu) + 0x00800080u) >> 8) & 0x00FF00FFu;
        std::uint32_t ag = ((pixel >> 8) & 0x00FF00FFu) * scale;
        ag = (ag + ((ag >> 8) & 0x00FF00FFu) + 0x00800080u) & 0xFF00FF00u;
        return rb | ag;
    }

    QRgb* m_bits;
    qsizetype m_stride;
    int m_width;
    int m_sliceTop;
    int m_sliceBottom;
    int m_clipTop = 0;
    int m_clipBottom = -1;
};

// A lane's values as rows of the traces' layer (the plot's top is row 0),
// as YOfValue places them; far outside the plot is as good as just outside.
class RowMap {
public:
    RowMap(const TrendLane& lane, const QRect& plot)
        : m_bottom(lane.rect.Bottom()),
          m_low(lane.low),
          m_scale((lane.rect.height - 1) / std::max(lane.high - lane.low, 1e-9)),
          m_min(plot.top() - 2.0),
          m_max(plot.bottom() + 2.0),
          m_origin(plot.top())
    {
    }

    int operator()(double value) const { return Round(Exact(value)); }
    // The row before rounding, for a join to interpolate along.
    double Exact(double value) const { return std::clamp(m_bottom - (value - m_low) * m_scale, m_min, m_max); }
    int Round(double y) const { return static_cast<int>(y + 0.5) - m_origin; }  // y is positive: + 0.5 rounds

private:
    double m_bottom;
    double m_low;
    double m_scale;
    double m_min;
    double m_max;
    int m_origin;
};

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
    m_texts.clear();
    m_badge = QRect();
    painter.fillRect(area, TrendsColour(kTrendsBackgroundRgb));
    const QRect plot = PlotArea(area);
    const PixelRect plotPixels = PixelRectOf(plot);
    if (!presenter.Drawable(plotPixels)) {
        painter.restore();
        return;
    }
    presenter.Decimate(plotPixels);

    // The badge's place is taken first: the marker labels give way to it.
    const std::string paused = presenter.PausedText();
    const QString pausedText = QString::fromStdString(paused);
    if (!paused.empty()) {
        const QFontMetrics metrics(painter.font());
        m_badge = QRectOf(TrendsPresenter::PausedBadge(plotPixels, metrics.horizontalAdvance(pausedText) + 12,
                                                       metrics.height() + 2));
        m_texts.push_back({m_badge, pausedText});
    }

    painter.setRenderHint(QPainter::Antialiasing, false);
    const std::vector<TrendLane> lanes = presenter.Lanes(plotPixels);
    if (presenter.View().stacked)
        PaintLaneAxes(painter, area, presenter, lanes);
    else
        PaintValueAxis(painter, plot, presenter);
    PaintTimeAxis(painter, plot, presenter);
    PaintMarkers(painter, plot, presenter);
    // The limits' dashes over the traces, their names after the channels'.
    PaintTraces(painter, plot, presenter, lanes);
    PaintLimits(painter, plot, presenter, lanes);
    PaintCursor(painter, plot, presenter, lanes);
    painter.setPen(kAxisTextColour);
    painter.setBrush(Qt::NoBrush);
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
        painter.drawLine(strip.topLeft() - QPoint(0, 1), strip.topRight() - QPoint(0, 1));
        painter.drawLine(strip.bottomLeft() + QPoint(0, 1), strip.bottomRight() + QPoint(0, 1));
        const std::vector<ValueTick> ticks = TrendsPresenter::LaneTicks(lane, smallMetrics.height());
        for (const ValueTick& tick : ticks)
            painter.drawLine(QPointF(strip.left(), tick.y), QPointF(strip.right(), tick.y));
        const int nameWidth = strip.left() - area.left() - 8;
        painter.setPen(TrendChannelColour(lane.channel));
        const QString name = QString::fromStdString(TrendsPresenter::LaneName(lane.channel));
        const bool twoLines = strip.height() >= 2 * metrics.height() + smallMetrics.height();
        const QRect nameRect(area.left() + 3, strip.top(), nameWidth, twoLines ? metrics.height() : strip.height());
        PlaceText(painter, nameRect, Qt::AlignLeft | (twoLines ? Qt::AlignTop : Qt::AlignVCenter), name);
        painter.setFont(small);
        if (twoLines && presenter.InUnits(lane.channel)) {
            const QString unit = QString::fromStdString(presenter.LaneUnit(lane.channel));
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
            if (suffix.isEmpty() || !PlaceText(painter, rect, Qt::AlignRight | Qt::AlignVCenter, text + suffix))
                PlaceText(painter, rect, Qt::AlignRight | Qt::AlignVCenter, text);
        }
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
    painter.setFont(small);
    const QFontMetrics metrics(small);
    for (const TrendLimitLine& line : presenter.LimitLines(lanes)) {
        const bool outer = line.kind == LimitKind::HH || line.kind == LimitKind::LL;
        const QColor colour = TrendsColour(outer ? kTrendsLimitOuterRgb : kTrendsLimitInnerRgb);
        painter.setPen(QPen(colour, 1, outer ? Qt::DashLine : Qt::DashDotLine));
        painter.drawLine(QPointF(plot.left(), line.y), QPointF(plot.right(), line.y));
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
        PlaceText(painter, QRect(static_cast<int>(std::lround(tick.x - width / 2.0)), plot.bottom() + 4, width,
                                 metrics.height()),
                  Qt::AlignLeft | Qt::AlignTop, text);
    }
}

void CTrendsRenderer::PaintTraces(QPainter& painter, const QRect& plot, const TrendsPresenter& presenter,
                                  const std::vector<TrendLane>& lanes)
{
    const TrendsViewState& view = presenter.View();
    const std::vector<TrendChannelColumns>& channels = presenter.Columns();
    const auto laneOf = [&lanes](int channel) -> const TrendLane& {
        for (const TrendLane& lane : lanes)
            if (lane.channel == channel)
                return lane;
        return lanes.front();
    };
    // Each channel's columns as runs of rows: its band, then its trace from
    // its highest to its lowest reading, and the line joining it to the
    // reading before, column by column over the columns the line crosses,
    // each taking the rows the line passes through within it.
    const int width = plot.width();
    const std::size_t runs = channels.size() * static_cast<std::size_t>(width);
    m_bandTop.assign(view.band ? runs : 0, 1);  // top below bottom: empty
    m_bandBottom.assign(view.band ? runs : 0, 0);
    m_top.assign(runs, 1);
    m_bottom.assign(runs, 0);
    // The rows each channel's bands and traces reach, first to last.
    std::vector<std::pair<int, int>> bandRows(channels.size(), {plot.height(), -1});
    std::vector<std::pair<int, int>> traceRows(channels.size(), {plot.height(), -1});
    for (std::size_t index = 0; index < channels.size(); ++index) {
        const TrendChannelColumns& channel = channels[index];
        const RowMap rowOf(laneOf(channel.channel), plot);
        const std::size_t base = index * static_cast<std::size_t>(width);
        int* top = m_top.data() + base;
        int* bottom = m_bottom.data() + base;
        const auto reach = [top, bottom](int k, int first, int last) {
            if (top[k] > bottom[k]) {
                top[k] = first;
                bottom[k] = last;
            } else {
                top[k] = std::min(top[k], first);
                bottom[k] = std::max(bottom[k], last);
            }
        };
        int previous = -1;
        for (int k = 0; k < std::min(static_cast<int>(channel.columns.size()), width); ++k) {
            const TrendColumn& c = channel.columns[static_cast<std::size_t>(k)];
            if (!c.filled)
                continue;
            if (view.band) {
                m_bandTop[base + static_cast<std::size_t>(k)] = rowOf(c.bandHigh);
                m_bandBottom[base + static_cast<std::size_t>(k)] = rowOf(c.bandLow);
            }
            const int high = rowOf(c.high);
            reach(k, high, std::max(rowOf(c.low), high));
            if (c.joinsPrevious && previous >= 0) {
                const double from = rowOf.Exact(channel.columns[static_cast<std::size_t>(previous)].last);
                const double to = rowOf.Exact(c.first);
                const double columns = k - previous;
                for (int x = previous; x <= k; ++x) {
                    // The line between column centres, within column x.
                    const double enter = from + (to - from) * std::max(0.0, (x - previous - 0.5) / columns);
                    const double leave = from + (to - from) * std::min(1.0, (x - previous + 0.5) / columns);
                    reach(x, rowOf.Round(std::min(enter, leave)), rowOf.Round(std::max(enter, leave)));
                }
            }
            previous = k;
        }
        for (int k = 0; k < width; ++k) {
            if (top[k] > bottom[k])
                continue;
            traceRows[index] = {std::min(traceRows[index].first, top[k]),
                                std::max(traceRows[index].second, bottom[k])};
            if (view.band) {
                const std::size_t at = base + static_cast<std::size_t>(k);
                bandRows[index] = {std::min(bandRows[index].first, m_bandTop[at]),
                                   std::max(bandRows[index].second, m_bandBottom[at])};
            }
        }
    }

    // The runs are written into a layer a slice of rows at a time, each
    // slice drawn over the grid in one go: a plot of noisy channels fills
    // most of its pixels, which QPainter's lines cost several times as much
    // for, and a slice stays in the processor's cache while it is written.
    const int sliceRows = std::min(kSliceRows, plot.height());
    if (m_layer.width() != width || m_layer.height() != sliceRows)
        m_layer = QImage(width, sliceRows, QImage::Format_ARGB32_Premultiplied);
    for (int sliceTop = 0; sliceTop < plot.height(); sliceTop += sliceRows) {
        const int rows = std::min(sliceRows, plot.height() - sliceTop);
        m_layer.fill(Qt::transparent);
        ColumnCanvas canvas(m_layer, sliceTop, rows);
        for (int pass = view.band ? 0 : 1; pass < 2; ++pass) {
            for (std::size_t index = 0; index < channels.size(); ++index) {
                const int channel = channels[index].channel;
                const QRect lane = (view.stacked ? QRectOf(laneOf(channel).rect) : plot).intersected(plot);
                const std::pair<int, int> reach = pass == 0 ? bandRows[index] : traceRows[index];
                if (!canvas.SetClip(std::max(lane.top() - plot.top(), reach.first),
                                    std::min(lane.bottom() - plot.top(), reach.second)))
                    continue;
                const std::size_t base = index * static_cast<std::size_t>(width);
                const QColor colour = TrendChannelColour(channel);
                // Strips do not overlap, so a band there lies on nothing
                // but the empty layer: written, not blended.
                if (pass == 0)
                    canvas.Columns(m_bandTop.data() + base, m_bandBottom.data() + base, width,
                                   qPremultiply(qRgba(colour.red(), colour.green(), colour.blue(), kBandAlpha)),
                                   !view.stacked);
                else
                    canvas.Columns(m_top.data() + base, m_bottom.data() + base, width, colour.rgb(), false);
            }
        }
        painter.drawImage(QPoint(plot.left(), plot.top() + sliceTop), m_layer, QRect(0, 0, width, rows));
    }

    // The channel's digit (as its name ends) where its trace ends in view.
    const QFontMetrics metrics(painter.font());
    for (const TrendEndLabel& label : presenter.EndLabels(lanes, metrics.height())) {
        painter.setPen(TrendChannelColour(label.channel));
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
        const QColor colour = marker->reset ? kResetColour : disconnect ? kDisconnectColour : kPauseColour;
        painter.setPen(QPen(colour, disconnect ? 2 : 1,
                            marker->reset ? Qt::DashLine : disconnect ? Qt::DotLine : Qt::SolidLine));
        painter.drawLine(QPointF(marker->x, plot.top()), QPointF(marker->x, plot.bottom()));
        const QString text = QString::fromLatin1(marker->label);
        const int width = metrics.horizontalAdvance(text);
        painter.setPen(colour);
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
    if (!cursor.ring)
        return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(TrendChannelColour(cursor.channel), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(cursor.ringX, cursor.ringY), 4, 4);
    painter.setRenderHint(QPainter::Antialiasing, false);
}
