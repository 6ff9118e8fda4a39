/*
 * Shows the machine's ports in a table, gives a COM number to a selected device or hands one to
 * the session's port box, and explains what keeps a port from opening. Each listing fills
 * m_listing first and the table from it in the same order, so a table row doubles as an index into
 * Rows(). A check that finds trouble leaves its port in m_findingsFor, and a timer then repeats
 * that check until the port comes out clean or the session has it open. Hiding the window pauses
 * the timer but keeps the findings, so showing it again takes the check up where it stood.
 */
#include "view/PortsWindow.h"
#include "view/WindowAction.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QShowEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <array>
#include <optional>
#include <string>

#include "session/Session.h"
#include "dialog/ConsoleResources.h"

namespace {

// Often enough to see a re-plugged adapter soon, seldom enough that the
// doctor's look through /proc costs nothing noticeable.
constexpr int kRecheckMilliseconds = 2000;

// Decodes the bytes as UTF-8, so a text with characters beyond ASCII arrives whole.
QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

}  // namespace

// Builds the controls and their connections only: the table stays empty until Refresh or Explain
// lists the ports.
CPortsWindow::CPortsWindow(Session& session, QWidget* parent) : QWidget(parent, Qt::Window), m_session(session)
{
    setWindowTitle(QStringLiteral("Ports - %1").arg(QString::fromLatin1(CLIENT_CAPTION)));

    m_pDirectory = new QLabel(this);
    m_pDirectory->setWordWrap(true);
    m_pDirectory->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pTable = new QTableWidget(0, PORTS_COLUMNS, this);
    QStringList headers;
    for (const std::string& header : PortsHeaders())
        headers << Text(header);
    m_pTable->setHorizontalHeaderLabels(headers);
    m_pTable->verticalHeader()->hide();
    m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_pTable->horizontalHeader()->setStretchLastSection(true);

    auto* refresh = new QPushButton(QStringLiteral("&Refresh"), this);
    m_pNumber = new QSpinBox(this);
    // The box clamps what setValue gives it to this range, so a number outside would turn into the
    // nearer end without notice.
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
    m_pDoctor->setAccessibleName(QStringLiteral("What keeps the port from opening"));
    m_pClose = new QPushButton(QStringLiteral("Close"), this);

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
    auto* closing = new QHBoxLayout;
    closing->addStretch(1);
    closing->addWidget(m_pClose);
    layout->addLayout(closing);
    resize(860, 480);

    connect(m_pClose, &QPushButton::clicked, this, &QWidget::close);
    // Only the interval is set here; the timer starts once a check has left findings.
    m_recheckTimer.setInterval(kRecheckMilliseconds);
    connect(&m_recheckTimer, &QTimer::timeout, this, &CPortsWindow::RecheckFindings);

    connect(refresh, &QPushButton::clicked, this, &CPortsWindow::Refresh);
    // The error text can be dropped here because AssignSelected has already put the failure in the
    // doctor's box.
    connect(m_pAssign, &QPushButton::clicked, this, [this] {
        QString error;
        AssignSelected(m_pNumber->value(), error);
    });
    connect(m_pUse, &QPushButton::clicked, this, &CPortsWindow::UseSelected);
    connect(m_pCheck, &QPushButton::clicked, this, [this] {
        const int row = SelectedRow();
        if (row >= 0 && Rows()[static_cast<std::size_t>(row)].hasNumber)
            Explain(Rows()[static_cast<std::size_t>(row)].number);
    });
    connect(m_pTable, &QTableWidget::itemSelectionChanged, this, &CPortsWindow::SelectionChanged);

    m_pAction = MakeWindowAction(this, PORTS_MENU_TEXT, QKeySequence(Qt::CTRL | Qt::Key_P), [this] { Refresh(); });
    // With no row selected yet, this starts Assign, Use and Check off disabled.
    SelectionChanged();
}

// Lists the ports again and reruns a pending check at once instead of at the next tick; without
// findings the second step does nothing.
void CPortsWindow::Refresh()
{
    ListAfresh();
    RecheckFindings();
}

