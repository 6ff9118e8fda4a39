/*
 * Shows the active alarms and the history of their transitions, and lets the operator acknowledge
 * them. A timer drives Refresh, which takes a snapshot from the session, feeds it to m_history and
 * appends the new events to the history table even while the window is hidden; the summary and the
 * active table are redrawn only when it is visible. Acknowledging goes to the session and is
 * followed by a Refresh, so the tables change through that one path.
 */
#include "view/AlarmsWindow.h"
#include "view/WindowAction.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "dialog/ConsoleResources.h"
#include "session/Session.h"

namespace {

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

// Makes an empty read-only table owned by parent. Whole rows are selected one at a time, so the
// current row names one alarm for AcknowledgeSelected.
QTableWidget* MakeTable(QWidget* parent, const std::vector<std::string>& headers, const QString& name)
{
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    table->setAccessibleName(name);
    QStringList labels;
    for (const std::string& header : headers)
        labels << Text(header);
    table->setHorizontalHeaderLabels(labels);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

// One row of cells, each with its text for a screen reader (an empty one
// as "none") and the whole row as its description; the tone colours the
// state's cell.
template <std::size_t N>
void SetRow(QTableWidget* table, int row, const std::array<const std::string*, N>& cells, const std::string& spoken,
            AlarmTone tone, int toneColumn)
{
    // The cells are pointers to the caller's strings, which must live until the call ends. Items
    // are made on a row's first use and rewritten after that.
    for (std::size_t column = 0; column < N; ++column) {
        QTableWidgetItem* item = table->item(row, static_cast<int>(column));
        if (item == nullptr) {
            item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            table->setItem(row, static_cast<int>(column), item);
        }
        const QString text = Text(*cells[column]);
        if (item->text() != text)
            item->setText(text);
        item->setData(Qt::AccessibleTextRole, text.isEmpty() ? QStringLiteral("none") : text);
        item->setData(Qt::AccessibleDescriptionRole, Text(spoken));
    }
    QTableWidgetItem* toned = table->item(row, toneColumn);
    if (const std::optional<Rgb> colour = ToneColour(tone)) {
        toned->setBackground(QColor(colour->red, colour->green, colour->blue));
        const Rgb text = TextColourOn(*colour);
        toned->setForeground(QColor(text.red, text.green, text.blue));
    } else {
        // Items are reused, so the colours of an earlier alarm in this row must be cleared.
        toned->setData(Qt::BackgroundRole, QVariant());
        toned->setData(Qt::ForegroundRole, QVariant());
    }
}

// Keeps the snapshot's order. The cast drops fractions: 1,999,900 microseconds become 1999 ms.
std::vector<AlarmEvent> EventsOf(const AlarmSnapshot& snapshot)
{
    std::vector<AlarmEvent> events;
    events.reserve(snapshot.recent.size());
    for (const TimedAlarmTransition& timed : snapshot.recent)
        events.push_back({std::chrono::duration_cast<std::chrono::milliseconds>(timed.utc.time_since_epoch()).count(),
                          timed.transition});
    return events;
}

// Data roles on the first cell of each active row. Channel and kind together identify the alarm
// there, whatever row it is in.
constexpr int kChannelRole = Qt::UserRole;
constexpr int kKindRole = Qt::UserRole + 1;

}  // namespace

CAlarmsWindow::CAlarmsWindow(Session& session, QWidget* parent) : QWidget(parent, Qt::Window), m_session(session)
{
    setWindowTitle(QStringLiteral("Alarms - %1").arg(QString::fromLatin1(CLIENT_CAPTION)));

    m_pSummary = new QLabel(this);
    m_pSummary->setObjectName(QStringLiteral("alarmsSummary"));
    m_pSummary->setWordWrap(true);
    m_pActive = MakeTable(this, ActiveAlarmHeaders(), QStringLiteral("Active alarms"));
    m_pActive->setObjectName(QStringLiteral("activeAlarms"));
    m_pHistory = MakeTable(this, AlarmHistoryHeaders(), QStringLiteral("Alarm history"));
    m_pHistory->setObjectName(QStringLiteral("alarmHistory"));
    m_pAcknowledge = new QPushButton(QStringLiteral("&Acknowledge"), this);
    m_pAcknowledge->setToolTip(QStringLiteral("Acknowledge the selected alarm (Enter in the table)"));
    m_pAcknowledgeAll = new QPushButton(QStringLiteral("Acknowledge a&ll"), this);

    auto* activeLabel = new QLabel(QStringLiteral("Ac&tive alarms"), this);
    activeLabel->setBuddy(m_pActive);
    auto* historyLabel = new QLabel(QStringLiteral("&History of this session"), this);
    historyLabel->setBuddy(m_pHistory);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_pAcknowledge);
    buttons->addWidget(m_pAcknowledgeAll);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pSummary);
    layout->addWidget(activeLabel);
    layout->addWidget(m_pActive, 2);
    layout->addLayout(buttons);
    layout->addWidget(historyLabel);
    layout->addWidget(m_pHistory, 3);
    resize(760, 600);

    connect(m_pAcknowledge, &QPushButton::clicked, this, &CAlarmsWindow::AcknowledgeSelected);
    connect(m_pAcknowledgeAll, &QPushButton::clicked, this, &CAlarmsWindow::AcknowledgeAll);
    // Key_Return is the main key and Key_Enter the keypad's. WidgetShortcut limits both to when
    // the table itself has the focus.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), m_pActive);
        enter->setContext(Qt::WidgetShortcut);
        connect(enter, &QShortcut::activated, this, &CAlarmsWindow::AcknowledgeSelected);
    }

    m_pAction = MakeWindowAction(this, ALARMS_MENU_TEXT, QKeySequence(Qt::CTRL | Qt::Key_M));

    // The history is collected from the start, whether the window is shown.
    m_refreshTimer.setInterval(static_cast<int>(REFRESH_INTERVAL_MS));
    connect(&m_refreshTimer, &QTimer::timeout, this, &CAlarmsWindow::Refresh);
    m_refreshTimer.start();
    // Fills the history at once instead of after the first interval; the window is not visible
    // yet, so Refresh stops there.
    Refresh();
}

