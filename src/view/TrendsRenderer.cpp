#include "view/TrendsRenderer.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QImage>
#include <QLineF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <utility>

#include "view/TrendsPalette.h"

namespace {

// Margins around the plot: values on the left, times below, marker labels
// above, channel numbers on the right.
constexpr int kLeftMargin = 58;
constexpr int kTopMargin = 18;
constexpr int kRightMargin = 26;
constexpr int kBottomMargin = 22;

const QColor kGridColour(0xE4, 0xE4, 0xE4);
const QColor kAxisTextColour(0x40, 0x40, 0x40);
const QColor kResetColour(0x55, 0x55, 0x55);
const QColor kPauseColour(0xB2, 0x18, 0x2B);  // no channel has it

// Time steps a tick may take, in seconds, from a millisecond to six hours.
const double kTimeSteps[] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30,
                             60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600};

double NiceValueStep(double range, int ticks)
{
    const double raw = range / std::max(ticks, 1);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * magnitude >= raw)
            return factor * magnitude;
    return 10 * magnitude;
}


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
// as YOf places them; far outside the plot is as good as just outside.
class RowMap {
public:
    RowMap(const TrendLane& lane, const QRect& plot)
        : m_bottom(lane.rect.bottom()),
          m_low(lane.low),
          m_scale((lane.rect.height() - 1) / std::max(lane.high - lane.low, 1e-9)),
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

QRect CTrendsRenderer::PlotArea(const QRect& area)
{
    return area.adjusted(kLeftMargin, kTopMargin, -kRightMargin, -kBottomMargin);
}

double CTrendsRenderer::TimeAt(const QRect& plot, const TrendsViewState& view, double x)
{
    return view.from + (x - plot.left()) / std::max(plot.width(), 1) * view.Span();
}

double CTrendsRenderer::XOf(const QRect& plot, const TrendsViewState& view, double seconds)
{
    return plot.left() + (seconds - view.from) / view.Span() * plot.width();
}

double CTrendsRenderer::YOf(const TrendLane& lane, double value)
{
    const double range = std::max(lane.high - lane.low, 1e-9);
    return lane.rect.bottom() - (value - lane.low) / range * (lane.rect.height() - 1);
}

std::vector<TrendLane> CTrendsRenderer::Lanes(const QRect& plot, const TrendsViewState& view)
{
    std::vector<TrendLane> lanes;
    int shown = 0;
    for (int channel = 0; channel < 16; ++channel)
        shown += view.Shows(channel) ? 1 : 0;
    const double height = static_cast<double>(plot.height()) / std::max(shown, 1);
    for (int channel = 0; channel < 16; ++channel) {
        if (!view.Shows(channel))
            continue;
        if (!view.stacked) {
            lanes.push_back({channel, plot, view.valueLow, view.valueHigh});
            continue;
        }
        // A pixel of space above and below each strip.
        const int index = static_cast<int>(lanes.size());
        const int top = plot.top() + static_cast<int>(std::lround(index * height));
        const int bottom = plot.top() + static_cast<int>(std::lround((index + 1) * height));
        const QRect strip(plot.left(), top + 1, plot.width(), std::max(bottom - top - 2, 1));
        lanes.push_back({channel, strip, view.laneLow[static_cast<std::size_t>(channel)],
                         view.laneHigh[static_cast<std::size_t>(channel)]});
    }
    return lanes;
}

QString CTrendsRenderer::LocalTimeText(double seconds, bool millis) const
{
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(m_model.UtcMicrosAt(seconds) / 1000);
    return when.toString(millis ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
}

void CTrendsRenderer::Paint(QPainter& painter, const QRect& area, TrendsViewState& view)
{
    painter.save();
    painter.fillRect(area, Qt::white);
    const QRect plot = PlotArea(area);
    if (plot.width() < 2 || plot.height() < 2 || view.Span() <= 0) {
        painter.restore();
        return;
    }
    m_model.Decimate(view.channels, view.from, view.to, plot.width(), view.band, m_columns);
    if (view.autoscale)
        FitValues(view);

    painter.setRenderHint(QPainter::Antialiasing, false);
    const std::vector<TrendLane> lanes = Lanes(plot, view);
    if (view.stacked)
        PaintLaneAxes(painter, lanes);
    else
        PaintValueAxis(painter, plot, view);
    PaintTimeAxis(painter, plot, view);
    PaintMarkers(painter, plot, view);
    PaintTraces(painter, plot, view, lanes);
    PaintCursor(painter, plot, view, lanes);
    painter.setPen(kAxisTextColour);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(plot.adjusted(0, 0, -1, -1));

    if (m_model.IsPaused()) {
        const QString text = QStringLiteral("PAUSED: readings keep arriving");
        const QFontMetrics metrics(painter.font());
        QRect badge(0, 0, metrics.horizontalAdvance(text) + 12, metrics.height() + 6);
        badge.moveTopRight(plot.topRight() + QPoint(-6, 6));
        painter.fillRect(badge, kPauseColour);
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter, text);
    }
    painter.restore();
}

void CTrendsRenderer::FitValues(TrendsViewState& view) const
{
    // Lowest and highest in view, with a margin; a flat trace sits in the
    // middle of a range of two.
    const auto fit = [&view](const TrendChannelColumns& channel, float& low, float& high, bool& any) {
        for (const TrendColumn& column : channel.columns) {
            if (!column.filled)
                continue;
            const float columnLow = view.band ? column.bandLow : column.low;
            const float columnHigh = view.band ? column.bandHigh : column.high;
            low = any ? std::min(low, columnLow) : columnLow;
            high = any ? std::max(high, columnHigh) : columnHigh;
            any = true;
        }
    };
    const auto widen = [](float low, float high, double& outLow, double& outHigh) {
        const double range = std::max(static_cast<double>(high) - low, 2.0);
        const double middle = (static_cast<double>(high) + low) / 2;
        outLow = middle - range * 0.55;
        outHigh = middle + range * 0.55;
    };
    float low = 0;
    float high = 0;
    bool any = false;
    for (const TrendChannelColumns& channel : m_columns) {
        float laneLow = 0;
        float laneHigh = 0;
        bool laneAny = false;
        fit(channel, laneLow, laneHigh, laneAny);
        if (!laneAny)
            continue;
        const auto i = static_cast<std::size_t>(channel.channel);
        widen(laneLow, laneHigh, view.laneLow[i], view.laneHigh[i]);
        low = any ? std::min(low, laneLow) : laneLow;
        high = any ? std::max(high, laneHigh) : laneHigh;
        any = true;
    }
    if (any)
        widen(low, high, view.valueLow, view.valueHigh);
}

void CTrendsRenderer::PaintValueAxis(QPainter& painter, const QRect& plot, const TrendsViewState& view) const
{
    const double range = view.valueHigh - view.valueLow;
    if (!(range > 0))
        return;
    const double step = NiceValueStep(range, std::max(plot.height() / 45, 2));
    const QFontMetrics metrics(painter.font());
    const TrendLane whole{0, plot, view.valueLow, view.valueHigh};
    for (double value = std::ceil(view.valueLow / step) * step; value <= view.valueHigh; value += step) {
        const double y = YOf(whole, value);
        painter.setPen(kGridColour);
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(kAxisTextColour);
        const QString text = QString::number(value, 'g', 6);
        painter.drawText(QRectF(0, y - metrics.height() / 2.0, plot.left() - 6, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, text);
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
        painter.setPen(kGridColour);
        painter.drawLine(lane.rect.topLeft() - QPoint(0, 1), lane.rect.topRight() - QPoint(0, 1));
        painter.drawLine(lane.rect.bottomLeft() + QPoint(0, 1), lane.rect.bottomRight() + QPoint(0, 1));
        painter.setPen(TrendChannelColour(lane.channel));
        painter.drawText(QRect(0, lane.rect.top(), lane.rect.left() - 6, lane.rect.height()),
                         Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("A/D-%1").arg(lane.channel));
        if (lane.rect.height() >= 2 * smallMetrics.height()) {
            const QFont normal = painter.font();
            painter.setFont(small);
            painter.setPen(kAxisTextColour);
            painter.drawText(lane.rect.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                             QString::number(lane.high, 'f', 0));
            painter.drawText(lane.rect.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignBottom,
                             QString::number(lane.low, 'f', 0));
            painter.setFont(normal);
        }
    }
}

void CTrendsRenderer::PaintTimeAxis(QPainter& painter, const QRect& plot, const TrendsViewState& view) const
{
    const double pixelsPerSecond = plot.width() / view.Span();
    double step = kTimeSteps[std::size(kTimeSteps) - 1];
    for (const double candidate : kTimeSteps)
        if (candidate * pixelsPerSecond >= 110) {
            step = candidate;
            break;
        }
    // Ticks fall on whole steps of the local wall clock.
    const double utcSecondsAtZero = static_cast<double>(m_model.UtcMicrosAt(0)) / 1e6;
    const QDateTime atEnd = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>((utcSecondsAtZero + view.to) * 1000));
    const double localAtZero = utcSecondsAtZero + atEnd.offsetFromUtc();
    const bool millis = step < 1;
    const QFontMetrics metrics(painter.font());
    for (double local = std::ceil((localAtZero + view.from) / step) * step; local - localAtZero < view.to;
         local += step) {
        const double seconds = local - localAtZero;
        const double x = XOf(plot, view, seconds);
        painter.setPen(kGridColour);
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        painter.setPen(kAxisTextColour);
        const QString text = step >= 60 && std::fmod(step, 60) == 0
                                 ? LocalTimeText(seconds, false).left(5)
                                 : LocalTimeText(seconds, millis);
        const int width = metrics.horizontalAdvance(text);
        painter.drawText(QPointF(x - width / 2.0, plot.bottom() + metrics.ascent() + 5), text);
    }
}

void CTrendsRenderer::PaintTraces(QPainter& painter, const QRect& plot, const TrendsViewState& view,
                                  const std::vector<TrendLane>& lanes)
{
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
    const std::size_t runs = m_columns.size() * static_cast<std::size_t>(width);
    m_bandTop.assign(view.band ? runs : 0, 1);  // top below bottom: empty
    m_bandBottom.assign(view.band ? runs : 0, 0);
    m_top.assign(runs, 1);
    m_bottom.assign(runs, 0);
    // The rows each channel's bands and traces reach, first to last.
    std::vector<std::pair<int, int>> bandRows(m_columns.size(), {plot.height(), -1});
    std::vector<std::pair<int, int>> traceRows(m_columns.size(), {plot.height(), -1});
    for (std::size_t index = 0; index < m_columns.size(); ++index) {
        const TrendChannelColumns& channel = m_columns[index];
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
            for (std::size_t index = 0; index < m_columns.size(); ++index) {
                const int channel = m_columns[index].channel;
                const QRect lane = (view.stacked ? laneOf(channel).rect : plot).intersected(plot);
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

    // The channel's number where its trace ends in view.
    const QFontMetrics metrics(painter.font());
    for (const TrendChannelColumns& channel : m_columns) {
        const TrendLane& lane = laneOf(channel.channel);
        for (std::size_t k = channel.columns.size(); k-- > 0;) {
            const TrendColumn& c = channel.columns[k];
            if (!c.filled)
                continue;
            const double y = std::clamp(YOf(lane, c.last), double(lane.rect.top()), double(lane.rect.bottom()));
            painter.setPen(TrendChannelColour(channel.channel));
            painter.drawText(QPointF(plot.right() + 4, y + metrics.ascent() / 2.0 - 1),
                             QString::number(channel.channel));
            break;
        }
    }
}

void CTrendsRenderer::PaintMarkers(QPainter& painter, const QRect& plot, const TrendsViewState& view) const
{
    const QFontMetrics metrics(painter.font());
    for (const TrendMarker& marker : m_model.Markers(view.from, view.to)) {
        const double x = XOf(plot, view, marker.seconds);
        const bool reset = marker.kind == TrendMarkerKind::Reset;
        QPen pen(reset ? kResetColour : kPauseColour, 1, reset ? Qt::DashLine : Qt::SolidLine);
        painter.setPen(pen);
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        const QString text = reset ? QStringLiteral("reset") : QStringLiteral("paused");
        painter.drawText(QPointF(x - metrics.horizontalAdvance(text) / 2.0, plot.top() - 4), text);
    }
}

void CTrendsRenderer::PaintCursor(QPainter& painter, const QRect& plot, const TrendsViewState& view,
                                  const std::vector<TrendLane>& lanes) const
{
    if (!view.cursorShown || view.cursorTime < view.from || view.cursorTime >= view.to)
        return;
    const double x = XOf(plot, view, view.cursorTime);
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    if (view.cursorChannel < 0)
        return;
    const double secondsPerPixel = view.Span() / plot.width();
    const auto reading = m_model.ReadingNear(view.cursorChannel, view.cursorTime, 4 * secondsPerPixel);
    if (!reading)
        return;
    const auto lane = std::find_if(lanes.begin(), lanes.end(),
                                   [&view](const TrendLane& l) { return l.channel == view.cursorChannel; });
    if (lane == lanes.end())
        return;
    const QPointF at(XOf(plot, view, reading->seconds), YOf(*lane, reading->value));
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(TrendChannelColour(view.cursorChannel), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(at, 4, 4);
    painter.setRenderHint(QPainter::Antialiasing, false);
}
