/*
 * Lets the operator start and stop publishing to a broker and shows how it goes. The fields are
 * filled from the saved settings, and Start turns them into a request, checks it and hands the
 * resulting options to the session, which does the publishing. Whether publishing is on is asked
 * of the session each time, so the window keeps no flag of its own that could disagree. After a
 * change, and on a timer once a start succeeds, ShowState brings the button, the fields, the menu
 * item and the status text in line with the session.
 */
#include "view/PublishWindow.h"
#include "view/WindowAction.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include "publish/PublishFormat.h"
#include "present/PublishTexts.h"
#include "session/PublishStateText.h"
#include "publish/PublisherOptions.h"
#include "session/Session.h"
#include "dialog/ConsoleResources.h"

namespace {

constexpr int TICK_MS = 250;
constexpr std::chrono::seconds kStopPatience(5);

// Returned by value although QSettings cannot be copied: the caller's object is built in place.
// Each call opens the same store, so what one object writes the next one reads.
QSettings Settings()
{
    return QSettings(QStringLiteral("Velmora"), QStringLiteral("VelmoraClient"));
}

const QString kBrokerKey = QStringLiteral("publish/broker");
const QString kInstrumentKey = QStringLiteral("publish/instrument");
const QString kCredentialsKey = QStringLiteral("publish/credentials");
const QString kCaFileKey = QStringLiteral("publish/cafile");
const QString kCommandsKey = QStringLiteral("publish/allowCommands");
const QString kOnKey = QStringLiteral("publish/on");

// A line edit with a "Browse..." button that picks a file into it.
QWidget* FileField(QLineEdit* edit, const QString& caption, QWidget* parent)
{
    // The layout makes the row the parent of the edit, whatever parent it was made with. ShowState
    // relies on this: it reaches the row through the edit's parentWidget() to disable the edit and
    // its button together.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit, 1);
    auto* browse = new QPushButton(QStringLiteral("Browse..."), row);
    layout->addWidget(browse);
    QObject::connect(browse, &QPushButton::clicked, row, [edit, caption, row] {
        const QString path = QFileDialog::getOpenFileName(row, caption, edit->text());
        // A cancelled picker returns an empty path, and the field then keeps what it had.
        if (!path.isEmpty())
            edit->setText(path);
    });
    return row;
}

}  // namespace

CPublishWindow::CPublishWindow(Session& session, QWidget* parent)
    : QWidget(parent, Qt::Window), m_session(session)
{
    setWindowTitle(QStringLiteral("Publish to broker - %1").arg(QString::fromLatin1(CLIENT_CAPTION)));

    // The grey hints say what goes in, and never look like a value that is
    // already there.
    m_pBroker = new QLineEdit(this);
    m_pBroker->setPlaceholderText(QStringLiteral("for example mqtt://broker.lab or mqtts://broker.lab:8883"));
    m_pInstrument = new QLineEdit(this);
    m_pCredentials = new QLineEdit(this);
    m_pCredentials->setPlaceholderText(QString::fromLatin1(PUBLISH_CREDENTIALS_HINT));
    m_pCaFile = new QLineEdit(this);
    m_pCaFile->setPlaceholderText(QStringLiteral("optional: the broker's CA certificate, needed for mqtts://"));
    m_pCommands = new QCheckBox(QString::fromLatin1(PUBLISH_COMMANDS_TEXT), this);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Broker:"), m_pBroker);
    form->addRow(QStringLiteral("&Instrument:"), m_pInstrument);
    form->addRow(QStringLiteral("C&redentials file:"),
                 FileField(m_pCredentials, QStringLiteral("Credentials file (user=..., password=...)"), this));
    form->addRow(QStringLiteral("&CA file:"), FileField(m_pCaFile, QStringLiteral("CA file"), this));
    form->addRow(QString(), m_pCommands);

    m_pStart = new QPushButton(this);
    m_pStatus = new QLabel(this);
    m_pStatus->setWordWrap(true);
    m_pStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pNews = new QLabel(this);
    m_pNews->setWordWrap(true);
    m_pNews->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_pStart);
    layout->addLayout(buttons);
    layout->addWidget(m_pStatus);
    layout->addWidget(m_pNews);
    layout->addStretch(1);
    setMinimumWidth(520);
    // The instrument's hint must be set before the widths are fitted, since FitHint measures the
    // placeholder text and not the value.
    ShowInstrumentHint();
    for (QLineEdit* edit : {m_pBroker, m_pInstrument, m_pCredentials, m_pCaFile})
        FitHint(edit);

    const QSettings settings = Settings();
    m_pBroker->setText(settings.value(kBrokerKey).toString());
    m_pInstrument->setText(settings.value(kInstrumentKey).toString());
    m_pCredentials->setText(settings.value(kCredentialsKey).toString());
    m_pCaFile->setText(settings.value(kCaFileKey).toString());
    m_pCommands->setChecked(settings.value(kCommandsKey, false).toBool());

    // The item opens the window; the window's button starts and stops.
    m_pAction = MakeWindowAction(this, PUBLISH_MENU_TEXT, QKeySequence(Qt::CTRL | Qt::Key_B),
                                 [this] { m_pAction->setChecked(IsPublishing()); });
    // A click flips a checkable action by itself, which would show publishing as on when only the
    // window was opened. The callback given above sets the check back to the real state.
    m_pAction->setCheckable(true);
    connect(m_pStart, &QPushButton::clicked, this, &CPublishWindow::StartOrStop);
    connect(&m_tick, &QTimer::timeout, this, &CPublishWindow::Tick);
    m_tick.setInterval(TICK_MS);

    // This comes after the fields are loaded and the action exists, because Start reads the first
    // and its ShowState uses the second. A failed start leaves the saved flag on, so the next run
    // tries again.
    if (settings.value(kOnKey, false).toBool()) {
        QString error;
        if (!Start(error))
            show();  // the operator must learn that yesterday's publishing did not come back
    }
    ShowState();
}