void CAlarmsWindow::ConfigurationReplaced()
{
    m_history.Restart();
    Refresh();
}

void CAlarmsWindow::Refresh()
{
    const AlarmSnapshot snapshot = m_session.Alarms();
    // This comes before ShowActive, which reads m_history.Events() for its rows.
    const std::size_t added = m_history.Take(EventsOf(snapshot), snapshot.transitions);
    const std::optional<AlarmConfiguration> configuration = m_session.AlarmConfig();
    // Null without a configuration. It points into the local optional, so the callees must not
    // keep it.
    const AlarmConfiguration* in = configuration ? &*configuration : nullptr;
    AppendHistory(added, in);
    if (!isVisible())
        return;
    QString summary;
    if (!snapshot.configured)
        summary = QStringLiteral("Alarms off: no channel configuration is in force (Channels\u2026 opens one).");
    else if (const std::string text = AlarmsStatusText(snapshot.alarms); text.empty())
        summary = QStringLiteral("No alarms.");
    else
        summary = Text(text);
    if (m_history.Missed() > 0)
        summary += QStringLiteral(" %1 transitions came and went too fast to be listed.").arg(m_history.Missed());
    if (m_pSummary->text() != summary)
        m_pSummary->setText(summary);
    ShowActive(snapshot, in);
}

