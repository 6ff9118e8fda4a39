#include "view/ClientFrame.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>

#include <string>
#include <vector>

#include "dialog/ControlIds.h"
#include "present/AlarmsPresenter.h"
#include "session/Session.h"
#include "view/AlarmsWindow.h"
#include "view/ChannelsWindow.h"
#include "view/ClientWindow.h"
#include "view/PortsWindow.h"
#ifdef VELMORA_HAVE_PUBLISH
#include "view/PublishWindow.h"
#endif
#include "view/RecordingControl.h"

namespace {

constexpr int kNoteMilliseconds = 8000;
const QString kSettingsOrganization = QStringLiteral("Velmora");
const QString kSettingsApplication = QStringLiteral("VelmoraClient");
const QString kShownKey = QStringLiteral("menuAndStatusBar");

}  // namespace

CClientFrame::CClientFrame(CClientWindow& window, Session& session, QWidget& client)
    : QObject(&window), m_window(window), m_session(session), m_client(client)
{
    m_pMenuBar = new QMenuBar(&window);
    m_pMenuBar->setObjectName(QStringLiteral("menuBar"));
    m_pMenuBar->setNativeMenuBar(false);  // above the dialog, wherever the desktop puts menus
    m_pStatusBar = new QStatusBar(&window);
    m_pStatusBar->setObjectName(QStringLiteral("statusBar"));
    m_pStatusBar->setSizeGripEnabled(false);
    m_pStatusLabel = new QLabel(m_pStatusBar);
    m_pStatusLabel->setObjectName(QStringLiteral("statusText"));
    m_pStatusLabel->setTextFormat(Qt::PlainText);
    m_pStatusBar->addWidget(m_pStatusLabel, 1);

    m_pShowAction = new QAction(QStringLiteral("Menu and status bar"), this);
    m_pShowAction->setCheckable(true);
    m_pShowAction->setChecked(
        QSettings(kSettingsOrganization, kSettingsApplication).value(kShownKey, true).toBool());
    connect(m_pShowAction, &QAction::toggled, this, [this](bool on) {
        QSettings(kSettingsOrganization, kSettingsApplication).setValue(kShownKey, on);
        Show(on);
    });

    BuildMenus();
    WatchConnect();
    Refresh();
    Show(m_pShowAction->isChecked());
}

void CClientFrame::BuildMenus()
{
    QMenu* console = m_pMenuBar->addMenu(QStringLiteral("&Console"));
    console->addAction(m_window.Recording()->Action());
    console->addAction(m_window.ReconnectAction());
    console->addSeparator();
    auto* exitAction = new QAction(QStringLiteral("E&xit"), this);
    connect(exitAction, &QAction::triggered, this, [this] {
        // As the Exit button: stops the workers and ends the console.
        if (auto* exit = qobject_cast<QPushButton*>(m_window.Control(IDC_EXIT)))
            exit->click();
    });
    console->addAction(exitAction);

    QMenu* windows = m_pMenuBar->addMenu(QStringLiteral("&Windows"));
    windows->addAction(m_window.LineHealthAction());
    windows->addAction(m_window.TrendsAction());
    windows->addAction(m_window.Ports()->Action());
    windows->addAction(m_window.Channels()->Action());
    windows->addAction(m_window.Alarms()->Action());
#ifdef VELMORA_HAVE_PUBLISH
    if (m_window.Publishing() != nullptr)
        windows->addAction(m_window.Publishing()->Action());
#endif

    QMenu* view = m_pMenuBar->addMenu(QStringLiteral("&View"));
    view->addAction(m_pShowAction);

    QMenu* help = m_pMenuBar->addMenu(QStringLiteral("&Help"));
    help->addAction(m_window.AboutAction());
}

void CClientFrame::WatchConnect()
{
    // Connect on a line this console already holds changes nothing; say so,
    // so that the operator does not look for another program holding it.
    auto* connectButton = qobject_cast<QPushButton*>(m_window.Control(IDC_CONNECT));
    if (connectButton == nullptr)
        return;
    connect(connectButton, &QPushButton::pressed, this, [this] {
        m_bWasOpen = m_session.IsLineOpen();
        m_nOpenPort = m_bWasOpen ? m_session.Connection().port : 0;
    });
    connect(connectButton, &QPushButton::clicked, this, [this] {
        if (m_window.HasEnded())
            return;
        if (m_bWasOpen && m_session.IsLineOpen())
            Note(QStringLiteral("COM%1 is already connected in this console; Disconnect first to open another port")
                     .arg(m_nOpenPort));
        m_bWasOpen = false;
        Refresh();
    });
}

bool CClientFrame::IsShown() const
{
    return m_pShowAction->isChecked();
}

void CClientFrame::Show(bool shown)
{
    const QSize client = m_client.size();
    int top = 0;
    int bottom = 0;
    if (shown) {
        top = m_pMenuBar->sizeHint().height();
        bottom = m_pStatusBar->sizeHint().height();
        m_pMenuBar->setGeometry(0, 0, client.width(), top);
        m_pStatusBar->setGeometry(0, top + client.height(), client.width(), bottom);
    }
    m_pMenuBar->setVisible(shown);
    m_pStatusBar->setVisible(shown);
    m_client.move(0, top);
    m_window.setFixedSize(client.width(), top + client.height() + bottom);
}

QString CClientFrame::StatusText() const
{
    return m_pStatusBar->currentMessage().isEmpty() ? m_pStatusLabel->text() : m_pStatusBar->currentMessage();
}

void CClientFrame::Refresh()
{
    QString text;
    std::vector<std::string> parts = StatusParts(m_session.Status());
    if (std::string alarms = AlarmsStatusText(m_session.Alarms().alarms); !alarms.empty())
        parts.push_back(std::move(alarms));
    for (const std::string& part : parts) {
        if (!text.isEmpty())
            text += QStringLiteral("   |   ");
        text += QString::fromStdString(part);
    }
    if (m_pStatusLabel->text() != text)
        m_pStatusLabel->setText(text);
}

void CClientFrame::Note(const QString& text)
{
    m_pStatusBar->showMessage(text, kNoteMilliseconds);
}
