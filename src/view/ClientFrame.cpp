/*
 * Puts a menu bar and a status bar around the dialog's client area and sizes the window to match.
 * The constructor builds both bars, restores the remembered state and lays the window out; later
 * changes of visibility, screen or given room go through Show again. Show takes the space from
 * Room, the size from FitWindow, and lets Wrap put the client area into a scroll area or take it
 * out. m_pScroll is non-null only while the client area is wrapped, and layout and focus handling
 * both depend on it.
 */
#include "view/ClientFrame.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QWindow>

#include <climits>
#include <string>
#include <vector>

#include "dialog/ControlIds.h"
#include "present/AlarmsPresenter.h"
#include "present/WindowFit.h"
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
// The title bar and borders a window manager adds, before the window is
// shown and its frame known.
constexpr int kFrameAllowanceX = 8;
constexpr int kFrameAllowanceY = 36;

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
    // Set before toggled is connected, so restoring the state neither writes it back nor lays out
    // the window before the menus exist. With no stored value the bars are shown.
    m_pShowAction->setChecked(
        QSettings(kSettingsOrganization, kSettingsApplication).value(kShownKey, true).toBool());
    connect(m_pShowAction, &QAction::toggled, this, [this](bool on) {
        QSettings(kSettingsOrganization, kSettingsApplication).setValue(kShownKey, on);
        Show(on);
    });

    // The menus take the window's actions at once, so the window must have made its actions,
    // recording control and side windows before it makes this frame.
    BuildMenus();
    WatchConnect();
    Refresh();
    Show(m_pShowAction->isChecked());

    // The control that takes the focus, by Tab or its mnemonic, comes into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // focusChanged covers the whole application: now is null when the focus leaves it, and may
        // belong to another window, which must not scroll this one.
        if (m_pScroll != nullptr && now != nullptr && m_client.isAncestorOf(now))
            m_pScroll->ensureWidgetVisible(now);
    });
    // Fitted again once shown (the frame known) and on another screen.
    m_window.installEventFilter(this);
}

bool CClientFrame::eventFilter(QObject* watched, QEvent* event)
{
    // windowHandle is null until the native window exists, so the screen can't be watched from the
    // constructor. The flag keeps later shows from connecting a second time.
    if (watched == &m_window && event->type() == QEvent::Show && !m_bWatchingScreen && m_window.windowHandle()) {
        m_bWatchingScreen = true;
        connect(m_window.windowHandle(), &QWindow::screenChanged, this, [this] { Show(IsShown()); });
        Show(IsShown());
    }
    return QObject::eventFilter(watched, event);
}

QSize CClientFrame::Room() const
{
    if (m_givenRoom)
        return *m_givenRoom;
    const QScreen* screen = m_window.screen();
    if (screen == nullptr)
        return QSize(INT_MAX, INT_MAX);
    const QSize available = screen->availableGeometry().size();
    QSize frame(kFrameAllowanceX, kFrameAllowanceY);
    // Until the frame is known, frameGeometry equals the plain size and the allowance stands in:
    // 1366 x 728 available leaves 1358 x 692.
    if (m_window.isVisible() && m_window.frameGeometry().size() != m_window.size())
        frame = m_window.frameGeometry().size() - m_window.size();
    return available - frame;
}

void CClientFrame::FitTo(QSize room)
{
    // isEmpty holds when either side is zero or less, so 800 x 0 also goes back to the screen's
    // room.
    if (room.isEmpty())
        m_givenRoom.reset();
    else
        m_givenRoom = room;
    Show(IsShown());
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
    // Taken at pressed, because by clicked the window's own handler, connected earlier, has
    // already passed Connect to the session and the former state is gone.
    connect(connectButton, &QPushButton::pressed, this, [this] {
        m_bWasOpen = m_session.IsLineOpen();
        m_nOpenPort = m_bWasOpen ? m_session.Connection().port : 0;
    });
    connect(connectButton, &QPushButton::clicked, this, [this] {
        if (m_window.HasEnded())
            return;
        // Both states are needed: open at the press and still open gives the note, while closed at
        // the press and open now is a fresh connection and gives none.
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
    // The client area keeps its own size, wrapped or not, so repeated calls start from the same
    // figures and don't build on an earlier fit.
    const QSize client = m_client.size();
    int top = 0;
    int bottom = 0;
    if (shown) {
        top = m_pMenuBar->sizeHint().height();
        bottom = m_pStatusBar->sizeHint().height();
    }
    const QSize room = Room();
    const int scrollBar = m_window.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const WindowFit fit =
        FitWindow({client.width(), top + client.height() + bottom}, {room.width(), room.height()}, scrollBar);
    // Comes before the placing below, which depends on whether a scroll area now exists.
    Wrap(fit.scrolls);
    const int width = fit.window.width;
    // With bars of 22 and 20 and a fitted height of 392, the middle gets 350.
    const int middle = fit.window.height - top - bottom;
    if (shown) {
        m_pMenuBar->setGeometry(0, 0, width, top);
        m_pStatusBar->setGeometry(0, top + middle, width, bottom);
    }
    m_pMenuBar->setVisible(shown);
    m_pStatusBar->setVisible(shown);
    if (m_pScroll != nullptr)
        m_pScroll->setGeometry(0, top, width, middle);
    else
        m_client.move(0, top);
    m_window.setFixedSize(width, fit.window.height);
}

void CClientFrame::Wrap(bool scrolls)
{
    // Leaves an existing scroll area alone, so a repeated Show keeps its scroll position.
    if (scrolls == (m_pScroll != nullptr))
        return;
    if (scrolls) {
        // The dialog at its own size inside, its controls untouched.
        m_pScroll = new QScrollArea(&m_window);
        m_pScroll->setObjectName(QStringLiteral("clientScroll"));
        m_pScroll->setAccessibleName(QStringLiteral("Console, scrolled to fit the screen"));
        m_pScroll->setFrameShape(QFrame::NoFrame);
        m_pScroll->setWidgetResizable(false);
        m_pScroll->setFocusPolicy(Qt::NoFocus);
        // The scroll area becomes the client area's parent and owner until takeWidget.
        m_pScroll->setWidget(&m_client);
        m_pScroll->show();
        return;
    }
    QScrollArea* scroll = m_pScroll;
    // Cleared first, so a focus change during the move finds no scroll area to use.
    m_pScroll = nullptr;
    // Must come before the delete, which would otherwise destroy the client area with all its
    // controls. setParent hides a widget, hence the show after it.
    scroll->takeWidget();
    m_client.setParent(&m_window);
    m_client.show();
    delete scroll;
}

QString CClientFrame::StatusText() const
{
    // A passing note covers the label while it lasts, so it takes precedence here too.
    return m_pStatusBar->currentMessage().isEmpty() ? m_pStatusLabel->text() : m_pStatusBar->currentMessage();
}

void CClientFrame::Refresh()
{
    // The window's tick calls this only while the bars are shown; a note on display stays, and the
    // label changes beneath it.
    const QString text = QString::fromStdString(StatusLineText(StatusParts(m_session.Status()), m_session.Alarms().alarms));
    if (m_pStatusLabel->text() != text)
        m_pStatusLabel->setText(text);
}

void CClientFrame::Note(const QString& text)
{
    m_pStatusBar->showMessage(text, kNoteMilliseconds);
}
