/*
 * Puts the trends model on screen and turns mouse and keyboard input into changes of the view. The
 * presenter holds the view and the cursor, the renderer draws them, and this widget passes events
 * to the first and paint requests to the second. Changes made by the operator or a caller end in
 * Changed, which repaints, updates the description for screen readers and emits ViewChanged. New
 * readings come in by a timer that runs only while the widget is shown and slows to the pace the
 * presenter derives from the last paint's cost.
 */
#include "view/TrendsPlot.h"

#include <QAccessible>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

CTrendsPlot::CTrendsPlot(const TrendsModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_presenter(model)
{
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events come only while a button is held, and the cursor could not
    // follow a hovering pointer.
    setMouseTracking(true);
    setMinimumSize(420, 220);
    // Qt no longer clears the background before a paint, so the renderer has to cover the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setToolTip(QStringLiteral("Wheel: zoom; drag: pan; +/-, arrows, Home, End; Shift+arrows move the cursor, "
                              "Up/Down pick its channel; Space: pause, or resume and follow"));
    setAccessibleName(QStringLiteral("Trends plot"));
    setAccessibleDescription(QStringLiteral("No cursor. Shift+Left or Shift+Right places it."));
    m_refreshTimer.setInterval(REFRESH_MS);
    connect(&m_refreshTimer, &QTimer::timeout, this, &CTrendsPlot::Tick);
}

void CTrendsPlot::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Catches up at once with what arrived while hidden, without waiting for the first tick.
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
    const bool moved = m_presenter.FollowNewest();
    // Paused, what is in view does not change while the readings come in.
    const bool newReadings = m_model.Version() != m_paintedVersion && !m_model.IsPaused();
    if (moved || newReadings)
        update();
    if (moved)
        emit ViewChanged();
}

void CTrendsPlot::Tick()
{
    // With a tick of 100 ms and a pace of 500 ms, 460 ms since the last paint is enough, as 460 +
    // 50 is not below 500, while 440 ms is not. Before the first paint there is no pace to keep.
    const int pace = m_presenter.RepaintPaceMs(PlotRect().width(), m_paintMs);
    // Half a tick early is on time: the next tick would be half a tick late.
    if (m_sincePaint.isValid() && m_sincePaint.elapsed() + REFRESH_MS / 2 < pace)
        return;
    Refresh();
}

void CTrendsPlot::paintEvent(QPaintEvent*)
{
    // One clock serves twice: read at the end of this paint it gives the cost, and read in Tick it
    // gives the time since the paint began.
    m_sincePaint.start();
    m_paintedVersion = m_model.Version();
    QPainter painter(this);
    m_renderer.Paint(painter, rect(), m_presenter);
    m_paintMs = static_cast<double>(m_sincePaint.nsecsElapsed()) / 1e6;
}

QImage CTrendsPlot::Picture()
{
    // The image starts with undefined pixels, so here too the renderer must fill all of it. The
    // paint clock and painted version are left alone, so taking a picture does not disturb the
    // screen's pace.
    QImage picture(size(), QImage::Format_RGB32);
    QPainter painter(&picture);
    m_renderer.Paint(painter, picture.rect(), m_presenter);
    return picture;
}

