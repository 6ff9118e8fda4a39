/*
 * Builds the window's widgets once, with fixed row labels, and afterwards rewrites only the
 * values. Refresh takes one snapshot from the session, has PresentHealth turn it into strings,
 * colours and history, and hands these to the labels, the two tables and the history view. Table
 * rows are matched by index alone, so names, identifiers and snapshot rows must keep one common
 * order. The refresh timer runs from showEvent to hideEvent.
 */
#include "view/LineHealthWindow.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "dialog/ConsoleResources.h"
#include "present/HealthPresenter.h"

namespace {

QColor ColourOf(const Rgb& rgb)
{
    return QColor(rgb.red, rgb.green, rgb.blue);
}

QStringList Texts(const std::vector<std::string>& texts)
{
    QStringList list;
    for (const std::string& text : texts)
        list << QString::fromStdString(text);
    return list;
}

// Creates the item the first time a cell is written and reuses it afterwards, so alignment and
// flags are set once. Column 0 holds names and is left-aligned; the value columns are
// right-aligned.
void SetCell(QTableWidget* table, int row, int column, const QString& text)
{
    QTableWidgetItem* item = table->item(row, column);
    if (item == nullptr) {
        item = new QTableWidgetItem;
        item->setTextAlignment(column == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        table->setItem(row, column, item);
    }
    if (item->text() != text)
        item->setText(text);
}

}  // namespace

// Corrected and lost per minute over the last hour: two rows of bars,
// corrected above in orange, lost below in red-purple, newest on the right.
class CHealthHistoryView : public QWidget {
public:
    explicit CHealthHistoryView(QWidget* parent) : QWidget(parent)
    {
        setMinimumHeight(90);
        setToolTip(QStringLiteral("Codewords corrected (above) and things lost (below) per minute, last hour"));
    }

    // The bars are placed relative to nowMinute, so the two must come from the same snapshot.
    // Drawing waits for the next paint event.
    void SetHistory(std::vector<LineHealth::MinuteTally> history, std::int64_t nowMinute)
    {
        m_history = std::move(history);
        m_nowMinute = nowMinute;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The 14 pixels at the top are room for the caption. At the minimum height of 90 the area
        // runs from 14 to 86, the middle line is at 50, and each half offers 72 / 2 - 1 = 35
        // pixels to its bars.
        const QRectF area = rect().adjusted(4, 14, -4, -4);
        const double middle = area.center().y();
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignTop,
                         QString::fromLatin1(HEALTH_HISTORY_CAPTION));
        painter.drawLine(QPointF(area.left(), middle), QPointF(area.right(), middle));
        const QColor corrected = ColourOf(VerdictColour(HealthVerdict::Correcting));
        const QColor lost = ColourOf(VerdictColour(HealthVerdict::Losing));
        for (const HealthHistoryBar& bar :
             HealthHistoryBars(m_history, m_nowMinute, area.right(), area.width(), area.height() / 2 - 1)) {
            // Corrected bars grow upwards, so they start at middle - up; lost bars start at the
            // middle and grow down. Starting one pixel in and drawing one pixel less than the slot
            // leaves a gap between neighbours: a slot of 8 gives a bar 7 wide.
            painter.fillRect(QRectF(bar.x + 1, middle - bar.up, bar.slot - 1, bar.up), corrected);
            painter.fillRect(QRectF(bar.x + 1, middle, bar.slot - 1, bar.down), lost);
        }
    }

private:
    std::vector<LineHealth::MinuteTally> m_history;
    std::int64_t m_nowMinute = 0;
};

