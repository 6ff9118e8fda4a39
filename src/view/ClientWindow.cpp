#include "view/ClientWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <array>
#include <utility>

#include "view/AboutDlg.h"
#include "view/LineHealthWindow.h"
#include "view/TrendsWindow.h"
#include "view/AppIcon.h"
#include "view/ClientTemplate.h"
#include "view/ConsoleResources.h"
#include "view/HeaderSpacing.h"
#include "view/LatinText.h"
#include "view/PaneView.h"
#include "platform/Locks.h"

namespace {

// Reading and deviation boxes of channels 0 to 15.
constexpr std::array<int, 16> kReadingIds = {1017, 1018, 1019, 1024, 1020, 1021, 1022, 1023,
                                             1025, 1026, 1027, 1032, 1028, 1029, 1030, 1031};
constexpr std::array<int, 16> kDeviationIds = {1050, 1051, 1055, 1056, 1057, 1058, 1059, 1060,
                                               1061, 1062, 1063, 1064, 1065, 1066, 1067, 1068};

// Boxes whose edits by the operator reach the console at once: the port, the
// general command, the command arguments and the deviations of channels 0
// to 5 (the first of which takes the statistics' reset request).
constexpr std::array<int, 22> kEditChangeIds = {1000, 1033, 1034, 1035, 1036, 1037, 1038, 1039,
                                                1040, 1042, 1044, 1046, 1047, 1049, 1053, 1054,
                                                1050, 1051, 1055, 1056, 1057, 1058};

struct ButtonCommand {
    int id;
    void (*run)(CClientDlg& console);
};
constexpr std::array<ButtonCommand, 15> kButtonCommands = {{
    {1009, [](CClientDlg& c) { c.OnConnect(); }},
    {1010, [](CClientDlg& c) { c.OnDisconnect(); }},
    {10, [](CClientDlg& c) { c.OnReset(); }},
    {9, [](CClientDlg& c) { c.OnExit(); }},
    {12, [](CClientDlg& c) { c.OnClear(); }},
    {1011, [](CClientDlg& c) { c.OnSendGeneral(); }},
    {1015, [](CClientDlg& c) { c.OnSendHello(); }},
    {1013, [](CClientDlg& c) { c.OnSendTrigger(); }},
    {1012, [](CClientDlg& c) { c.OnSendSetup(); }},
    {1016, [](CClientDlg& c) { c.OnSendGetRdg(); }},
    {1041, [](CClientDlg& c) { c.OnSendSingle(); }},
    {1043, [](CClientDlg& c) { c.OnSendCntns(); }},
    {1045, [](CClientDlg& c) { c.OnSendConv(); }},
    {1048, [](CClientDlg& c) { c.OnSendRate(); }},
    {1052, [](CClientDlg& c) { c.OnSendPerid(); }},
}};

// The header labels (known by their first word) and the boxes their words
// stand over, word by word.
struct HeaderColumns {
    const char* firstWord;
    std::array<int, 8> boxIds;
    int words;
};
constexpr std::array<HeaderColumns, 3> kHeaderColumns = {{
    {"A/D-0", {1017, 1018, 1019, 1024, 1020, 1021, 1022, 1023}, 8},
    {"A/D-8", {1025, 1026, 1027, 1032, 1028, 1029, 1030, 1031}, 8},
    {"Cmd:", {1033, 1034, 1035, 1036, 1037, 0, 0, 0}, 5},
}};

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
        auto* pane = new QPlainTextEdit(text, parent);
        pane->setReadOnly(true);
        pane->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        pane->setTabChangesFocus(true);
        if (control.kind == KIND_PANE) {
            pane->setLineWrapMode(QPlainTextEdit::NoWrap);
            pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        } else {
            pane->setLineWrapMode(QPlainTextEdit::WidgetWidth);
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

CClientWindow::CClientWindow(CClientDlg& console, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      m_console(console)
{
    setObjectName(QStringLiteral("id%1").arg(IDD_CLIENT_DIALOG));
    setWindowTitle(QString::fromLatin1(CLIENT_CAPTION));
    setProperty("programVersion", QString::fromLatin1(PROGRAM_VERSION));
    setFont(DialogFont());
    m_units = BaseUnitsOf(font());
    setFixedSize(m_units.ToPixelsX(CLIENT_WIDTH_DU), m_units.ToPixelsY(CLIENT_HEIGHT_DU));
    setSizeGripEnabled(false);

    BuildControls();
    SpaceHeaders();
    BindExchange();
    BindButtons();
    m_console.AttachView(this);
    InitDialog();
}

CClientWindow::~CClientWindow()
{
    m_refreshTimer.stop();
    m_console.AttachView(nullptr);
}

void CClientWindow::BuildControls()
{
    m_controls.reserve(kClientTemplate.size());
    QWidget* previousInTabOrder = nullptr;
    for (std::size_t index = 0; index < kClientTemplate.size(); ++index) {
        const ControlTemplate& control = kClientTemplate[index];
        QWidget* widget = MakeControl(control, this);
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
    CClientDlg& c = m_console;
    auto bindEdit = [this](int id, CString& member) {
        auto pair = std::make_unique<Exchange>();
        pair->id = id;
        pair->text = &member;
        pair->edit = qobject_cast<QLineEdit*>(Control(id));
        pair->notifies = std::find(kEditChangeIds.begin(), kEditChangeIds.end(), id) != kEditChangeIds.end();
        Exchange* raw = pair.get();
        connect(pair->edit, &QLineEdit::textEdited, this, [this, raw] { OperatorEdited(*raw); });
        m_exchange.push_back(std::move(pair));
    };
    auto bindPane = [this](int id, CPaneText& member) {
        auto pair = std::make_unique<Exchange>();
        pair->id = id;
        pair->pane = &member;
        pair->paneView = std::make_unique<CPaneView>(qobject_cast<QPlainTextEdit*>(Control(id)));
        m_exchange.push_back(std::move(pair));
    };

    bindEdit(1000, c.m_strPort);
    bindPane(1002, c.m_strMessages);
    bindPane(1014, c.m_strComResp);
    for (std::size_t channel = 0; channel < kReadingIds.size(); ++channel)
        bindEdit(kReadingIds[channel], c.m_strRead[channel]);
    bindPane(1003, c.m_strComments);
    bindEdit(1033, c.m_strCmd);
    bindEdit(1034, c.m_strPr1);
    bindEdit(1035, c.m_strPr2);
    bindEdit(1036, c.m_strPr3);
    bindEdit(1037, c.m_strNumPr);
    bindEdit(1038, c.m_strSetupArg);
    bindEdit(1039, c.m_strGetRdgArg);
    bindEdit(1040, c.m_strSingleArg);
    bindEdit(1042, c.m_strCntnsArg);
    bindEdit(1044, c.m_strConvArg1);
    bindEdit(1046, c.m_strConvArg2);
    bindEdit(1047, c.m_strRateArg1);
    bindEdit(1049, c.m_strRateArg2);
    bindEdit(1053, c.m_strPeriodArg2);
    bindEdit(1054, c.m_strPeriodArg1);
    for (std::size_t channel = 0; channel < kDeviationIds.size(); ++channel)
        bindEdit(kDeviationIds[channel], c.m_strStdev[channel]);
}

void CClientWindow::BindButtons()
{
    for (const ButtonCommand& command : kButtonCommands) {
        auto* button = qobject_cast<QPushButton*>(Control(command.id));
        const auto run = command.run;
        connect(button, &QPushButton::clicked, this, [this, run] {
            if (!m_bEnded)
                run(m_console);
        });
    }
}

void CClientWindow::InitDialog()
{
    // The first push shows the console's defaults; no worker runs yet.
    {
        CSingleLock dialogLock(&g_csDialog, true);
        m_console.UpdateData(false);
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

    setWindowIcon(ClientIcon());

    m_console.StartWorkers();

    m_refreshTimer.setInterval(static_cast<int>(REFRESH_INTERVAL_MS));
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] {
        if (!m_bEnded)
            m_console.OnTimer(REFRESH_TIMER_ID);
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
        m_console.OnEditChange();
}

void CClientWindow::EndDialog(int result)
{
    m_bEnded = true;
    m_refreshTimer.stop();
    done(result);
}

CLineHealthWindow* CClientWindow::ShowLineHealth()
{
    if (m_pHealthWindow == nullptr)
        m_pHealthWindow = new CLineHealthWindow(m_console, this);
    m_pHealthWindow->show();
    m_pHealthWindow->raise();
    m_pHealthWindow->activateWindow();
    return m_pHealthWindow;
}

CTrendsWindow* CClientWindow::ShowTrends()
{
    if (m_pTrendsWindow == nullptr)
        m_pTrendsWindow = new CTrendsWindow(m_console, this);
    m_pTrendsWindow->show();
    m_pTrendsWindow->raise();
    m_pTrendsWindow->activateWindow();
    return m_pTrendsWindow;
}

void CClientWindow::ShowAbout()
{
    CAboutDlg about(this);
    about.exec();
}

void CClientWindow::accept()
{
    if (!m_bEnded)
        m_console.OnOK();
}

void CClientWindow::reject()
{
    if (!m_bEnded)
        m_console.OnCancel();
}

void CClientWindow::closeEvent(QCloseEvent* event)
{
    if (!m_bEnded)
        m_console.OnCancel();
    event->accept();
}

void CClientWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A push button with the focus takes Enter as a click; anywhere else
        // Enter is OK.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            button->click();
        } else {
            accept();
        }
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
    menu.exec(event->globalPos());
}