void CTrendsPlot::Changed()
{
    update();
    // A screen reader on the plot hears the readout follow the cursor.
    const QString readout = ReadoutText();
    const QString description =
        readout.isEmpty() ? QStringLiteral("No cursor. Shift+Left or Shift+Right places it.") : readout;
    // Mouse moves come here often; the comparison keeps a screen reader from being told the same
    // text again.
    if (description != accessibleDescription()) {
        setAccessibleDescription(description);
        QAccessibleEvent event(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    }
    emit ViewChanged();
}

void CTrendsPlot::SetConfiguration(const std::optional<AlarmConfiguration>& configuration)
{
    if (m_presenter.SetConfiguration(configuration))
        Changed();
}

void CTrendsPlot::SetUnits(bool units)
{
    m_presenter.SetUnits(units);
    Changed();
}

void CTrendsPlot::SetChannelUnits(int channel, bool units)
{
    m_presenter.SetChannelUnits(channel, units);
    Changed();
}

void CTrendsPlot::SetFollow(bool follow)
{
    if (!m_presenter.SetFollow(follow))
        return;
    // The view is moved to the newest readings first, so that Changed reads the readout from the
    // new position.
    Refresh();
    Changed();
}

void CTrendsPlot::SetAutoscale(bool autoscale)
{
    m_presenter.SetAutoscale(autoscale);
    Changed();
}

void CTrendsPlot::SetStacked(bool stacked)
{
    m_presenter.SetStacked(stacked);
    Changed();
}

void CTrendsPlot::SetBand(bool band)
{
    m_presenter.SetBand(band);
    Changed();
}

void CTrendsPlot::SetChannelShown(int channel, bool shown)
{
    if (m_presenter.SetChannelShown(channel, shown))
        Changed();
}

void CTrendsPlot::ZoomBy(double factor, double anchor)
{
    m_presenter.ZoomBy(factor, anchor);
    Changed();
}

void CTrendsPlot::ZoomStep(double factor)
{
    m_presenter.ZoomStep(factor);
    Changed();
}

void CTrendsPlot::PanBy(double seconds)
{
    m_presenter.PanBy(seconds);
    Changed();
}

void CTrendsPlot::SetRange(double from, double to)
{
    m_presenter.SetRange(from, to);
    Changed();
}

void CTrendsPlot::ShowWholeHistory()
{
    if (m_presenter.ShowWholeHistory())
        Changed();
}

void CTrendsPlot::SetCursor(bool shown, double seconds, int channel)
{
    m_presenter.SetCursor(shown, seconds, channel);
    Changed();
}

void CTrendsPlot::MoveCursorBy(int pixels)
{
    m_presenter.MoveCursorBy(pixels, PlotRect().width());
    Changed();
}

void CTrendsPlot::StepCursorChannel(int step)
{
    m_presenter.StepCursorChannel(step);
    Changed();
}

QString CTrendsPlot::ReadoutText() const
{
    return QString::fromStdString(m_presenter.ReadoutText(PixelRectOf(PlotRect())));
}

QString CTrendsPlot::StatusText() const
{
    return QString::fromStdString(m_presenter.StatusText());
}

void CTrendsPlot::wheelEvent(QWheelEvent* event)
{
    // Qt counts 120 units to a wheel notch. One notch forward scales by 0.8, two by 0.64, and one
    // back by 1.25, which undoes one forward. A purely sideways scroll gives 0 and is left to the
    // parent.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0) {
        event->ignore();
        return;
    }
    const double anchor = CTrendsRenderer::TimeAt(PlotRect(), View(), event->position().x());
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
    // The drag keeps its starting point and the view's start at that moment. Each move is computed
    // from these and not from the previous move, so rounding does not add up.
    m_dragStartX = event->position().x();
    m_dragStartFrom = View().from;
    event->accept();
}

void CTrendsPlot::mouseMoveEvent(QMouseEvent* event)
{
    const double x = event->position().x();
    // The button state is checked as well, so a release that never reached the widget does not
    // leave the plot stuck to the pointer.
    if (m_bDragging && (event->buttons() & Qt::LeftButton)) {
        m_presenter.DragBy(m_dragStartFrom, x - m_dragStartX, PlotRect().width());
        Changed();
        return;
    }
    if (!PlotRect().contains(event->position().toPoint()))
        return;
    m_presenter.PointAt(PixelRectOf(PlotRect()), x, event->position().y());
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
    if (m_presenter.PointerLeft())
        Changed();
    QWidget::leaveEvent(event);
}

void CTrendsPlot::keyPressEvent(QKeyEvent* event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // Left is towards earlier times. With 60 seconds in view an arrow pans by 6; with Shift it
        // moves the cursor by 1 pixel, or by 10 with Ctrl as well.
        const int direction = event->key() == Qt::Key_Left ? -1 : 1;
        if (shift)
            MoveCursorBy(direction * (control ? 10 : 1));
        else
            PanBy(direction * View().Span() / 10);
        break;
    }
    case Qt::Key_Up:
        StepCursorChannel(1);
        break;
    case Qt::Key_Down:
        StepCursorChannel(-1);
        break;
    case Qt::Key_Space:
        // Only a request: the model is const here, so whoever receives the signal does the
        // pausing.
        emit PauseOrFollowRequested();
        break;
    default:
        // The base class ignores the key, which lets the parent window have it; accepting it here
        // would swallow the window's own keys.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}