CPublishWindow::~CPublishWindow()
{
    // The session ends publishing itself (a clean end) when it closes.
    m_tick.stop();
}

// Called while publishing, this returns true at once and does not apply edited fields; they need a
// stop and a new start.
bool CPublishWindow::Start(QString& error)
{
    if (IsPublishing())
        return true;
    PublisherRequest request;
    request.broker.url = m_pBroker->text().trimmed().toStdString();
    request.broker.credentialsPath = m_pCredentials->text().trimmed().toStdString();
    request.broker.caFile = m_pCaFile->text().trimmed().toStdString();
    const std::string instrument = m_pInstrument->text().trimmed().toStdString();
    // A blank name is left unset in the request instead of being passed on as an empty string.
    if (!instrument.empty())
        request.instrument = instrument;
    request.comNumber = m_session.PortBoxNumber();
    request.allowCommands = m_pCommands->isChecked();
    PublisherOptions options;
    // Both steps report through this one text, and only its being empty counts as success. A step
    // that fails must therefore put a reason in it, or the code below would save the settings and
    // start the timer.
    std::string problem;
    if (MakePublisherOptions(request, options, problem))
        m_session.StartPublishing(options, problem);
    if (!problem.empty()) {
        error = QString::fromStdString(problem);
        m_pNews->setText(QString::fromStdString(PublishNotStartedText(problem)));
        ShowState();
        return false;
    }
    m_pNews->clear();

    // Reached only after a successful start, so a refused entry never replaces the saved ones. Of
    // the credentials only the file's path is stored.
    QSettings settings = Settings();
    settings.setValue(kBrokerKey, m_pBroker->text().trimmed());
    settings.setValue(kInstrumentKey, m_pInstrument->text().trimmed());
    settings.setValue(kCredentialsKey, m_pCredentials->text().trimmed());
    settings.setValue(kCaFileKey, m_pCaFile->text().trimmed());
    settings.setValue(kCommandsKey, m_pCommands->isChecked());
    Remember(true);
    m_tick.start();
    ShowState();
    return true;
}

void CPublishWindow::Stop()
{
    if (!IsPublishing())
        return;
    // The timer has nothing left to follow after this; the ShowState at the end makes the last
    // update.
    m_tick.stop();
    // The last deliveries may take seconds: not on the window's thread.
    m_session.StopPublishing(kStopPatience, true);
    // Only a stop through here clears the flag. Closing the program while publishing leaves it on,
    // and that is what makes the next run start by itself.
    Remember(false);
    m_pNews->setText(QString::fromLatin1(PUBLISH_STOPPED_TEXT));
    ShowState();
}

void CPublishWindow::ShowNews(const QString& news)
{
    m_pNews->setText(news);
}

bool CPublishWindow::IsPublishing() const
{
    return m_session.Publishing().on;
}

void CPublishWindow::StartOrStop()
{
    if (IsPublishing()) {
        Stop();
        return;
    }
    // The reason can be dropped here, as Start has already put it in the news label.
    QString error;
    Start(error);
}

void CPublishWindow::Remember(bool on) const
{
    Settings().setValue(kOnKey, on);
}

void CPublishWindow::Tick()
{
    ShowState();
}

QString CPublishWindow::StatusText() const
{
    return m_pStatus->text();
}

void CPublishWindow::ShowInstrumentHint()
{
    // The default name depends on the port box's number, which can change, so the hint is worked
    // out at each ShowState. The comparison saves setting the text and width again on ticks where
    // nothing changed.
    const QString hint =
        QString::fromStdString(PublishInstrumentHint(DefaultInstrumentName(m_session.PortBoxNumber())));
    if (m_pInstrument->placeholderText() != hint) {
        m_pInstrument->setPlaceholderText(hint);
        FitHint(m_pInstrument);
    }
}

void CPublishWindow::FitHint(QLineEdit* edit)
{
    // The whole hint shows: the field is at least as wide as it, with the
    // frame and the text margins a line edit keeps.
    constexpr int kFrameAndMargins = 16;
    // A hint 300 pixels wide gives a minimum of 316. The field can still grow with the layout.
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(edit->placeholderText()) + kFrameAndMargins);
}

void CPublishWindow::ShowState()
{
    // The fields are locked while publishing, so what they show stays what the running publisher
    // was started with.
    const bool on = IsPublishing();
    ShowInstrumentHint();
    m_pStart->setText(QString::fromLatin1(on ? PUBLISH_STOP_TEXT : PUBLISH_START_TEXT));
    // The file fields with their Browse buttons (the rows they sit in).
    for (QWidget* field : {static_cast<QWidget*>(m_pBroker), static_cast<QWidget*>(m_pInstrument),
                           m_pCredentials->parentWidget(), m_pCaFile->parentWidget(),
                           static_cast<QWidget*>(m_pCommands)})
        field->setEnabled(!on);
    m_pAction->setChecked(on);
    m_pStatus->setText(QString::fromStdString(PublishStateText(m_session.Publishing(), m_session.IsLineOpen())));
}
