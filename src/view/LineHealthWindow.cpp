#include "view/LineHealthWindow.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

#include "dialog/ConsoleResources.h"

namespace {

// Colours that stay apart for colour-blind readers too: blue, orange, and a
// red-purple, each with white text.
QColor VerdictColour(HealthVerdict verdict)
{
    switch (verdict) {
    case HealthVerdict::Clean:
        return QColor(0x00, 0x72, 0xB2);
    case HealthVerdict::Correcting:
        return QColor(0xE6, 0x9F, 0x00);
    case HealthVerdict::Losing:
        return QColor(0xCC, 0x00, 0x66);
    }
    return Qt::gray;
}

struct CounterRow {
    const char* name;
    std::uint64_t (*value)(const LineCounters&);
};

const CounterRow kCounterRows[] = {
    {"bytes_read", [](const LineCounters& c) { return c.bytesRead; }},
    {"frames E", [](const LineCounters& c) { return c.frames[0]; }},
    {"frames O", [](const LineCounters& c) { return c.frames[1]; }},
    {"frames V", [](const LineCounters& c) { return c.frames[2]; }},
    {"frames C", [](const LineCounters& c) { return c.frames[3]; }},
    {"corrected_codewords", [](const LineCounters& c) { return c.correctedCodewords; }},
    {"unreadable_codewords", [](const LineCounters& c) { return c.unreadableCodewords; }},
    {"junk_bytes", [](const LineCounters& c) { return c.junkBytes; }},
    {"interrupted_frames", [](const LineCounters& c) { return c.interruptedFrames; }},
    {"interrupted_bytes", [](const LineCounters& c) { return c.interruptedBytes; }},
    {"overflow_bytes", [](const LineCounters& c) { return c.overflowBytes; }},
    {"overlong_frames", [](const LineCounters& c) { return c.overlongFrames; }},
    {"seq_gaps", [](const LineCounters& c) { return c.seqGaps; }},
    {"seq_repeats", [](const LineCounters& c) { return c.seqRepeats; }},
    {"failed_reads", [](const LineCounters& c) { return c.failedReads; }},
    {"failed_writes", [](const LineCounters& c) { return c.failedWrites; }},
};
constexpr int kBufferedRow = static_cast<int>(std::size(kCounterRows));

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
        const QRectF area = rect().adjusted(4, 14, -4, -4);
        const double middle = area.center().y();
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignTop,
                         QStringLiteral("per minute, last hour: corrected (up), lost (down)"));
        painter.drawLine(QPointF(area.left(), middle), QPointF(area.right(), middle));
        std::uint64_t peak = 1;
        for (const auto& tally : m_history)
            peak = std::max({peak, tally.corrected, tally.lost});
        const double slot = area.width() / LineHealth::HISTORY_MINUTES;
        const double half = area.height() / 2 - 1;
        for (const auto& tally : m_history) {
            const double age = static_cast<double>(m_nowMinute - tally.minute);
            if (age < 0 || age >= LineHealth::HISTORY_MINUTES)
                continue;
            const double x = area.right() - (age + 1) * slot;
            const double up = half * static_cast<double>(tally.corrected) / static_cast<double>(peak);
            const double down = half * static_cast<double>(tally.lost) / static_cast<double>(peak);
            painter.fillRect(QRectF(x + 1, middle - up, slot - 1, up), VerdictColour(HealthVerdict::Correcting));
            painter.fillRect(QRectF(x + 1, middle, slot - 1, down), VerdictColour(HealthVerdict::Losing));
        }
    }

private:
    std::vector<LineHealth::MinuteTally> m_history;
    std::int64_t m_nowMinute = 0;
};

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
    m_pVerdict->setAutoFillBackground(true);
    m_pVerdict->setMinimumHeight(36);
    m_pReason = new QLabel(this);
    m_pReason->setWordWrap(true);
    layout->addWidget(m_pVerdict);
    layout->addWidget(m_pReason);

    m_pCounters = new QTableWidget(kBufferedRow + 1, 4, this);
    m_pCounters->setHorizontalHeaderLabels(
        {QStringLiteral("counter"), QStringLiteral("this connection"), QStringLiteral("total"),
         QStringLiteral("last minute")});
    m_pCounters->verticalHeader()->hide();
    m_pCounters->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pCounters->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_pCounters->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    for (int row = 0; row < kBufferedRow; ++row)
        SetCell(m_pCounters, row, 0, QString::fromLatin1(kCounterRows[row].name));
    SetCell(m_pCounters, kBufferedRow, 0, QStringLiteral("buffered_bytes"));
    layout->addWidget(m_pCounters, 1);

    m_pKernel = new QTableWidget(5, 2, this);
    m_pKernel->setHorizontalHeaderLabels({QStringLiteral("driver counter"), QStringLiteral("since the port opened")});
    m_pKernel->verticalHeader()->hide();
    m_pKernel->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pKernel->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    const char* const kernelNames[] = {"framing", "parity", "overrun", "buffer overrun", "breaks"};
    for (int row = 0; row < 5; ++row)
        SetCell(m_pKernel, row, 0, QString::fromLatin1(kernelNames[row]));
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
    const LineHealth::Clock::time_point now = LineHealth::Clock::now();
    const LineHealth::Snapshot snapshot = m_session.HealthCounters().Take(now);

    m_pVerdict->setText(QString::fromLatin1(VerdictWord(snapshot.verdict)));
    QPalette palette = m_pVerdict->palette();
    palette.setColor(QPalette::Window, VerdictColour(snapshot.verdict));
    palette.setColor(QPalette::WindowText, Qt::white);
    m_pVerdict->setPalette(palette);
    m_pReason->setText(QString::fromStdString(snapshot.reason));

    for (int row = 0; row < kBufferedRow; ++row) {
        const CounterRow& counter = kCounterRows[row];
        SetCell(m_pCounters, row, 1, QString::number(counter.value(snapshot.connection)));
        SetCell(m_pCounters, row, 2, QString::number(counter.value(snapshot.total)));
        SetCell(m_pCounters, row, 3, QString::number(counter.value(snapshot.lastMinute)));
    }
    SetCell(m_pCounters, kBufferedRow, 1, QString());
    SetCell(m_pCounters, kBufferedRow, 2, QString::number(snapshot.bufferedBytes));
    SetCell(m_pCounters, kBufferedRow, 3, QString());

    const KernelLineCounters kernel = m_session.KernelCounters();
    const std::uint64_t kernelValues[] = {kernel.framing, kernel.parity, kernel.overrun, kernel.bufferOverrun,
                                          kernel.breaks};
    for (int row = 0; row < 5; ++row)
        SetCell(m_pKernel, row, 1,
                kernel.kept ? QString::number(kernelValues[row]) : QStringLiteral("not kept by this device"));

    const auto minute = std::chrono::duration_cast<std::chrono::minutes>(now.time_since_epoch()).count();
    m_pHistory->SetHistory(snapshot.history, minute);
}

QString CLineHealthWindow::VerdictText() const
{
    return m_pVerdict->text();
}

QString CLineHealthWindow::Cell(int row, int column) const
{
    const QTableWidgetItem* item = m_pCounters->item(row, column);
    return item != nullptr ? item->text() : QString();
}

int CLineHealthWindow::RowOf(const QString& counterName) const
{
    for (int row = 0; row < m_pCounters->rowCount(); ++row)
        if (Cell(row, 0) == counterName)
            return row;
    return -1;
}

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
