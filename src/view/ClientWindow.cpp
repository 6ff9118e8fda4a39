#include "view/ClientWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QShortcut>
#include <QPushButton>

#include <algorithm>
#include <array>
#include <utility>

#include "console/ClientExchange.h"
#include "view/AboutDlg.h"
#include "view/AlarmsWindow.h"
#include "view/ChannelsWindow.h"
#include "view/AccessibleNames.h"
#include "view/PaneAccessible.h"
#include "view/ClientFrame.h"
#include "view/StaleReadings.h"
#include "view/LineHealthWindow.h"
#include "view/PortsWindow.h"
#include "view/RecordingControl.h"
#ifdef VELMORA_HAVE_PUBLISH
#include "view/PublishWindow.h"
#endif
#include "view/TrendsWindow.h"
#include "view/AppIcon.h"
#include "dialog/ClientTemplate.h"
#include "dialog/ControlIds.h"
#include "dialog/ConsoleResources.h"
#include "view/HeaderSpacing.h"
#include "view/LatinText.h"
#include "view/PaneView.h"
#include "view/PaneWidget.h"
#include "view/WindowAction.h"
#include "platform/Locks.h"

namespace {

// The header labels (known by their first word) and the boxes their words
// stand over, word by word.
struct HeaderColumns {
    const char* firstWord;
    std::array<int, 8> boxIds;
    int words;
};
constexpr std::array<HeaderColumns, 3> kHeaderColumns = {{
    {"A/D-0", {IDC_READ0, IDC_READ1, IDC_READ2, IDC_READ3, IDC_READ4, IDC_READ5, IDC_READ6, IDC_READ7}, 8},
    {"A/D-8",
     {IDC_READ8, IDC_READ9, IDC_READ10, IDC_READ11, IDC_READ12, IDC_READ13, IDC_READ14, IDC_READ15},
     8},
    {"Cmd:", {IDC_CMD, IDC_PR1, IDC_PR2, IDC_PR3, IDC_NUMPR, 0, 0, 0}, 5},
}};

// Escape closes a window beside the console (never the console itself).
void CloseOnEscape(QWidget* window)
{
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, window, &QWidget::close);
}

const ControlTemplate* TemplateOf(int id)
{
    for (const ControlTemplate& control : kClientTemplate)
        if (control.id == id)
            return &control;
    return nullptr;
}

QWidget* MakeControl(const ControlTemplate& control, QWidget* parent)
{
    const QString text = QString::fromLatin1(control.text);
    switch (control.kind) {
    case KIND_BUTTON: {
        auto* button = new QPushButton(text, parent);
        // Enter in an edit box ends the dialog; no button takes it over.
        button->setAutoDefault(false);
        button->setDefault(false);
        return button;
    }
    case KIND_EDIT: {
        auto* edit = new QLineEdit(text, parent);
        return edit;
    }
    case KIND_PANE:
    case KIND_COMMENTS: {
        // Panes start empty; their text comes from the console's pane.
        auto* pane = new CPaneWidget(parent);
        if (control.kind == KIND_PANE) {
            pane->SetWrapping(false);
            pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        } else {
            pane->SetWrapping(true);
            pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        }
        return pane;
    }
    default: {
        auto* label = new QLabel(text, parent);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setFocusPolicy(Qt::NoFocus);
        return label;
    }
    }
}

}  // namespace

