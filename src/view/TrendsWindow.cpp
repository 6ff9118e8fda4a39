/*
 * Builds the trends window around a CTrendsPlot: a tool bar, a box per channel, and labels for the
 * readout, the status and the last save. Commands run from actions and boxes to the plot's
 * setters; the plot answers with ViewChanged, and SyncWithView copies its state back into the
 * buttons with their signals blocked, so the two directions do not feed each other. Pausing is the
 * exception, as it goes to the session's model. A one-second timer carries the session's alarm
 * configuration to the plot and the channel hints. Saving goes from a file dialog through a method
 * that reports the result to one that writes the file.
 */
#include "view/TrendsWindow.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <string>

#include "trends/TrendsCsv.h"
#include "dialog/ConsoleResources.h"
#include "view/TrendsPalette.h"
#include "view/TrendsPlot.h"

namespace {

QIcon Swatch(int channel)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(TrendChannelColour(channel));
    return QIcon(pixmap);
}

}  // namespace

// Qt::Window makes this a window of its own even when it has a parent, which still owns it.
CTrendsWindow::CTrendsWindow(Session& session, QWidget* parent)
    : QWidget(parent, Qt::Window), m_session(session)
{
    setWindowTitle(QStringLiteral("Trends - %1").arg(QString::fromLatin1(CLIENT_CAPTION)));
    auto* layout = new QVBoxLayout(this);

    auto* toolBar = new QToolBar(this);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(toolBar);

    // The plot keeps a reference to the session's model, not a copy, so the session must outlive
    // this window.
    m_pPlot = new CTrendsPlot(session.Trends(), this);

    m_pPause = AddAction(QStringLiteral("Pause"), {QKeySequence(Qt::Key_P), QKeySequence(Qt::Key_Pause)}, true);
    m_pFollow = AddAction(QStringLiteral("Follow"), {QKeySequence(Qt::Key_F), QKeySequence(Qt::Key_End)}, true);
    m_pStacked = AddAction(QStringLiteral("Stacked"), {QKeySequence(Qt::Key_S)}, true);
    m_pAutoscale = AddAction(QStringLiteral("Autoscale"), {QKeySequence(Qt::Key_A)}, true);
    m_pBand = AddAction(QStringLiteral("Deviation band"), {QKeySequence(Qt::Key_D)}, true);
    m_pCursor = AddAction(QStringLiteral("Cursor"), {QKeySequence(Qt::Key_C)}, true);
    m_pUnits = AddAction(QStringLiteral("Units"), {QKeySequence(Qt::Key_U)}, true);
    QAction* zoomIn = AddAction(QStringLiteral("Zoom in"), {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal)}, false);
    QAction* zoomOut = AddAction(QStringLiteral("Zoom out"), {QKeySequence(Qt::Key_Minus)}, false);
    QAction* whole = AddAction(QStringLiteral("Whole day"), {QKeySequence(Qt::Key_Home)}, false);
    QAction* saveCsv = AddAction(QStringLiteral("Save CSV..."), {QKeySequence(Qt::CTRL | Qt::Key_S)}, false);
    QAction* savePng = AddAction(QStringLiteral("Save PNG..."), {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)}, false);
    // These two replace the tool tips AddAction composed, so they have to be set after it.
    m_pPause->setToolTip(QStringLiteral("Pause (P; Space on the plot pauses, and again resumes and follows)"));
    m_pUnits->setToolTip(QStringLiteral("Units (U): the configured channels in their engineering units"));
    for (QAction* action : {m_pPause, m_pFollow, m_pStacked, m_pAutoscale, m_pBand, m_pCursor, m_pUnits})
        toolBar->addAction(action);
    toolBar->addSeparator();
    for (QAction* action : {zoomIn, zoomOut, whole})
        toolBar->addAction(action);
    toolBar->addSeparator();
    for (QAction* action : {saveCsv, savePng})
        toolBar->addAction(action);

    // The starting states are set before the signals are connected, so showing them does not run
    // the handlers. The model may already be paused when the window opens. Cursor and Units get
    // theirs from SyncWithView at the end.
    m_pPause->setChecked(session.Trends().IsPaused());
    m_pFollow->setChecked(m_pPlot->View().follow);
    m_pStacked->setChecked(m_pPlot->View().stacked);
    m_pAutoscale->setChecked(m_pPlot->View().autoscale);
    m_pBand->setChecked(m_pPlot->View().band);

    // The pause belongs to the model rather than to the view, so this handler itself asks for the
    // repaint and brings the labels up to date.
    connect(m_pPause, &QAction::toggled, this, [this](bool paused) {
        m_session.Trends().SetPaused(paused);
        m_pPlot->update();
        SyncWithView();
    });
    connect(m_pFollow, &QAction::toggled, m_pPlot, &CTrendsPlot::SetFollow);
    connect(m_pStacked, &QAction::toggled, m_pPlot, &CTrendsPlot::SetStacked);
    connect(m_pAutoscale, &QAction::toggled, m_pPlot, &CTrendsPlot::SetAutoscale);
    connect(m_pBand, &QAction::toggled, m_pPlot, &CTrendsPlot::SetBand);
    connect(m_pCursor, &QAction::toggled, this, [this](bool shown) {
        const TrendsViewState& view = m_pPlot->View();
        // Switching on goes through a cursor move of zero pixels, and only if the cursor is not
        // shown yet. Switching off hands back the present time and channel, so hiding changes
        // neither.
        if (shown && !view.cursorShown)
            m_pPlot->MoveCursorBy(0);
        else if (!shown)
            m_pPlot->SetCursor(false, view.cursorTime, view.cursorChannel);
    });
    connect(m_pUnits, &QAction::toggled, m_pPlot, &CTrendsPlot::SetUnits);
    connect(m_pPlot, &CTrendsPlot::PauseOrFollowRequested, this, &CTrendsWindow::PauseOrFollow);
    // The factor multiplies the time range: 0.5 turns 10 minutes into 5, and 2.0 turns 5 back into
    // 10, within the plot's MIN_SPAN and MAX_SPAN.
    connect(zoomIn, &QAction::triggered, this, [this] { m_pPlot->ZoomStep(0.5); });
    connect(zoomOut, &QAction::triggered, this, [this] { m_pPlot->ZoomStep(2.0); });
    connect(whole, &QAction::triggered, m_pPlot, &CTrendsPlot::ShowWholeHistory);
    connect(saveCsv, &QAction::triggered, this, &CTrendsWindow::AskAndExportCsv);
    connect(savePng, &QAction::triggered, this, &CTrendsWindow::AskAndExportPng);

    layout->addWidget(m_pPlot, 1);

    // The legend: one box per channel, in its colour, shown or hidden.
    auto* legend = new QGridLayout;
    legend->setHorizontalSpacing(14);
    for (int channel = 0; channel < CHANNEL_COUNT; ++channel) {
        auto* box = new QCheckBox(QString::fromStdString(TrendsPresenter::LaneName(channel)), this);
        box->setIcon(Swatch(channel));
        // Set before the connection below, so filling in the legend does not send a command to the
        // plot for each channel.
        box->setChecked(m_pPlot->View().Shows(channel));
        connect(box, &QCheckBox::toggled, this, [this, channel](bool shown) { m_pPlot->SetChannelShown(channel, shown); });
        // Its context menu (the menu key too) draws the channel in its units.
        box->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(box, &QCheckBox::customContextMenuRequested, this,
                [this, channel, box](const QPoint& at) { ShowChannelMenu(channel, box->mapToGlobal(at)); });
        // Eight boxes to a row: channel 11 lands in row 1, column 3.
        legend->addWidget(box, channel / 8, channel % 8);
        // SyncConfiguration uses every entry without a null check, so the array must be filled
        // before its first call further down.
        m_channelBoxes[static_cast<std::size_t>(channel)] = box;
    }
    layout->addLayout(legend);

    m_pReadout = new QLabel(this);
    m_pReadout->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Keeps a line's height while the label is empty, so the plot does not change size when a
    // readout appears.
    m_pReadout->setMinimumHeight(m_pReadout->fontMetrics().height() + 4);
    // A long readout is cut, not a reason for a wider window.
    m_pReadout->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_pStatus = new QLabel(this);
    m_pStatus->setAccessibleName(QStringLiteral("Trends status"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_pReadout, 1);
    bottom->addWidget(m_pStatus);
    layout->addLayout(bottom);
    m_pSaved = new QLabel(this);
    m_pSaved->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // As with the readout, a long path in the message must not widen the window.
    m_pSaved->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_pSaved->setMinimumHeight(m_pSaved->fontMetrics().height() + 4);
    m_pSaved->setAccessibleName(QStringLiteral("Last save"));
    layout->addWidget(m_pSaved);

    // Connected once the readout and status labels exist, since SyncWithView writes to both.
    connect(m_pPlot, &CTrendsPlot::ViewChanged, this, &CTrendsWindow::SyncWithView);
    // The configuration may be loaded or edited while the window is open.
    auto* configurationTimer = new QTimer(this);
    configurationTimer->setInterval(1000);
    connect(configurationTimer, &QTimer::timeout, this, &CTrendsWindow::SyncConfiguration);
    configurationTimer->start();
    // Called once directly, so the units and hints do not wait a second for the first tick.
    SyncConfiguration();
    // Small enough for a laptop beside dialog 102; at this size no label,
    // badge or legend box meets another.
    setMinimumSize(layout->minimumSize().expandedTo(QSize(760, 520)));
    resize(1000, 620);
    // Fills the buttons and labels for the first time, without relying on the plot to have
    // signalled a change.
    SyncWithView();
    // The plot's own keys, such as Space and the arrows, reach it only while it has the focus.
    m_pPlot->setFocus();
}