void CPortsWindow::ListAfresh()
{
    m_listing = ListPorts(SurveyPorts());
    // Row -1 asks for a number with no row in mind; if a row is selected after the refill,
    // SelectionChanged replaces it with that row's offer.
    if (const std::optional<int> offered = OfferedNumber(m_listing, -1))
        m_pNumber->setValue(*offered);
    m_pDirectory->setText(Text(m_listing.directory));

    const std::vector<Row>& rows = Rows();
    m_pTable->setRowCount(static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::array<std::string, PORTS_COLUMNS> cells = PortsCells(rows[i]);
        for (int column = 0; column < PORTS_COLUMNS; ++column)
            m_pTable->setItem(static_cast<int>(i), column,
                              new QTableWidgetItem(Text(cells[static_cast<std::size_t>(column)])));
    }
    // The placeholder row has no entry in Rows(), so it is made unselectable, and SelectedRow
    // refuses it as well: row 0 is not below a size of 0.
    if (rows.empty()) {
        m_pTable->setRowCount(1);
        auto* none = new QTableWidgetItem(QString::fromLatin1(PORTS_NONE_TEXT));
        none->setFlags(Qt::NoItemFlags);
        m_pTable->setItem(0, PORTS_DEVICE, none);
    }
    // Called directly because refilling the cells need not emit a selection signal, while the
    // buttons depend on the new rows.
    SelectionChanged();
}

// Selecting a row that is already selected emits no signal, so the update is made here too; when
// the signal does come, the second run sets the same state again.
void CPortsWindow::SelectRow(int row)
{
    m_pTable->selectRow(row);
    SelectionChanged();
}

// Returns a valid index into Rows(), or -1, so callers need only test the sign. A selected row
// yields an item for each of its cells, and the first is enough to tell the row.
int CPortsWindow::SelectedRow() const
{
    const QList<QTableWidgetItem*> selected = m_pTable->selectedItems();
    if (selected.isEmpty())
        return -1;
    const int row = selected.front()->row();
    return row >= 0 && static_cast<std::size_t>(row) < Rows().size() ? row : -1;
}

void CPortsWindow::SelectionChanged()
{
    const int row = SelectedRow();
    const bool any = row >= 0;
    const bool numbered = any && Rows()[static_cast<std::size_t>(row)].hasNumber;
    // Assigning needs just a device, while using or checking a port needs a number that already
    // reaches it.
    m_pAssign->setEnabled(any);
    m_pUse->setEnabled(numbered);
    m_pCheck->setEnabled(numbered);
    if (!any)
        return;
    if (const std::optional<int> offered = OfferedNumber(m_listing, row))
        m_pNumber->setValue(*offered);
}

// On failure it returns false with the reason in error and leaves the listing and the port box as
// they were; on success error is not touched.
bool CPortsWindow::AssignSelected(int number, QString& error)
{
    const int row = SelectedRow();
    if (row < 0) {
        error = QString::fromLatin1(PORTS_SELECT_FIRST_TEXT);
        m_pDoctor->setPlainText(error);
        return false;
    }
    // Refers into the current listing, which ListAfresh replaces further down, so it must not be
    // used after that call.
    const Row& selected = Rows()[static_cast<std::size_t>(row)];
    PortAssignment assignment;
    std::string problem;
    // The stable name where there is one: AssignPort prefers it itself.
    if (!AssignPort(number, selected.device, assignment, problem)) {
        error = Text(problem);
        m_pDoctor->setPlainText(Text(NotAssignedText(number, problem)));
        return false;
    }
    m_pDoctor->setPlainText(Text(AssignedText(number, assignment)));
    SetPortBox(number);
    ListAfresh();
    // The findings may be for another port than the one assigned: with findings for COM3,
    // assigning COM5 checks COM3 again. The result is appended so that the assignment's own
    // message stays readable.
    if (m_findingsFor) {
        // Say whether the assignment mended the port the findings were for.
        const int port = *m_findingsFor;
        const PortExplanation explanation = ExplainPortInWindow(port);
        if (explanation.clean) {
            m_findingsFor.reset();
            m_recheckTimer.stop();
            m_pDoctor->appendPlainText(Text(PortFixedText(port, explanation.device)));
        } else {
            m_pDoctor->appendPlainText(Text(explanation.text));
        }
    }
    // Found again by number, since the device may stand in another row of the new listing. If
    // several rows carry the number, the last one ends up selected.
    for (std::size_t i = 0; i < Rows().size(); ++i)
        if (Rows()[i].hasNumber && Rows()[i].number == number)
            SelectRow(static_cast<int>(i));
    return true;
}