CClientWindow::CClientWindow(Session& session, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      m_session(session)
{
    setObjectName(QStringLiteral("id%1").arg(IDD_CLIENT_DIALOG));
    setWindowTitle(QString::fromLatin1(CLIENT_CAPTION));
    setProperty("programVersion", QString::fromLatin1(PROGRAM_VERSION));
    setFont(DialogFont());
    m_units = BaseUnitsOf(font());
    setFixedSize(m_units.ToPixelsX(CLIENT_WIDTH_DU), m_units.ToPixelsY(CLIENT_HEIGHT_DU));
    setSizeGripEnabled(false);

    InstallPaneAccessibility();
    BuildControls();
    NameControls(*this);
    SpaceHeaders();
    BindExchange();
    BindButtons();
    m_session.AttachView(this);
    InitDialog();
}

CClientWindow::~CClientWindow()
{
    m_refreshTimer.stop();
    m_session.SetNewsHandler(nullptr);
    m_session.AttachView(nullptr);
}

void CClientWindow::BuildControls()
{
    // The controls stand in a client area of the dialog's size, so that a
    // menu bar above it and a status bar below leave their places as they are.
    m_pClient = new QWidget(this);
    m_pClient->setObjectName(QStringLiteral("clientArea"));
    m_pClient->setGeometry(0, 0, width(), height());
    m_controls.reserve(kClientTemplate.size());
    QWidget* previousInTabOrder = nullptr;
    for (std::size_t index = 0; index < kClientTemplate.size(); ++index) {
        const ControlTemplate& control = kClientTemplate[index];
        QWidget* widget = MakeControl(control, m_pClient);
        widget->setObjectName(control.id == ID_NONE ? QStringLiteral("label%1").arg(index)
                                                    : QStringLiteral("id%1").arg(control.id));
        widget->setProperty("controlId", control.id);
        widget->setProperty("controlKind", QString(QChar(control.kind)));
        widget->setGeometry(m_units.ToPixels(control.x, control.y, control.width, control.height));
        if (widget->focusPolicy() != Qt::NoFocus) {
            if (previousInTabOrder)
                QWidget::setTabOrder(previousInTabOrder, widget);
            previousInTabOrder = widget;
        }
        m_controls.push_back(widget);
    }
}

void CClientWindow::SpaceHeaders()
{
    for (std::size_t index = 0; index < kClientTemplate.size(); ++index) {
        const ControlTemplate& control = kClientTemplate[index];
        if (control.kind != KIND_LABEL)
            continue;
        const QString text = QString::fromLatin1(control.text);
        for (const HeaderColumns& header : kHeaderColumns) {
            if (!text.startsWith(QString::fromLatin1(header.firstWord) + u' '))
                continue;
            // Each word keeps the place over its box that the first word has
            // over the first box.
            const int firstBoxX = m_units.ToPixelsX(TemplateOf(header.boxIds[0])->x);
            std::vector<qreal> wanted;
            for (int word = 0; word < header.words; ++word)
                wanted.push_back(m_units.ToPixelsX(TemplateOf(header.boxIds[word])->x) - firstBoxX);
            QWidget* label = m_controls[index];
            QFont spaced = label->font();
            spaced.setWordSpacing(FitWordSpacing(spaced, text, wanted));
            label->setFont(spaced);
        }
    }
}

void CClientWindow::BindExchange()
{
    for (const ExchangeBinding& binding : m_session.ExchangeBindings()) {
        auto pair = std::make_unique<Exchange>();
        pair->id = binding.id;
        if (binding.pane != nullptr) {
            pair->pane = binding.pane;
            pair->paneView = std::make_unique<CPaneView>(qobject_cast<CPaneWidget*>(Control(binding.id)));
        } else {
            pair->text = binding.text;
            pair->edit = qobject_cast<QLineEdit*>(Control(binding.id));
            pair->notifies = binding.notifies;
            Exchange* raw = pair.get();
            connect(pair->edit, &QLineEdit::textEdited, this, [this, raw] { OperatorEdited(*raw); });
        }
        m_exchange.push_back(std::move(pair));
    }
}

void CClientWindow::BindButtons()
{
    for (const ButtonCommand& command : kButtonCommands) {
        auto* button = qobject_cast<QPushButton*>(Control(command.id));
        const int id = command.id;
        connect(button, &QPushButton::clicked, this, [this, id] {
            if (!m_bEnded)
                m_session.PressButton(id);
        });
    }
    // A Connect that left the port closed: the Ports window's doctor says
    // why, beside the texts the console posted.
    connect(qobject_cast<QPushButton*>(Control(IDC_CONNECT)), &QPushButton::clicked, this, [this] {
        if (m_bEnded || m_pPortsWindow == nullptr || m_session.IsLineOpen())
            return;
        m_pPortsWindow->Explain(m_session.PortBoxNumber());
    });
}

void CClientWindow::InitDialog()
{
    // The first push shows the console's defaults; no worker runs yet.
    {
        m_session.PushToView();
    }

    // The window menu belongs to the window manager here: the about item is
    // offered on the window's context menu and on the help key instead.
    m_pAboutAction = new QAction(QString::fromLatin1(ABOUT_MENU_TEXT), this);
    m_pAboutAction->setData(IDM_ABOUTBOX);
    connect(m_pAboutAction, &QAction::triggered, this, &CClientWindow::ShowAbout);

    // Added to the window itself so the shortcut works without the menu open.
    m_pHealthAction = new QAction(QStringLiteral("Line health..."), this);
    m_pHealthAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    m_pHealthAction->setShortcutContext(Qt::WindowShortcut);
    connect(m_pHealthAction, &QAction::triggered, this, [this] { ShowLineHealth(); });
    addAction(m_pHealthAction);
    m_pTrendsAction = new QAction(QStringLiteral("Trends..."), this);
    m_pTrendsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    m_pTrendsAction->setShortcutContext(Qt::WindowShortcut);
    connect(m_pTrendsAction, &QAction::triggered, this, [this] { ShowTrends(); });
    addAction(m_pTrendsAction);
    m_pRecording = new CRecordingControl(m_session, this);
    m_pPortsWindow = new CPortsWindow(m_session, this);
    CloseOnEscape(m_pPortsWindow);
    addAction(m_pPortsWindow->Action());
    m_pChannelsWindow = new CChannelsWindow(m_session, this);
    CloseOnEscape(m_pChannelsWindow);
    addAction(m_pChannelsWindow->Action());
    m_pAlarmsWindow = new CAlarmsWindow(m_session, this);
    CloseOnEscape(m_pAlarmsWindow);
    addAction(m_pAlarmsWindow->Action());
    connect(m_pChannelsWindow, &CChannelsWindow::ConfigurationReplaced, m_pAlarmsWindow,
            &CAlarmsWindow::ConfigurationReplaced);
#ifdef VELMORA_HAVE_PUBLISH
    // Made now, before the workers start: it may start publishing at once.
    m_pPublishWindow = new CPublishWindow(m_session, this);
    CloseOnEscape(m_pPublishWindow);
    addAction(m_pPublishWindow->Action());
#endif
    // Remembered between runs: an operator who wants it wants it every time.
    m_pReconnectAction = new QAction(QStringLiteral("Reconnect automatically"), this);
    m_pReconnectAction->setCheckable(true);
    const QString organization = QStringLiteral("Velmora");
    const QString application = QStringLiteral("VelmoraClient");
    m_pReconnectAction->setChecked(
        QSettings(organization, application).value(QStringLiteral("reconnect"), false).toBool());
    m_session.SetReconnect(m_pReconnectAction->isChecked());
    connect(m_pReconnectAction, &QAction::toggled, this, [this, organization, application](bool on) {
        m_session.SetReconnect(on);
        QSettings(organization, application).setValue(QStringLiteral("reconnect"), on);
    });

    setWindowIcon(ClientIcon());
    m_pFrame = new CClientFrame(*this, m_session, *m_pClient);
    m_staleReadings = std::make_unique<CStaleReadings>(*this);

    // News of the parts on threads of their own reaches this thread with
    // Service(), which the refresh tick calls.
    m_session.SetNewsHandler([this](const SessionNews& news) { ShowNews(news); });
    m_session.Start();

    m_refreshTimer.setInterval(static_cast<int>(REFRESH_INTERVAL_MS));
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] {
        if (m_bEnded)
            return;
        m_session.OnTimer(REFRESH_TIMER_ID);
        m_session.Service();
        if (m_bEnded)
            return;
        if (m_pFrame->IsShown())
            m_pFrame->Refresh();
        m_staleReadings->Show(m_session.ReadingAges());
    });
    m_refreshTimer.start();

    // The first control takes the focus.
    if (!m_controls.empty())
        m_controls.front()->setFocus();
}

