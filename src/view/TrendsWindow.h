// The "Trends" window: the sixteen channels against time, beside dialog
// 102. A plot with a legend of channels to show or hide, buttons (each
// with a key) to pause, follow the newest readings, stack the channels in
// strips or draw them in one plot, autoscale, show the
// deviation bands, zoom, show the whole day, and save what is in view as
// CSV or PNG (the window says where it saved), and a readout of the cursor.
// With the session's channel configuration, each configured channel's alarm
// limits are lines in its strip, and Units (or a legend box's context menu)
// draws configured channels in their engineering units. The console's
// trends model fills from start whether or not this window is open.
#pragma once

#include <QWidget>

#include <array>

#include "session/Session.h"

class QAction;
class QCheckBox;
class QLabel;
class CTrendsPlot;

class CTrendsWindow : public QWidget {
    Q_OBJECT
public:
    explicit CTrendsWindow(Session& session, QWidget* parent = nullptr);

    CTrendsPlot* Plot() const { return m_pPlot; }
    QCheckBox* ChannelBox(int channel) const { return m_channelBoxes[static_cast<std::size_t>(channel)]; }
    QAction* PauseAction() const { return m_pPause; }
    QAction* FollowAction() const { return m_pFollow; }
    QAction* AutoscaleAction() const { return m_pAutoscale; }
    QAction* BandAction() const { return m_pBand; }
    QAction* StackedAction() const { return m_pStacked; }
    QAction* CursorAction() const { return m_pCursor; }
    QAction* UnitsAction() const { return m_pUnits; }
    QLabel* ReadoutLabel() const { return m_pReadout; }
    QLabel* SavedLabel() const { return m_pSaved; }
    QString ReadoutText() const;
    QString StatusText() const;
    // "Saved 400 rows to /path/view.csv" after a save, or why it failed.
    QString SavedText() const;
    // Space on the plot: pause; paused, resume and follow the newest.
    void PauseOrFollow();
    // Takes the session's channel configuration in force (also on a timer).
    void SyncConfiguration();

    // Saves the readings in view (shown channels, time range) with the
    // columns of velmora-cli monitor --csv; false with the reason in error.
    bool ExportCsv(const QString& path, QString& error) const;
    // Saves the plot as it is drawn.
    bool ExportPng(const QString& path);
    // The same, and the window's line says where it saved (or why not).
    bool SaveCsvAndSay(const QString& path);
    bool SavePngAndSay(const QString& path);

private:
    QAction* AddAction(const QString& text, const QList<QKeySequence>& keys, bool checkable);
    void SyncWithView();
    void AskAndExportCsv();
    void AskAndExportPng();
    void Say(const QString& text);
    void ShowChannelMenu(int channel, const QPoint& at);

    Session& m_session;
    CTrendsPlot* m_pPlot = nullptr;
    std::array<QCheckBox*, CHANNEL_COUNT> m_channelBoxes{};
    QAction* m_pPause = nullptr;
    QAction* m_pFollow = nullptr;
    QAction* m_pAutoscale = nullptr;
    QAction* m_pBand = nullptr;
    QAction* m_pStacked = nullptr;
    QAction* m_pCursor = nullptr;
    QAction* m_pUnits = nullptr;
    QLabel* m_pReadout = nullptr;
    QLabel* m_pStatus = nullptr;
    QLabel* m_pSaved = nullptr;
};