// Makes an action whose shortcuts work anywhere in the window. The list of keys must not be empty,
// as the tool tip quotes the first: "Autoscale" with the key A gives "Autoscale (A)".
QAction* CTrendsWindow::AddAction(const QString& text, const QList<QKeySequence>& keys, bool checkable)
{
    auto* action = new QAction(text, this);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    action->setCheckable(checkable);
    action->setToolTip(QStringLiteral("%1 (%2)").arg(text, keys.front().toString(QKeySequence::NativeText)));
    // Added to the window itself as well as to the tool bar, so the shortcuts do not depend on the
    // tool bar being visible.
    addAction(action);
    return action;
}

void CTrendsWindow::SyncWithView()
{
    const TrendsViewState& view = m_pPlot->View();
    // The plot may switch following off (a drag) or the cursor on (the
    // pointer): the buttons show it without acting again.
    const QSignalBlocker followBlocker(m_pFollow);
    const QSignalBlocker cursorBlocker(m_pCursor);
    const QSignalBlocker unitsBlocker(m_pUnits);
    m_pFollow->setChecked(view.follow);
    m_pCursor->setChecked(view.cursorShown);
    // Checked while any configured channel is asked for in units.
    m_pUnits->setChecked(m_pPlot->Presenter().UnitsWanted());
    const QString readout = m_pPlot->ReadoutText();
    // An unchanged readout is skipped, so a screen reader is not told the same thing at every view
    // change. The second test lets the first call through: with no cursor both texts are empty,
    // yet the accessible name still has to be set.
    if (readout != m_pReadout->text() || m_pReadout->accessibleName().isEmpty()) {
        m_pReadout->setText(readout);
        m_pReadout->setToolTip(readout);
        // Its name says what it is and what it reads, so a screen reader
        // tells both as the cursor moves.
        m_pReadout->setAccessibleName(readout.isEmpty() ? QStringLiteral("Cursor readout: no cursor")
                                                        : QStringLiteral("Cursor readout: %1").arg(readout));
        m_pReadout->setAccessibleDescription(readout);
        QAccessibleEvent event(m_pReadout, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    m_pStatus->setText(m_pPlot->StatusText());
}

// Works through the actions instead of calling the model or the plot, so the buttons and their
// handlers stay in step.
void CTrendsWindow::PauseOrFollow()
{
    // One key each way: pause where the readings are; paused, back to the
    // newest and following them.
    if (!m_pPause->isChecked()) {
        m_pPause->setChecked(true);
        return;
    }
    // This runs the pause handler at once, and with it SyncWithView, so the Follow button tested
    // next shows the plot's present state.
    m_pPause->setChecked(false);
    if (!m_pFollow->isChecked())
        m_pFollow->setChecked(true);
}

void CTrendsWindow::SyncConfiguration()
{
    m_pPlot->SetConfiguration(m_session.AlarmConfig());
    const TrendsPresenter& presenter = m_pPlot->Presenter();
    // With no channel configured there are no units to switch to, so the button is greyed.
    m_pUnits->setEnabled(presenter.ConfiguredChannels() != 0);
    for (int channel = 0; channel < CHANNEL_COUNT; ++channel) {
        QCheckBox* box = m_channelBoxes[static_cast<std::size_t>(channel)];
        const auto& configuration = presenter.Configuration();
        // Null stands for both no configuration and a channel absent from it, so the two tests
        // below need only one check each.
        const ChannelConfiguration* configured =
            configuration && configuration->Channel(channel).present ? &configuration->Channel(channel) : nullptr;
        // The hint grows by what is known: a channel named Inlet in bar reads as its lane name
        // followed by ": Inlet (bar)", and an unconfigured one as the lane name alone.
        QString hint = QString::fromStdString(TrendsPresenter::LaneName(channel));
        if (configured != nullptr && !configured->name.empty())
            hint += QStringLiteral(": %1").arg(QString::fromStdString(configured->name));
        if (configured != nullptr && !configured->unit.empty())
            hint += QStringLiteral(" (%1)").arg(QString::fromStdString(configured->unit));
        box->setToolTip(hint);
        box->setAccessibleDescription(hint);
    }
}

// The position is in screen coordinates, as the caller has already mapped it from the box.
void CTrendsWindow::ShowChannelMenu(int channel, const QPoint& at)
{
    const TrendsPresenter& presenter = m_pPlot->Presenter();
    QMenu menu(this);
    // Left empty when the channel has no units; the entry then says "its units" and is disabled
    // further down.
    const std::string unit = presenter.HasUnits(channel) && presenter.Configuration()
                                 ? presenter.Configuration()->Channel(channel).unit
                                 : std::string();
    QAction* units = menu.addAction(
        QStringLiteral("Show %1 in %2")
            .arg(QString::fromStdString(TrendsPresenter::LaneName(channel)),
                 unit.empty() ? QStringLiteral("its units") : QString::fromStdString(unit)));
    units->setCheckable(true);
    // One bit per channel: with a mask of binary 101, channel 2 is checked and channel 1 is not.
    // It is set before the connection, so opening the menu changes nothing.
    units->setChecked((m_pPlot->View().unitsChannels >> channel) & 1u);
    units->setEnabled(presenter.HasUnits(channel));
    connect(units, &QAction::toggled, this, [this, channel](bool on) { m_pPlot->SetChannelUnits(channel, on); });
    // Returns only once the menu is closed, so the menu can live on the stack and its handler runs
    // while it still exists.
    menu.exec(at);
}

QString CTrendsWindow::SavedText() const
{
    return m_pSaved->text();
}

// Unlike the readout, a message is announced even if it equals the last one, so saving twice to
// the same path is heard twice.
void CTrendsWindow::Say(const QString& text)
{
    m_pSaved->setText(text);
    m_pSaved->setToolTip(text);
    m_pSaved->setAccessibleName(QStringLiteral("Last save: %1").arg(text));
    QAccessibleEvent event(m_pSaved, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

// Reports in the label only and returns the outcome; whether a message box follows is up to the
// caller.
bool CTrendsWindow::SaveCsvAndSay(const QString& path)
{
    QString error;
    if (!ExportCsv(path, error)) {
        Say(QStringLiteral("Could not save %1: %2").arg(path, error));
        return false;
    }
    Say(QStringLiteral("Saved the readings in view to %1").arg(path));
    return true;
}

bool CTrendsWindow::SavePngAndSay(const QString& path)
{
    if (!ExportPng(path)) {
        // No reason is given here because the image's save tells only whether it succeeded.
        Say(QStringLiteral("Could not save %1").arg(path));
        return false;
    }
    Say(QStringLiteral("Saved the plot to %1").arg(path));
    return true;
}

QString CTrendsWindow::ReadoutText() const
{
    return m_pReadout->text();
}

QString CTrendsWindow::StatusText() const
{
    return m_pStatus->text();
}

bool CTrendsWindow::ExportCsv(const QString& path, QString& error) const
{
    const TrendsViewState& view = m_pPlot->View();
    // Takes just the shown channels and the time range now in view, not the whole history.
    const std::vector<TrendRow> rows = m_session.Trends().Rows(view.channels, view.from, view.to);
    std::string reason;
    if (!SaveTrendRowsCsv(path.toLocal8Bit().toStdString(), rows, reason)) {
        // The path goes out and the reason comes back in the local 8-bit encoding. On success
        // error is left untouched.
        error = QString::fromLocal8Bit(reason.c_str());
        return false;
    }
    return true;
}

bool CTrendsWindow::ExportPng(const QString& path)
{
    // The format is named outright, so the file is a PNG whatever extension the path has.
    return m_pPlot->Picture().save(path, "PNG");
}

void CTrendsWindow::AskAndExportCsv()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save the readings in view as CSV"),
                                                      QStringLiteral("trends.csv"),
                                                      QStringLiteral("CSV files (*.csv);;All files (*)"));
    // A cancelled dialog gives an empty path; the message of the previous save then stays as it
    // is.
    if (path.isEmpty())
        return;
    // The box repeats the text the failed save has just put in the label, so it must be read after
    // the call.
    if (!SaveCsvAndSay(path))
        QMessageBox::warning(this, windowTitle(), SavedText());
}

void CTrendsWindow::AskAndExportPng()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save the plot as PNG"),
                                                      QStringLiteral("trends.png"),
                                                      QStringLiteral("PNG images (*.png);;All files (*)"));
    if (path.isEmpty())
        return;
    if (!SavePngAndSay(path))
        QMessageBox::warning(this, windowTitle(), SavedText());
}