QWidget* CClientWindow::Control(int id) const
{
    if (id == ID_NONE)
        return nullptr;
    for (std::size_t index = 0; index < kClientTemplate.size(); ++index)
        if (kClientTemplate[index].id == id)
            return m_controls[index];
    return nullptr;
}

void CClientWindow::Push()
{
    m_bPushing = true;
    for (const auto& pair : m_exchange) {
        if (pair->edit) {
            const QString text = EditTextOf(*pair->text);
            if (pair->edit->text() != text) {
                pair->edit->setText(text);
                pair->edit->setCursorPosition(0);
            }
            pair->edited = false;
        } else {
            pair->paneView->Show(*pair->pane);
        }
    }
    m_bPushing = false;
}

void CClientWindow::Pull()
{
    // Only what the operator changed: a box nobody touched may lag behind a
    // member a worker has changed since, and must not take that text back.
    // The panes are read-only and are never pulled.
    for (const auto& pair : m_exchange) {
        if (pair->edit && pair->edited) {
            *pair->text = BytesOfEditText(pair->edit->text());
            pair->edited = false;
        }
    }
}

void CClientWindow::OperatorEdited(Exchange& pair)
{
    if (m_bPushing)
        return;
    pair.edited = true;
    if (pair.notifies && !m_bEnded)
        m_session.OnEditChange();
}

