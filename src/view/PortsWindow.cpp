#include "view/PortsWindow.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "session/Session.h"
#include "dialog/ConsoleResources.h"
#include "serial/PortDoctor.h"

namespace {

enum Column { COL_COM, COL_DEVICE, COL_STABLE, COL_DRIVER, COL_MAKER, COL_PRODUCT, COL_SERIAL, COL_STATE, COLUMNS };

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

QString UsbText(const DeviceDetails& details)
{
    QString product = Text(details.product);
    if (!details.vendorId.empty())
        product += QStringLiteral(" (%1:%2)").arg(Text(details.vendorId), Text(details.productId));
    return product.trimmed();
}

}  // namespace

CPortsWindow::CPortsWindow(Session& session, QWidget* parent) : QWidget(parent, Qt::Window), m_session(session)
{
    setWindowTitle(QStringLiteral("Ports - %1").arg(QString::fromLatin1(CLIENT_CAPTION)));

    m_pDirectory = new QLabel(this);
    m_pDirectory->setWordWrap(true);
    m_pDirectory->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pTable = new QTableWidget(0, COLUMNS, this);
    m_pTable->setHorizontalHeaderLabels({QStringLiteral("COM"), QStringLiteral("device"), QStringLiteral("stable name"),
                                         QStringLiteral("driver"), QStringLiteral("maker"), QStringLiteral("product"),
                                         QStringLiteral("serial number"), QStringLiteral("state")});
    m_pTable->verticalHeader()->hide();
    m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_pTable->horizontalHeader()->setStretchLastSection(true);

    auto* refresh = new QPushButton(QStringLiteral("&Refresh"), this);
    m_pNumber = new QSpinBox(this);
    m_pNumber->setRange(-32768, 32767);
    m_pNumber->setPrefix(QStringLiteral("COM"));
    m_pAssign = new QPushButton(QStringLiteral("&Assign"), this);
    m_pAssign->setToolTip(QStringLiteral("Make this COM number reach the selected device, by its stable name"));
    m_pUse = new QPushButton(QStringLiteral("&Use this port"), this);
    m_pUse->setToolTip(QStringLiteral("Put the selected COM number in the port box"));
    m_pCheck = new QPushButton(QStringLiteral("&Check"), this);
    m_pCheck->setToolTip(QStringLiteral("Find what keeps the selected port from opening"));
    m_pDoctor = new QPlainTextEdit(this);
    m_pDoctor->setReadOnly(true);
    m_pDoctor->setPlaceholderText(QStringLiteral("Check a port to see what keeps it from opening."));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(refresh);
    buttons->addStretch(1);
    buttons->addWidget(m_pNumber);
    buttons->addWidget(m_pAssign);
    buttons->addWidget(m_pUse);
    buttons->addWidget(m_pCheck);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pDirectory);
    layout->addWidget(m_pTable, 3);
    layout->addLayout(buttons);
    layout->addWidget(m_pDoctor, 2);
    resize(860, 480);

    connect(refresh, &QPushButton::clicked, this, &CPortsWindow::Refresh);
    connect(m_pAssign, &QPushButton::clicked, this, [this] {
        QString error;
        AssignSelected(m_pNumber->value(), error);
    });
    connect(m_pUse, &QPushButton::clicked, this, &CPortsWindow::UseSelected);
    connect(m_pCheck, &QPushButton::clicked, this, [this] {
        const int row = SelectedRow();
        if (row >= 0 && m_rows[static_cast<std::size_t>(row)].hasNumber)
            Explain(m_rows[static_cast<std::size_t>(row)].number);
    });
    connect(m_pTable, &QTableWidget::itemSelectionChanged, this, &CPortsWindow::SelectionChanged);

    m_pAction = new QAction(QString::fromUtf8(PORTS_MENU_TEXT), this);
    m_pAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    m_pAction->setShortcutContext(Qt::WindowShortcut);
    connect(m_pAction, &QAction::triggered, this, [this] {
        Refresh();
        show();
        raise();
        activateWindow();
    });
    SelectionChanged();
}

