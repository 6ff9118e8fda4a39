// The trends plot as a widget: paints with CTrendsRenderer, follows the
// newest readings, zooms on the wheel (about the pointer), pans on a drag,
// reads out under a cursor that follows the pointer or the keyboard, and
// repaints on its own timer while shown and only when something changed.
// What each of those does to the view is the TrendsPresenter's; the widget
// turns Qt's events into its commands.
//
// Keys: + and - zoom, Left and Right pan, Home shows the whole history, End
// follows the newest again; Shift+Left and Shift+Right move the cursor
// (Ctrl for larger steps), Up and Down pick the channel it reads out; Space
// asks the window to pause, or, paused, to resume and follow the newest.
// For screen readers the plot is "Trends plot", its description the
// cursor's readout as it moves.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <cstdint>

#include "present/TrendsPresenter.h"
#include "trends/TrendsModel.h"
#include "view/TrendsRenderer.h"

class CTrendsPlot : public QWidget {
    Q_OBJECT
public:
    // How often the plot looks for new readings while shown. It repaints for
    // them once the view has moved by a pixel's time, so at most this often
    // and at least every PACE_MAX_MS, and no sooner than keeps its painting
    // within 1 / PAINT_SHARE of a core (a large plot on a slow or busy
    // machine follows a little less often instead of taking more).
    static constexpr int REFRESH_MS = TrendsPresenter::REFRESH_MS;
    static constexpr int PACE_MAX_MS = TrendsPresenter::PACE_MAX_MS;
    static constexpr int PAINT_SHARE = TrendsPresenter::PAINT_SHARE;
    // The narrowest and widest time range a zoom reaches, in seconds.
    static constexpr double MIN_SPAN = TrendsPresenter::MIN_SPAN;
    static constexpr double MAX_SPAN = TrendsPresenter::MAX_SPAN;

    explicit CTrendsPlot(const TrendsModel& model, QWidget* parent = nullptr);

    const TrendsViewState& View() const { return m_presenter.View(); }
    const QRect PlotRect() const { return CTrendsRenderer::PlotArea(rect()); }

    // --- the operator's commands (also bound to keys and the window's buttons) ---
    void SetFollow(bool follow);
    void SetAutoscale(bool autoscale);
    void SetBand(bool band);
    void SetStacked(bool stacked);
    void SetChannelShown(int channel, bool shown);
    // Multiplies the span by factor (below 1 zooms in) about time `anchor`.
    void ZoomBy(double factor, double anchor);
    // Zooms about the cursor when shown, else about the middle (the right
    // edge while following).
    void ZoomStep(double factor);
    void PanBy(double seconds);
    void SetRange(double from, double to);
    void ShowWholeHistory();
    void SetCursor(bool shown, double seconds, int channel);
    void MoveCursorBy(int pixels);
    void StepCursorChannel(int step);
    // The channels' configuration (units, limits) to draw by.
    void SetConfiguration(const std::optional<AlarmConfiguration>& configuration);
    // Every configured channel in its units, or all in counts; one channel.
    void SetUnits(bool units);
    void SetChannelUnits(int channel, bool units);
    const TrendsPresenter& Presenter() const { return m_presenter; }
    const CTrendsRenderer& Renderer() const { return m_renderer; }

    // Follows the model: the newest readings into view (while following)
    // and a repaint when anything changed.
    void Refresh();
    // The timer's call: Refresh once a pixel's time has passed since the
    // last paint (a repaint sooner would draw the same pixels).
    void Tick();

    // "time  channel  reading  deviation" under the cursor, or "".
    QString ReadoutText() const;
    // "10 min in view, following".
    QString StatusText() const;
    // The plot as a picture of its own size.
    QImage Picture();

signals:
    // The view changed (range, switches, cursor): the window updates its
    // buttons and readout.
    void ViewChanged();
    // Space: pause, or resume and follow.
    void PauseOrFollowRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Changed();

    const TrendsModel& m_model;
    CTrendsRenderer m_renderer;
    TrendsPresenter m_presenter;
    QTimer m_refreshTimer;
    QElapsedTimer m_sincePaint;
    double m_paintMs = 0;  // how long the last paint took
    std::uint64_t m_paintedVersion = ~std::uint64_t{0};
    bool m_bDragging = false;
    double m_dragStartX = 0;
    double m_dragStartFrom = 0;
};
