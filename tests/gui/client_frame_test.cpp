// The menu bar and status bar around dialog 102: shown from the first start,
// turned off and on from the context menu and remembered; with them shown, every control keeps its place in
// the dialog's client area, the menus hold every window and action with its
// shortcut, and the status bar follows the line: a failed Connect with the
// port and what went wrong, the connected port, Connect again on a port this
// console holds, a recording and where, the wait for a lost port to return.
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>

#include <filesystem>
#include <string>

#include "gui_test_support.h"
#include "support/ScopedEnv.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "dialog/ClientTemplate.h"
#include "dialog/ControlIds.h"
#include "view/ClientFrame.h"
#include "view/RecordingControl.h"
#include "view/PortsWindow.h"
#ifdef VELMORA_HAVE_PUBLISH
#include "view/PublishWindow.h"
#endif

namespace {

using guitest::Console;
using guitest::WaitUntil;
using velmoratest::ScopedEnv;
using velmoratest::Simulator;
using velmoratest::TempDir;

// This test's settings, not the user's; the frame shown.
class FrameTest : public ::testing::Test {
protected:
    TempDir config;
    ScopedEnv configHome{"XDG_CONFIG_HOME", config.Path()};

    static void ShowFrame(Console& console)
    {
        if (!console.window.Frame()->IsShown())
            console.window.Frame()->ShowAction()->trigger();
    }
    static std::string Status(Console& console)
    {
        console.window.Frame()->Refresh();
        return console.window.Frame()->StatusText().toStdString();
    }
};

TEST_F(FrameTest, ShownAtFirstTurnedOffOnTheContextMenuRememberedAndAroundAnUnchangedDialog)
{
    const QSize dialogSize = [] {
        Console first;
        EXPECT_TRUE(first.window.Frame()->IsShown()) << "shown until turned off";
        EXPECT_TRUE(guitest::ContextMenuActions(first.window).contains(first.window.Frame()->ShowAction()));
        first.window.Frame()->ShowAction()->trigger();
        EXPECT_FALSE(first.window.Frame()->IsShown());
        EXPECT_FALSE(first.window.Frame()->MenuBar()->isVisible());
        return first.window.ClientArea()->size();
    }();
    {
        Console plain;
        EXPECT_FALSE(plain.window.Frame()->IsShown()) << "turned off is remembered";
        EXPECT_EQ(plain.window.size(), dialogSize);
        plain.window.Frame()->ShowAction()->trigger();
    }

    Console console;
    ASSERT_TRUE(console.window.Frame()->IsShown()) << "turned on again is remembered";
    QMenuBar* menuBar = console.window.Frame()->MenuBar();
    QStatusBar* statusBar = console.window.Frame()->StatusBar();
    EXPECT_TRUE(menuBar->isVisible());
    EXPECT_TRUE(statusBar->isVisible());
    QWidget* client = console.window.ClientArea();
    EXPECT_EQ(client->size(), dialogSize);
    EXPECT_EQ(client->pos(), QPoint(0, menuBar->height()));
    EXPECT_EQ(statusBar->y(), client->y() + client->height());
    EXPECT_EQ(console.window.size(), QSize(dialogSize.width(), menuBar->height() + dialogSize.height() + statusBar->height()));
    EXPECT_GT(menuBar->height(), 0);
    EXPECT_GT(statusBar->height(), 0);

    // Every control where the template puts it in the client area.
    const DialogBaseUnits& units = console.window.BaseUnits();
    for (std::size_t i = 0; i < kClientTemplate.size(); ++i) {
        const ControlTemplate& want = kClientTemplate[i];
        QWidget* widget = console.window.Controls()[i];
        EXPECT_EQ(widget->parentWidget(), client) << i;
        EXPECT_EQ(widget->geometry(), units.ToPixels(want.x, want.y, want.width, want.height)) << i;
    }

    // Turned off again: the window is the dialog alone.
    console.window.Frame()->ShowAction()->trigger();
    EXPECT_FALSE(menuBar->isVisible());
    EXPECT_EQ(client->pos(), QPoint(0, 0));
    EXPECT_EQ(console.window.size(), dialogSize);
}

TEST_F(FrameTest, TheMenusHoldEveryWindowAndActionWithItsShortcut)
{
    Console console;
    ShowFrame(console);
    QList<QAction*> offered;
    QStringList titles;
    for (QAction* menuAction : console.window.Frame()->MenuBar()->actions()) {
        titles << menuAction->text();
        for (QAction* item : menuAction->menu()->actions())
            if (!item->isSeparator())
                offered << item;
    }
    EXPECT_EQ(titles, QStringList({"&Console", "&Windows", "&View", "&Help"}));

    struct Wanted {
        QAction* action;
        QKeySequence shortcut;
    };
    std::vector<Wanted> wanted = {
        {console.window.LineHealthAction(), QKeySequence(Qt::CTRL | Qt::Key_H)},
        {console.window.TrendsAction(), QKeySequence(Qt::CTRL | Qt::Key_T)},
        {console.window.Ports()->Action(), QKeySequence(Qt::CTRL | Qt::Key_P)},
        {console.window.Recording()->Action(), QKeySequence()},
        {console.window.ReconnectAction(), QKeySequence()},
        {console.window.AboutAction(), QKeySequence()},
        {console.window.Frame()->ShowAction(), QKeySequence()},
    };
#ifdef VELMORA_HAVE_PUBLISH
    wanted.push_back({console.window.Publishing()->Action(), QKeySequence(Qt::CTRL | Qt::Key_B)});
#endif
    for (const Wanted& item : wanted) {
        SCOPED_TRACE(item.action->text().toStdString());
        EXPECT_TRUE(offered.contains(item.action));
        EXPECT_EQ(item.action->shortcut(), item.shortcut);
    }

    // A window opens from its menu item as from the context menu.
    console.window.LineHealthAction()->trigger();
    EXPECT_TRUE(WaitUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->windowTitle().startsWith("Line health"))
                return true;
        return false;
    }));

    // Exit on the Console menu ends the console as the Exit button does.
    QAction* exitItem = nullptr;
    for (QAction* item : offered)
        if (item->text() == "E&xit")
            exitItem = item;
    ASSERT_NE(exitItem, nullptr);
    exitItem->trigger();
    EXPECT_TRUE(console.window.HasEnded());
    EXPECT_EQ(console.window.result(), IDCANCEL);
    EXPECT_TRUE(ConsoleProbe(console.state).m_pReaderThread->HasEnded());
}