void CAlarmsWindow::ShowActive(const AlarmSnapshot& snapshot, const AlarmConfiguration* configuration)
{
    // The selection follows its alarm, wherever its row moves.
    std::optional<std::pair<int, int>> selected;
    // Read before the rows are rewritten, as the cells may then hold another alarm's data. With no
    // current row, item returns null and nothing is remembered.
    if (const QTableWidgetItem* current = m_pActive->item(m_pActive->currentRow(), 0))
        selected = std::make_pair(current->data(kChannelRole).toInt(), current->data(kKindRole).toInt());
    const std::vector<ActiveAlarmRow> rows = PresentActiveAlarms(snapshot.alarms, m_history.Events(), configuration);
    m_pActive->setRowCount(static_cast<int>(rows.size()));
    int reselect = -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ActiveAlarmRow& row = rows[i];
        const int r = static_cast<int>(i);
        // N is given because it cannot be deduced from a braced list. Column 5 is the state, the
        // cell that gets the colour.
        SetRow<6>(m_pActive, r, {&row.time, &row.subject, &row.name, &row.kindText, &row.value, &row.state}, row.spoken,
                  row.tone, 5);
        m_pActive->item(r, 0)->setData(kChannelRole, row.channel);
        m_pActive->item(r, 0)->setData(kKindRole, static_cast<int>(row.kind));
        if (selected && selected->first == row.channel && selected->second == static_cast<int>(row.kind))
            reselect = r;
    }
    // If the alarm selected in row 2 is now in row 3, the current cell moves to row 3. When it has
    // not moved, the cell is left alone.
    if (reselect >= 0 && m_pActive->currentRow() != reselect)
        m_pActive->setCurrentCell(reselect, 0);
    m_pAcknowledge->setEnabled(!rows.empty());
    m_pAcknowledgeAll->setEnabled(!rows.empty());
}

void CAlarmsWindow::AppendHistory(std::size_t added, const AlarmConfiguration* configuration)
{
    if (added == 0)
        return;
    QScrollBar* scroll = m_pHistory->verticalScrollBar();
    // Asked before rows are added, since they raise the maximum. The table then follows new rows
    // only if it was at the end.
    const bool atEnd = scroll->value() == scroll->maximum();
    const std::deque<AlarmEvent>& events = m_history.Events();
    const int first = m_pHistory->rowCount();
    m_pHistory->setRowCount(first + static_cast<int>(added));
    for (std::size_t i = 0; i < added; ++i) {
        // The new events are the last ones in the deque: with 100 events and 3 added, these are
        // 97, 98 and 99. added must not exceed events.size(), or the unsigned index wraps.
        const AlarmHistoryRow row = PresentAlarmEvent(events[events.size() - added + i], configuration);
        SetRow<7>(m_pHistory, first + static_cast<int>(i),
                  {&row.time, &row.subject, &row.name, &row.kindText, &row.event, &row.value, &row.report}, row.spoken,
                  row.tone, 4);
    }
    // The table keeps what the history keeps.
    const int surplus = m_pHistory->rowCount() - static_cast<int>(events.size());
    // With 100 rows, 3 added and a history that still holds 100 events, surplus is 3 and the three
    // oldest rows go. A zero or negative surplus removes nothing.
    for (int i = 0; i < surplus; ++i)
        m_pHistory->removeRow(0);
    if (atEnd)
        m_pHistory->scrollToBottom();
}

// Returns false when no row is current or when the session's call does. The Refresh shows the new
// state without waiting for the timer.
bool CAlarmsWindow::AcknowledgeSelected()
{
    const QTableWidgetItem* current = m_pActive->item(m_pActive->currentRow(), 0);
    if (current == nullptr)
        return false;
    const bool done =
        m_session.AcknowledgeAlarm(current->data(kChannelRole).toInt(), static_cast<AlarmKind>(current->data(kKindRole).toInt()));
    Refresh();
    return done;
}

int CAlarmsWindow::AcknowledgeAll()
{
    const int count = m_session.AcknowledgeAllAlarms();
    Refresh();
    return count;
}

QString CAlarmsWindow::Summary() const
{
    return m_pSummary->text();
}

// Refresh skips the summary and the active table while the window is hidden, so they may be stale
// here. isVisible() is already true when Qt sends this event.
void CAlarmsWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Refresh();
}