// Only names and headers are filled in here. The value columns have no items until the first
// Refresh, which showEvent triggers.
CLineHealthWindow::CLineHealthWindow(Session& session, QWidget* parent)
    : QWidget(parent, Qt::Window), m_session(session)
{
    setWindowTitle(QStringLiteral("Line health - %1").arg(QString::fromLatin1(CLIENT_CAPTION)));

    auto* layout = new QVBoxLayout(this);
    m_pVerdict = new QLabel(this);
    m_pVerdict->setAlignment(Qt::AlignCenter);
    QFont big = m_pVerdict->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    m_pVerdict->setFont(big);
    // Without this the label would not paint the verdict's background colour that Refresh puts
    // into its palette.
    m_pVerdict->setAutoFillBackground(true);
    m_pVerdict->setMinimumHeight(36);
    m_pReason = new QLabel(this);
    m_pReason->setWordWrap(true);
    layout->addWidget(m_pVerdict);
    layout->addWidget(m_pReason);

    const std::vector<std::string> counterNames = HealthCounterNames();
    m_pCounters = new QTableWidget(static_cast<int>(counterNames.size()), 4, this);
    m_pCounters->setHorizontalHeaderLabels(Texts(HealthCounterHeaders()));
    m_pCounters->verticalHeader()->hide();
    m_pCounters->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pCounters->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_pCounters->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    const std::vector<std::string> identifiers = HealthCounterIdentifiers();
    // identifiers is read at the index of counterNames, so it needs at least as many entries. An
    // empty identifier leaves the row without a tool tip.
    for (std::size_t row = 0; row < counterNames.size(); ++row) {
        // Must come before the tool tip is set: SetCell creates the item that item(row, 0) then
        // returns.
        SetCell(m_pCounters, static_cast<int>(row), 0, QString::fromStdString(counterNames[row]));
        // The name the same counter has in velmora-cli's line and the JSON.
        if (!identifiers[row].empty())
            m_pCounters->item(static_cast<int>(row), 0)
                ->setToolTip(QStringLiteral("%1 in velmora-cli and the JSON").arg(QString::fromStdString(identifiers[row])));
    }
    // The stretch of 1 gives the counters the height left over by the other widgets.
    layout->addWidget(m_pCounters, 1);

    const std::vector<std::string> driverNames = DriverCounterNames();
    m_pKernel = new QTableWidget(static_cast<int>(driverNames.size()), 2, this);
    m_pKernel->setHorizontalHeaderLabels(Texts(DriverCounterHeaders()));
    m_pKernel->verticalHeader()->hide();
    m_pKernel->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pKernel->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    for (std::size_t row = 0; row < driverNames.size(); ++row)
        SetCell(m_pKernel, static_cast<int>(row), 0, QString::fromStdString(driverNames[row]));
    // Caps the driver table at six default sections and 8 pixels, header included; more rows
    // scroll. With sections of 30 pixels the limit is 188.
    m_pKernel->setMaximumHeight(m_pKernel->verticalHeader()->defaultSectionSize() * 6 + 8);
    layout->addWidget(m_pKernel);

    m_pHistory = new CHealthHistoryView(this);
    layout->addWidget(m_pHistory);

    resize(520, 720);
    m_refreshTimer.setInterval(static_cast<int>(REFRESH_INTERVAL_MS));
    connect(&m_refreshTimer, &QTimer::timeout, this, &CLineHealthWindow::Refresh);
}

void CLineHealthWindow::Refresh()
{
    // One time point serves both the snapshot and its presentation, so rates and history refer to
    // the same instant.
    const LineHealth::Clock::time_point now = LineHealth::Clock::now();
    const HealthView health = PresentHealth(m_session.HealthCounters().Take(now), m_session.KernelCounters(), now);

    m_pVerdict->setText(QString::fromStdString(health.verdict));
    QPalette palette = m_pVerdict->palette();
    palette.setColor(QPalette::Window, ColourOf(health.verdictColour));
    palette.setColor(QPalette::WindowText, ColourOf(health.verdictTextColour));
    m_pVerdict->setPalette(palette);
    m_pReason->setText(QString::fromStdString(health.reason));

    // Column 0 is not rewritten here, so the rows must arrive in the order of HealthCounterNames,
    // or values would stand beside the wrong names.
    for (std::size_t row = 0; row < health.counters.size(); ++row) {
        const HealthCounterRow& counter = health.counters[row];
        SetCell(m_pCounters, static_cast<int>(row), 1, QString::fromStdString(counter.connection));
        SetCell(m_pCounters, static_cast<int>(row), 2, QString::fromStdString(counter.total));
        SetCell(m_pCounters, static_cast<int>(row), 3, QString::fromStdString(counter.lastMinute));
    }
    for (std::size_t row = 0; row < health.driver.size(); ++row)
        SetCell(m_pKernel, static_cast<int>(row), 1, QString::fromStdString(health.driver[row].value));

    m_pHistory->SetHistory(health.history, health.nowMinute);
}

QString CLineHealthWindow::VerdictText() const
{
    return m_pVerdict->text();
}

// A cell that was never written has no item and reads as an empty string.
QString CLineHealthWindow::Cell(int row, int column) const
{
    const QTableWidgetItem* item = m_pCounters->item(row, column);
    return item != nullptr ? item->text() : QString();
}

// Compares exactly, case included, with the name shown and with the identifier; the first matching
// row wins, and -1 means that neither matched in any row.
int CLineHealthWindow::RowOf(const QString& counterName) const
{
    const std::vector<std::string> identifiers = HealthCounterIdentifiers();
    for (int row = 0; row < m_pCounters->rowCount(); ++row)
        if (Cell(row, 0) == counterName || QString::fromStdString(identifiers[static_cast<std::size_t>(row)]) == counterName)
            return row;
    return -1;
}

// Refreshes at once, because the timer first fires a whole interval after its start and old values
// would stand until then.
void CLineHealthWindow::showEvent(QShowEvent* event)
{
    Refresh();
    m_refreshTimer.start();
    QWidget::showEvent(event);
}

void CLineHealthWindow::hideEvent(QHideEvent* event)
{
    m_refreshTimer.stop();
    QWidget::hideEvent(event);
}
