#include "view/TrendsPlot.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Room right of the newest reading while following, as a part of the span.
constexpr double kFollowHeadroom = 0.02;
// How far from the pointer (in pixels) the cursor looks for a reading.
constexpr double kCursorReach = 4;

}  // namespace

CTrendsPlot::CTrendsPlot(const TrendsModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_renderer(model)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setMinimumSize(420, 220);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setToolTip(QStringLiteral("Wheel: zoom; drag: pan; +/-, arrows, Home, End; Shift+arrows move the cursor, "
                              "Up/Down pick its channel"));
    m_refreshTimer.setInterval(REFRESH_MS);
    connect(&m_refreshTimer, &QTimer::timeout, this, &CTrendsPlot::Tick);
}

void CTrendsPlot::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Refresh();
    m_refreshTimer.start();
}

void CTrendsPlot::hideEvent(QHideEvent* event)
{
    // Closed, the window costs nothing: the model fills on without it.
    m_refreshTimer.stop();
    QWidget::hideEvent(event);
}

void CTrendsPlot::Refresh()
{
    bool moved = false;
    if (m_view.follow) {
        const TrendSpan span = m_model.Span();
        if (span.any) {
            const double width = m_view.Span();
            const double to = span.horizon + width * kFollowHeadroom;
            if (to != m_view.to) {
                m_view.to = to;
                m_view.from = to - width;
                moved = true;
            }
        }
    }
    // Paused, what is in view does not change while the readings come in.
    const bool newReadings = m_model.Version() != m_paintedVersion && !m_model.IsPaused();
    if (moved || newReadings)
        update();
    if (moved)
        emit ViewChanged();
}

void CTrendsPlot::Tick()
{
    const double secondsPerPixel = m_view.Span() / std::max(PlotRect().width(), 1);
    const double wanted = std::max(secondsPerPixel * 1000, m_paintMs * PAINT_SHARE);
    const auto pace = std::clamp(static_cast<qint64>(wanted), qint64{REFRESH_MS}, qint64{PACE_MAX_MS});
    // Half a tick early is on time: the next tick would be half a tick late.
    if (m_sincePaint.isValid() && m_sincePaint.elapsed() + REFRESH_MS / 2 < pace)
        return;
    Refresh();
}

void CTrendsPlot::paintEvent(QPaintEvent*)
{
    m_sincePaint.start();
    m_paintedVersion = m_model.Version();
    QPainter painter(this);
    m_renderer.Paint(painter, rect(), m_view);
    m_paintMs = static_cast<double>(m_sincePaint.nsecsElapsed()) / 1e6;
}

QImage CTrendsPlot::Picture()
{
    QImage picture(size(), QImage::Format_RGB32);
    QPainter painter(&picture);
    m_renderer.Paint(painter, picture.rect(), m_view);
    return picture;
}

void CTrendsPlot::Changed()
{
    update();
    emit ViewChanged();
}

void CTrendsPlot::SetFollow(bool follow)
{
    if (follow == m_view.follow)
        return;
    m_view.follow = follow;
    Refresh();
    Changed();
}

void CTrendsPlot::SetAutoscale(bool autoscale)
{
    m_view.autoscale = autoscale;
    Changed();
}

void CTrendsPlot::SetStacked(bool stacked)
{
    m_view.stacked = stacked;
    Changed();
}

void CTrendsPlot::SetBand(bool band)
{
    m_view.band = band;
    Changed();
}

void CTrendsPlot::SetChannelShown(int channel, bool shown)
{
    if (channel < 0 || channel >= CHANNEL_COUNT)
        return;
    if (shown)
        m_view.channels |= 1u << channel;
    else
        m_view.channels &= ~(1u << channel);
    if (!shown && m_view.cursorChannel == channel)
        m_view.cursorChannel = -1;
    Changed();
}

void CTrendsPlot::ZoomBy(double factor, double anchor)
{
    const double span = m_view.Span();
    const double wanted = std::clamp(span * factor, MIN_SPAN, MAX_SPAN);
    // While following, the newest reading stays at the right edge.
    if (m_view.follow)
        anchor = m_view.to;
    m_view.from = anchor - (anchor - m_view.from) * wanted / span;
    m_view.to = m_view.from + wanted;
    Changed();
}

