#include "view/TrendsRenderer.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QLineF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <iterator>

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
                                  const std::vector<TrendLane>& lanes) const
{
    const auto laneOf = [&lanes](int channel) -> const TrendLane& {
        for (const TrendLane& lane : lanes)
            if (lane.channel == channel)
                return lane;
        return lanes.front();
    };
    std::vector<QLineF> lines;
    lines.reserve(static_cast<std::size_t>(plot.width()) * 2);
    painter.setClipRect(plot);

    if (view.band) {
        for (const TrendChannelColumns& channel : m_columns) {
            const TrendLane& lane = laneOf(channel.channel);
            lines.clear();
            for (std::size_t k = 0; k < channel.columns.size(); ++k) {
                const TrendColumn& c = channel.columns[k];
                if (!c.filled)
                    continue;
                const double x = plot.left() + static_cast<double>(k) + 0.5;
                lines.emplace_back(x, YOf(lane, c.bandHigh), x, YOf(lane, c.bandLow));
            }
            QColor colour = TrendChannelColour(channel.channel);
            colour.setAlpha(48);
            painter.setPen(QPen(colour, 1));
            painter.drawLines(lines.data(), static_cast<int>(lines.size()));
        }
    }

    for (const TrendChannelColumns& channel : m_columns) {
        const TrendLane& lane = laneOf(channel.channel);
        lines.clear();
        int previous = -1;
        for (std::size_t k = 0; k < channel.columns.size(); ++k) {
            const TrendColumn& c = channel.columns[k];
            if (!c.filled)
                continue;
            const double x = plot.left() + static_cast<double>(k) + 0.5;
            const double yHigh = YOf(lane, c.high);
            const double yLow = YOf(lane, c.low);
            // A column of one value is still a pixel tall.
            if (yLow - yHigh < 1)
                lines.emplace_back(x, yHigh - 0.5, x, yHigh + 0.5);
            else
                lines.emplace_back(x, yHigh, x, yLow);
            if (c.joinsPrevious && previous >= 0) {
                const TrendColumn& p = channel.columns[static_cast<std::size_t>(previous)];
                lines.emplace_back(plot.left() + previous + 0.5, YOf(lane, p.last), x, YOf(lane, c.first));
            }
            previous = static_cast<int>(k);
        }
        painter.setPen(QPen(TrendChannelColour(channel.channel), 1));
        painter.drawLines(lines.data(), static_cast<int>(lines.size()));
    }
    painter.setClipping(false);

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