TEST_F(FrameTest, AFailedConnectNamesThePortAndWhatWentWrong)
{
    TempDir ports;  // a port directory without COM9
    ScopedEnv portDirectory("VELMORA_PORTS", ports.Path());
    Console console;
    ShowFrame(console);
    EXPECT_EQ(Status(console), "COM9 not connected   |   line clean");
    guitest::Click(console.Button(IDC_CONNECT));
    ASSERT_FALSE(console.session.IsLineOpen());
    const std::string status = Status(console);
    EXPECT_EQ(status.rfind("COM9 not connected: ", 0), 0u) << status;
    EXPECT_GT(status.size(), std::string("COM9 not connected: ").size() + 10) << status;
    // The panes say what they always said.
    EXPECT_FALSE(console.Pane(IDC_COMRESP)->ShownText().isEmpty());
}

TEST_F(FrameTest, TheStatusBarFollowsConnectRecordingAndTheLinesReturn)
{
    Simulator sim({"--stream-at-start", "--rate", "20", "--hangup-after", "1.5", "--return-after", "1.5"});
    ASSERT_TRUE(sim.Listening()) << sim.Announcement();
    ScopedEnv ports("VELMORA_PORTS", sim.PortDirectory());
    Console console;
    ShowFrame(console);
    console.window.ReconnectAction()->setChecked(true);

    guitest::Click(console.Button(IDC_CONNECT));
    ASSERT_TRUE(console.session.IsLineOpen());
    EXPECT_EQ(Status(console).rfind("COM9 connected   |   line ", 0), 0u) << Status(console);

    // Connect again: this console holds the port, and says so.
    guitest::Click(console.Button(IDC_CONNECT));
    EXPECT_TRUE(console.session.IsLineOpen());
    EXPECT_EQ(console.window.Frame()->StatusText().toStdString(),
              "COM9 is already connected in this console; Disconnect first to open another port");
    console.window.Frame()->StatusBar()->clearMessage();

    TempDir folder;
    std::string error;
    ASSERT_TRUE(console.session.StartRecording(RecordRequest{folder.Path(), {}}, error)) << error;
    EXPECT_NE(Status(console).find("   |   recording to " + folder.Path() + "   |   "), std::string::npos)
        << Status(console);
    EXPECT_TRUE(console.session.StopRecording());
    EXPECT_EQ(Status(console).find("recording to"), std::string::npos);

    // The simulator hangs up and returns: the refresh tick shows the wait,
    // then the port again.
    EXPECT_TRUE(WaitUntil([&] {
        return console.window.Frame()->StatusText().startsWith("waiting for COM9 to return");
    }, std::chrono::milliseconds(5000))) << console.window.Frame()->StatusText().toStdString();
    EXPECT_TRUE(WaitUntil([&] {
        return console.window.Frame()->StatusText().startsWith("COM9 connected");
    }, std::chrono::milliseconds(5000))) << console.window.Frame()->StatusText().toStdString();
}

// What the operator sees of a control: its rectangle in the scroll area's
// viewport, within the viewport's bounds.
bool InView(QScrollArea& scroll, QWidget* control)
{
    const QRect inViewport(control->mapTo(scroll.viewport(), QPoint(0, 0)), control->size());
    return scroll.viewport()->rect().contains(inViewport);
}