void CTrendsPlot::ZoomStep(double factor)
{
    const double anchor = m_view.cursorShown ? m_view.cursorTime : (m_view.from + m_view.to) / 2;
    ZoomBy(factor, anchor);
}

void CTrendsPlot::PanBy(double seconds)
{
    m_view.follow = false;
    m_view.from += seconds;
    m_view.to += seconds;
    Changed();
}

void CTrendsPlot::SetRange(double from, double to)
{
    m_view.follow = false;
    m_view.from = from;
    m_view.to = std::max(to, from + MIN_SPAN);
    Changed();
}

void CTrendsPlot::ShowWholeHistory()
{
    const TrendSpan span = m_model.Span();
    if (!span.any)
        return;
    const double width = std::clamp(span.horizon - span.oldest, MIN_SPAN, MAX_SPAN) / (1 - kFollowHeadroom);
    m_view.to = span.horizon + width * kFollowHeadroom;
    m_view.from = m_view.to - width;
    m_view.follow = true;
    Changed();
}

void CTrendsPlot::SetCursor(bool shown, double seconds, int channel)
{
    m_view.cursorShown = shown;
    m_view.cursorTime = seconds;
    m_view.cursorChannel = channel >= 0 && channel < CHANNEL_COUNT && m_view.Shows(channel) ? channel : -1;
    Changed();
}

void CTrendsPlot::MoveCursorBy(int pixels)
{
    const QRect plot = PlotRect();
    const double secondsPerPixel = m_view.Span() / std::max(plot.width(), 1);
    if (!m_view.cursorShown)
        m_view.cursorTime = (m_view.from + m_view.to) / 2;
    else
        m_view.cursorTime = std::clamp(m_view.cursorTime + pixels * secondsPerPixel, m_view.from,
                                       m_view.to - secondsPerPixel);
    m_view.cursorShown = true;
    m_bKeyboardCursor = true;
    if (m_view.cursorChannel < 0)
        StepCursorChannel(1);
    Changed();
}

void CTrendsPlot::StepCursorChannel(int step)
{
    if (!m_view.cursorShown) {
        m_view.cursorShown = true;
        m_view.cursorTime = (m_view.from + m_view.to) / 2;
        m_bKeyboardCursor = true;
    }
    int channel = m_view.cursorChannel;
    for (int tries = 0; tries < CHANNEL_COUNT; ++tries) {
        channel = channel < 0 ? (step > 0 ? 0 : CHANNEL_COUNT - 1)
                              : (channel + step + CHANNEL_COUNT) % CHANNEL_COUNT;
        if (m_view.Shows(channel)) {
            m_view.cursorChannel = channel;
            break;
        }
    }
    Changed();
}

int CTrendsPlot::ChannelNearest(double x, double y) const
{
    const QRect plot = PlotRect();
    const std::vector<TrendLane> lanes = CTrendsRenderer::Lanes(plot, m_view);
    // Stacked, the strip under the pointer.
    if (m_view.stacked) {
        for (const TrendLane& lane : lanes)
            if (y >= lane.rect.top() - 1 && y <= lane.rect.bottom() + 1)
                return lane.channel;
        return -1;
    }
    // In one plot, the trace passing nearest to the pointer.
    const int column = static_cast<int>(x) - plot.left();
    int best = -1;
    double bestDistance = 1e300;
    for (const TrendChannelColumns& channel : m_renderer.LastColumns()) {
        const auto lane = std::find_if(lanes.begin(), lanes.end(),
                                       [&channel](const TrendLane& l) { return l.channel == channel.channel; });
        if (lane == lanes.end())
            continue;
        const int count = static_cast<int>(channel.columns.size());
        for (int k = std::max(column - 3, 0); k <= std::min(column + 3, count - 1); ++k) {
            const TrendColumn& c = channel.columns[static_cast<std::size_t>(k)];
            if (!c.filled)
                continue;
            const double top = CTrendsRenderer::YOf(*lane, c.high);
            const double bottom = CTrendsRenderer::YOf(*lane, c.low);
            const double distance = (y < top ? top - y : y > bottom ? y - bottom : 0) + std::abs(k - column) * 0.5;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = channel.channel;
            }
        }
    }
    return best;
}

