// The "Alarms" window: the alarms that stand (since when, channel, name,
// kind, value, state in words and colour), acknowledged one at a time
// (Enter on the selected row, or the button) or all at once, and the
// history of the session's transitions, newest last. Made with the console
// and collecting the history from then on, shown or not.
#pragma once

#include <QTimer>
#include <QWidget>

#include "present/AlarmsPresenter.h"

class Session;
struct AlarmSnapshot;
class QAction;
class QLabel;
class QPushButton;
class QTableWidget;

inline constexpr const char* ALARMS_MENU_TEXT = "Alarms\u2026";

class CAlarmsWindow : public QWidget {
    Q_OBJECT
public:
    explicit CAlarmsWindow(Session& session, QWidget* parent);

    // The menus' item (Ctrl+M): shows this window.
    QAction* Action() const { return m_pAction; }

    // Takes the session's news into the history and, while shown, renews
    // the tables (the window's tick does this).
    void Refresh();
    // A new configuration was put in force: the session's count starts anew.
    void ConfigurationReplaced();

    // Acknowledges the selected alarm; false when none is selected or it had
    // nothing to acknowledge.
    bool AcknowledgeSelected();
    int AcknowledgeAll();

    QTableWidget* ActiveTable() const { return m_pActive; }
    QTableWidget* HistoryTable() const { return m_pHistory; }
    QString Summary() const;
    const AlarmHistory& History() const { return m_history; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowActive(const AlarmSnapshot& snapshot, const AlarmConfiguration* configuration);
    void AppendHistory(std::size_t added, const AlarmConfiguration* configuration);

    Session& m_session;
    QAction* m_pAction = nullptr;
    QLabel* m_pSummary = nullptr;
    QTableWidget* m_pActive = nullptr;
    QTableWidget* m_pHistory = nullptr;
    QPushButton* m_pAcknowledge = nullptr;
    QPushButton* m_pAcknowledgeAll = nullptr;
    AlarmHistory m_history;
    QTimer m_refreshTimer;
};