void CClientWindow::EndDialog(int result)
{
    m_bEnded = true;
    m_refreshTimer.stop();
    done(result);
}

CLineHealthWindow* CClientWindow::ShowLineHealth()
{
    if (m_pHealthWindow == nullptr) {
        m_pHealthWindow = new CLineHealthWindow(m_session, this);
        CloseOnEscape(m_pHealthWindow);
    }
    m_pRecording->Follow(m_pHealthWindow);
    BringToFront(m_pHealthWindow);
    return m_pHealthWindow;
}

CTrendsWindow* CClientWindow::ShowTrends()
{
    if (m_pTrendsWindow == nullptr) {
        m_pTrendsWindow = new CTrendsWindow(m_session, this);
        CloseOnEscape(m_pTrendsWindow);
    }
    m_pRecording->Follow(m_pTrendsWindow);
    BringToFront(m_pTrendsWindow);
    return m_pTrendsWindow;
}

void CClientWindow::ShowAbout()
{
    CAboutDlg about(this);
    about.exec();
}

void CClientWindow::ShowNews(const SessionNews& news)
{
    switch (news.kind) {
    case SessionNews::Kind::RecordingFailed:
        m_pRecording->Failed(QString::fromStdString(news.text));
        break;
    case SessionNews::Kind::PublishNews:
        if (m_pPublishWindow != nullptr)
            m_pPublishWindow->ShowNews(QString::fromStdString(news.text));
        break;
    }
}

// Called by no key: Enter and Escape stop in keyPressEvent. What calls
// these ends the console on purpose.
void CClientWindow::accept()
{
    if (!m_bEnded)
        m_session.OnOK();
}

void CClientWindow::reject()
{
    if (!m_bEnded)
        m_session.OnCancel();
}

void CClientWindow::closeEvent(QCloseEvent* event)
{
    if (!m_bEnded)
        m_session.OnCancel();
    event->accept();
}

void CClientWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A push button with the focus takes Enter as a click. Anywhere else
        // Enter is a slip of the finger in the Cmd or port box, and must not
        // end the console and lose its panes: the console ends on Exit, the
        // close box and the end of the session only.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
            button->click();
        event->accept();
        return;
    case Qt::Key_Escape:
        // Likewise: QDialog would take Escape as reject().
        event->accept();
        return;
    case Qt::Key_F1:
        ShowAbout();
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CClientWindow::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.addAction(m_pAboutAction);
    menu.addSeparator();
    menu.addAction(m_pHealthAction);
    menu.addAction(m_pTrendsAction);
    menu.addAction(m_pRecording->Action());
    menu.addAction(m_pPortsWindow->Action());
    menu.addAction(m_pChannelsWindow->Action());
    menu.addAction(m_pAlarmsWindow->Action());
    if (m_pPublishWindow != nullptr)
        menu.addAction(m_pPublishWindow->Action());
    menu.addSeparator();
    menu.addAction(m_pReconnectAction);
    menu.addAction(m_pFrame->ShowAction());
    menu.exec(event->globalPos());
}