void CPortsWindow::UseSelected()
{
    const int row = SelectedRow();
    if (row >= 0 && Rows()[static_cast<std::size_t>(row)].hasNumber)
        SetPortBox(Rows()[static_cast<std::size_t>(row)].number);
}

void CPortsWindow::SetPortBox(int number)
{
    m_session.SetPortBox(number);
}

// The listing must be fresh before ShowExplanation, which searches Rows() for the row to select.
QString CPortsWindow::Explain(int number)
{
    const PortExplanation explanation = ExplainPortInWindow(number);
    ListAfresh();
    ShowExplanation(number, explanation);
    show();
    raise();
    return DoctorText();
}

void CPortsWindow::ShowExplanation(int number, const PortExplanation& explanation)
{
    m_pDoctor->setPlainText(Text(explanation.text));
    if (explanation.clean) {
        m_findingsFor.reset();
        m_recheckTimer.stop();
    } else {
        m_findingsFor = number;
        m_recheckTimer.start();
    }
    // Takes the first row with this number; -1 means that no listed port has it.
    int row = -1;
    for (std::size_t i = 0; i < Rows().size(); ++i)
        if (Rows()[i].hasNumber && Rows()[i].number == number) {
            row = static_cast<int>(i);
            break;
        }
    // An assignNumber of 0 means the explanation proposes no assignment.
    if (explanation.assignNumber != 0) {
        // The mend is one click away: an adapter no number reaches selected
        // (the first), the number in the box, Assign the default button.
        if (row < 0 || !Rows()[static_cast<std::size_t>(row)].hasNumber)
            for (std::size_t i = 0; i < Rows().size(); ++i)
                if (!Rows()[i].hasNumber) {
                    row = static_cast<int>(i);
                    break;
                }
    }
    if (row >= 0)
        SelectRow(row);
    // Must follow SelectRow, which puts the row's own offer in the box: if the row offers 4 and
    // the explanation proposes 7, the box ends at 7.
    if (explanation.assignNumber != 0) {
        m_pNumber->setValue(explanation.assignNumber);
        m_pAssign->setDefault(true);
        m_pAssign->setFocus();
    }
}

// Runs on each timer tick and from Refresh. Findings end when the session opens the port or the
// check comes out clean; otherwise they stay and the timer goes on.
void CPortsWindow::RecheckFindings()
{
    if (!m_findingsFor)
        return;
    const int port = *m_findingsFor;
    // Both tests are needed: a line open on another port says nothing about this one, which is
    // then checked as usual.
    if (m_session.IsLineOpen() && m_session.PortBoxNumber() == port) {
        // Its own console holds it now: the doctor would only find that.
        m_findingsFor.reset();
        m_recheckTimer.stop();
        m_pDoctor->setPlainText(Text(PortOpenText(port)));
        return;
    }
    const PortExplanation explanation = ExplainPortInWindow(port);
    if (explanation.clean) {
        m_findingsFor.reset();
        m_recheckTimer.stop();
        m_pDoctor->setPlainText(Text(PortFixedText(port, explanation.device)));
        return;
    }
    const QString text = Text(explanation.text);
    // Setting the text resets the cursor, selection and scroll position, so an unchanged
    // explanation is left alone for whoever is reading or copying it.
    if (text != m_pDoctor->toPlainText())
        m_pDoctor->setPlainText(text);
}

void CPortsWindow::keyPressEvent(QKeyEvent* event)
{
    // As a dialog does: Escape, unless a control used it, closes the window.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The timer starts a full interval here, so the text shown at first is that of the last check.
void CPortsWindow::showEvent(QShowEvent* event)
{
    if (m_findingsFor)
        m_recheckTimer.start();
    QWidget::showEvent(event);
}

// Leaves m_findingsFor set, which is how showEvent knows to resume.
void CPortsWindow::hideEvent(QHideEvent* event)
{
    m_recheckTimer.stop();
    QWidget::hideEvent(event);
}

QString CPortsWindow::DoctorText() const
{
    return m_pDoctor->toPlainText();
}