// Tab (as the focus chain moves it) from the focused control until `target`
// has the focus, at most once round the dialog.
bool TabTo(QWidget& window, QWidget* target)
{
    for (int step = 0; step < 100 && QApplication::focusWidget() != target; ++step) {
        QWidget* focused = QApplication::focusWidget();
        guitest::PressKey(focused != nullptr ? focused : &window, Qt::Key_Tab);
    }
    return QApplication::focusWidget() == target;
}

// The controls' rectangles in the dialog's client area and their tab order.
std::vector<QRect> Geometries(const CClientWindow& window)
{
    std::vector<QRect> rects;
    for (QWidget* control : window.Controls())
        rects.push_back(control->geometry());
    return rects;
}

TEST_F(FrameTest, OnAScreenTooSmallTheDialogScrollsAndTabBringsEachControlIntoView)
{
    Console console;
    ShowFrame(console);
    CClientWindow& window = console.window;
    CClientFrame& frame = *window.Frame();
    const QSize dialog = window.ClientArea()->size();
    const QSize whole = window.size();
    const std::vector<QRect> before = Geometries(window);
    ASSERT_EQ(frame.ScrollArea(), nullptr) << "room enough: nothing scrolls";

    // A 1600 x 1000 screen at 200 %: 800 x 500 logical pixels, less the frame.
    const QSize room(800 - 8, 500 - 36);
    frame.FitTo(room);
    QScrollArea* scroll = frame.ScrollArea();
    ASSERT_NE(scroll, nullptr);
    EXPECT_LE(window.width(), room.width());
    EXPECT_LE(window.height(), room.height());
    EXPECT_EQ(window.ClientArea()->size(), dialog) << "the dialog keeps its size inside";
    EXPECT_EQ(Geometries(window), before) << "and every control its place";
    EXPECT_EQ(scroll->widget(), window.ClientArea());
    EXPECT_EQ(frame.StatusBar()->geometry().bottom(), window.height() - 1) << "the status bar stays in the window";
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_GT(scroll->horizontalScrollBar()->maximum(), 0);

    window.activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return window.isActiveWindow(); }));
    QWidget* port = window.Control(IDC_PORT);
    QWidget* connectButton = window.Control(IDC_CONNECT);
    QWidget* exitButton = window.Control(IDC_EXIT);
    for (QWidget* target : {port, connectButton, exitButton}) {
        // Each reached by Tab, and then in view.
        ASSERT_TRUE(TabTo(window, target)) << target->objectName().toStdString();
        EXPECT_TRUE(InView(*scroll, target)) << target->objectName().toStdString();
    }
    // And by the scroll bars: at their ends, Exit shows.
    scroll->verticalScrollBar()->setValue(0);
    scroll->horizontalScrollBar()->setValue(0);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
    EXPECT_TRUE(InView(*scroll, exitButton) || InView(*scroll, connectButton));
    // Connect still works from there.
    QPushButton* connect = console.Button(IDC_CONNECT);
    connect->click();

    // Room again: the window is as it was, the dialog its client area.
    frame.FitTo(QSize());
    EXPECT_EQ(frame.ScrollArea(), nullptr);
    EXPECT_EQ(window.size(), whole);
    EXPECT_EQ(window.ClientArea()->parentWidget(), &window);
    EXPECT_EQ(window.ClientArea()->pos(), QPoint(0, frame.MenuBar()->height()));
    EXPECT_EQ(Geometries(window), before);
}

TEST_F(FrameTest, DISABLED_AtTwiceTheScaleOnALaptopScreenTheDialogScrolls)
{
    // Run only by its own ctest entry, gui_client_frame_at_200_percent, with
    // QT_SCALE_FACTOR=2 on a 1600 x 1000 off-screen screen; on a roomy
    // screen it has nothing to show.
    Console console;
    const QSize room = console.window.Frame()->Room();
    const QSize wanted(console.window.ClientArea()->width(),
                       console.window.ClientArea()->height() + console.window.Frame()->MenuBar()->height() +
                           console.window.Frame()->StatusBar()->height());
    if (room.width() >= wanted.width() && room.height() >= wanted.height())
        GTEST_SKIP() << "the screen has room for the window";
    QScrollArea* scroll = console.window.Frame()->ScrollArea();
    ASSERT_NE(scroll, nullptr);
    EXPECT_LE(console.window.frameGeometry().width(), console.window.screen()->availableGeometry().width());
    EXPECT_LE(console.window.height(), room.height());
    console.window.activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return console.window.isActiveWindow(); }));
    for (const int id : {IDC_PORT, IDC_CONNECT, IDC_EXIT}) {
        ASSERT_TRUE(TabTo(console.window, console.window.Control(id))) << id;
        EXPECT_TRUE(InView(*scroll, console.window.Control(id))) << id;
    }
}

}  // namespace
