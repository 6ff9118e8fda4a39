// The "Line health" window: the verdict in colour with its reason, the
// counters of this connection and since start, rates over the last minute,
// the driver's own error counters, and the last hour of corrected and lost
// per minute. A window of its own beside dialog 102, refreshed with the
// console's tick while it is shown.
#pragma once

#include <QTimer>
#include <QWidget>

#include <vector>

#include "session/Session.h"

class QLabel;
class QTableWidget;
class CHealthHistoryView;

class CLineHealthWindow : public QWidget {
    Q_OBJECT
public:
    explicit CLineHealthWindow(Session& session, QWidget* parent = nullptr);

    // Takes a new snapshot and shows it (the tick does this while shown).
    void Refresh();

    // For tests: the verdict word as shown, and one counter cell.
    QString VerdictText() const;
    QString Cell(int row, int column) const;
    // The row of a counter, by its name in the window or in velmora-cli and the JSON.
    int RowOf(const QString& counterName) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Session& m_session;
    QLabel* m_pVerdict = nullptr;
    QLabel* m_pReason = nullptr;
    QTableWidget* m_pCounters = nullptr;
    QTableWidget* m_pKernel = nullptr;
    CHealthHistoryView* m_pHistory = nullptr;
    QTimer m_refreshTimer;
};