void CPortsWindow::Refresh()
{
    const PortSurvey survey = SurveyPorts();
    m_rows.clear();
    for (const PortEntry& entry : survey.entries) {
        if (!entry.usable)
            continue;
        Row row;
        row.number = entry.number;
        row.hasNumber = true;
        row.device = entry.resolved.empty() ? entry.linkText : entry.resolved;
        if (entry.isLink && entry.linkText != row.device)
            row.stableName = entry.linkText;
        row.details = entry.details;
        row.state = entry.problem.empty() ? "ready" : entry.problem;
        m_rows.push_back(row);
    }
    for (const LegacyPort& port : survey.legacy) {
        if (port.hidden || port.uart != UartPresence::Detected)
            continue;
        Row row;
        row.number = port.number;
        row.hasNumber = true;
        row.device = port.device;
        row.details = port.details;
        row.state = "UART detected";
        m_rows.push_back(row);
    }
    for (const SerialDevice& device : survey.unreached) {
        Row row;
        row.device = device.device;
        if (!device.byId.empty())
            row.stableName = device.byId.front();
        row.details = device.details;
        row.state = "no COM number reaches it";
        m_rows.push_back(row);
    }
    m_free = FreePortNumbers(survey, 1);
    if (!m_free.empty())
        m_pNumber->setValue(m_free.front());

    if (survey.directory.empty())
        m_pDirectory->setText(QStringLiteral("No port directory: set VELMORA_PORTS to assign COM numbers."));
    else
        m_pDirectory->setText(QStringLiteral("COM<n> is the entry of that name in %1%2, otherwise /dev/ttyS<n-1>.")
                                  .arg(Text(survey.directory),
                                       survey.directoryExists ? QString() : QStringLiteral(" (made at the first assignment)")));

    m_pTable->setRowCount(static_cast<int>(m_rows.size()));
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const Row& row = m_rows[i];
        const QString cells[COLUMNS] = {row.hasNumber ? QStringLiteral("COM%1").arg(row.number) : QString(),
                                        Text(row.device),
                                        Text(row.stableName),
                                        Text(row.details.driver),
                                        Text(row.details.manufacturer),
                                        UsbText(row.details),
                                        Text(row.details.serialNumber),
                                        Text(row.state)};
        for (int column = 0; column < COLUMNS; ++column)
            m_pTable->setItem(static_cast<int>(i), column, new QTableWidgetItem(cells[column]));
    }
    if (m_rows.empty()) {
        m_pTable->setRowCount(1);
        auto* none = new QTableWidgetItem(QStringLiteral("No serial port or adapter found: plug the adapter in."));
        none->setFlags(Qt::NoItemFlags);
        m_pTable->setItem(0, COL_DEVICE, none);
    }
    SelectionChanged();
}

void CPortsWindow::SelectRow(int row)
{
    m_pTable->selectRow(row);
    SelectionChanged();
}

int CPortsWindow::SelectedRow() const
{
    const QList<QTableWidgetItem*> selected = m_pTable->selectedItems();
    if (selected.isEmpty())
        return -1;
    const int row = selected.front()->row();
    return row >= 0 && static_cast<std::size_t>(row) < m_rows.size() ? row : -1;
}

void CPortsWindow::SelectionChanged()
{
    const int row = SelectedRow();
    const bool any = row >= 0;
    const bool numbered = any && m_rows[static_cast<std::size_t>(row)].hasNumber;
    m_pAssign->setEnabled(any);
    m_pUse->setEnabled(numbered);
    m_pCheck->setEnabled(numbered);
    if (!any)
        return;
    // An adapter takes the first free number; a numbered row offers its own
    // number (to move it to a stable name, for instance).
    const Row& selected = m_rows[static_cast<std::size_t>(row)];
    if (selected.hasNumber)
        m_pNumber->setValue(selected.number);
    else if (!m_free.empty())
        m_pNumber->setValue(m_free.front());
}

bool CPortsWindow::AssignSelected(int number, QString& error)
{
    const int row = SelectedRow();
    if (row < 0) {
        error = QStringLiteral("Select a device first.");
        m_pDoctor->setPlainText(error);
        return false;
    }
    const Row& selected = m_rows[static_cast<std::size_t>(row)];
    PortAssignment assignment;
    std::string problem;
    // The stable name where there is one: AssignPort prefers it itself.
    if (!AssignPort(number, selected.device, assignment, problem)) {
        error = Text(problem);
        m_pDoctor->setPlainText(QStringLiteral("COM%1 not assigned: %2").arg(number).arg(error));
        return false;
    }
    m_pDoctor->setPlainText(QStringLiteral("COM%1 -> %2").arg(number).arg(Text(assignment.target)) +
                            (assignment.device != assignment.target
                                 ? QStringLiteral("  (%1)").arg(Text(assignment.device))
                                 : QString()));
    SetPortBox(number);
    Refresh();
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].hasNumber && m_rows[i].number == number)
            SelectRow(static_cast<int>(i));
    return true;
}

void CPortsWindow::UseSelected()
{
    const int row = SelectedRow();
    if (row >= 0 && m_rows[static_cast<std::size_t>(row)].hasNumber)
        SetPortBox(m_rows[static_cast<std::size_t>(row)].number);
}

void CPortsWindow::SetPortBox(int number)
{
    m_session.SetPortBox(number);
}

QString CPortsWindow::Explain(int number)
{
    std::string device;
    std::vector<DoctorFinding> findings = DiagnosePort(number, CurrentIdentity(), device);
    CheckGrabbers(findings);
    QString text = QStringLiteral("COM%1").arg(number);
    if (!device.empty())
        text += QStringLiteral(" (%1)").arg(Text(device));
    if (findings.empty())
        text += QStringLiteral(": nothing found that keeps it from opening.");
    for (const DoctorFinding& finding : findings)
        text += QStringLiteral("\n%1\n  fix: %2").arg(Text(finding.problem), Text(finding.fix));
    m_pDoctor->setPlainText(text);
    Refresh();
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].hasNumber && m_rows[i].number == number) {
            m_pTable->selectRow(static_cast<int>(i));
            break;
        }
    show();
    raise();
    return text;
}

QString CPortsWindow::DoctorText() const
{
    return m_pDoctor->toPlainText();
}