QString CTrendsPlot::ReadoutText() const
{
    if (!m_view.cursorShown)
        return QString();
    const QRect plot = PlotRect();
    const double secondsPerPixel = m_view.Span() / std::max(plot.width(), 1);
    QString text = m_renderer.LocalTimeText(m_view.cursorTime, true);
    if (m_view.cursorChannel < 0)
        return text + QStringLiteral("  (no channel near)");
    const auto reading = m_model.ReadingNear(m_view.cursorChannel, m_view.cursorTime, kCursorReach * secondsPerPixel);
    if (!reading)
        return text + QStringLiteral("  channel %1: no reading here").arg(m_view.cursorChannel);
    const QString deviation = std::isnan(reading->deviation)
                                  ? QStringLiteral("none yet")
                                  : QString::number(static_cast<double>(reading->deviation), 'g', 4);
    if (reading->bucket)
        return QStringLiteral("%1  channel %2  mean %3 (%4..%5 in this second)  deviation %6")
            .arg(m_renderer.LocalTimeText(reading->seconds, false))
            .arg(m_view.cursorChannel)
            .arg(static_cast<double>(reading->value), 0, 'f', 1)
            .arg(static_cast<double>(reading->low))
            .arg(static_cast<double>(reading->high))
            .arg(deviation);
    return QStringLiteral("%1  channel %2  reading %3  deviation %4")
        .arg(m_renderer.LocalTimeText(reading->seconds, true))
        .arg(m_view.cursorChannel)
        .arg(static_cast<double>(reading->value))
        .arg(deviation);
}

void CTrendsPlot::wheelEvent(QWheelEvent* event)
{
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0) {
        event->ignore();
        return;
    }
    const double anchor = CTrendsRenderer::TimeAt(PlotRect(), m_view, event->position().x());
    ZoomBy(std::pow(0.8, notches), anchor);
    event->accept();
}

void CTrendsPlot::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    m_bDragging = true;
    m_dragStartX = event->position().x();
    m_dragStartFrom = m_view.from;
    event->accept();
}

void CTrendsPlot::mouseMoveEvent(QMouseEvent* event)
{
    const double x = event->position().x();
    if (m_bDragging && (event->buttons() & Qt::LeftButton)) {
        const double span = m_view.Span();
        const double seconds = -(x - m_dragStartX) / std::max(PlotRect().width(), 1) * span;
        if (seconds != 0)
            m_view.follow = false;
        m_view.from = m_dragStartFrom + seconds;
        m_view.to = m_view.from + span;
        Changed();
        return;
    }
    if (!PlotRect().contains(event->position().toPoint()))
        return;
    m_bKeyboardCursor = false;
    m_view.cursorShown = true;
    m_view.cursorTime = CTrendsRenderer::TimeAt(PlotRect(), m_view, x);
    const int nearest = ChannelNearest(x, event->position().y());
    if (nearest >= 0)
        m_view.cursorChannel = nearest;
    Changed();
}

void CTrendsPlot::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_bDragging = false;
    QWidget::mouseReleaseEvent(event);
}

void CTrendsPlot::leaveEvent(QEvent* event)
{
    if (!m_bKeyboardCursor && m_view.cursorShown) {
        m_view.cursorShown = false;
        Changed();
    }
    QWidget::leaveEvent(event);
}

void CTrendsPlot::keyPressEvent(QKeyEvent* event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const int direction = event->key() == Qt::Key_Left ? -1 : 1;
        if (shift)
            MoveCursorBy(direction * (control ? 10 : 1));
        else
            PanBy(direction * m_view.Span() / 10);
        break;
    }
    case Qt::Key_Up:
        StepCursorChannel(1);
        break;
    case Qt::Key_Down:
        StepCursorChannel(-1);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}
