// How the console window ends and what it leaves behind: Exit and the close
// box end the dialog only after both workers have ended; Enter and Escape,
// in a box or a pane of a connected console, leave it running with its
// panes; Enter on a button clicks it. The about box opens from the
// help key and from the window's context menu, and closing it leaves the
// console running as it was.
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QTimer>

#include <functional>

#include "support/ConsoleProbe.h"
#include "support/ScopedEnv.h"
#include "support/Simulator.h"
#include "gui_test_support.h"
#include "dialog/ControlIds.h"

namespace {

using guitest::Console;
using guitest::PressKey;
using guitest::WaitUntil;
using velmoratest::ScopedEnv;
using velmoratest::Simulator;

struct EndCase {
    const char* name;
    std::function<void(Console&)> end;
    int result;
};

void PrintTo(const EndCase& way, std::ostream* out) { *out << way.name; }

class ShutdownTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(ShutdownTest, DialogEndsOnlyAfterBothWorkersHaveEnded)
{
    Console console;
    ASSERT_NE(ConsoleProbe(console.state).m_pSenderThread, nullptr);
    ASSERT_NE(ConsoleProbe(console.state).m_pReaderThread, nullptr);
    EXPECT_FALSE(ConsoleProbe(console.state).m_pSenderThread->HasEnded());
    EXPECT_FALSE(ConsoleProbe(console.state).m_pReaderThread->HasEnded());

    GetParam().end(console);

    EXPECT_TRUE(console.window.HasEnded());
    EXPECT_FALSE(console.window.isVisible());
    EXPECT_EQ(console.window.result(), GetParam().result);
    EXPECT_TRUE(ConsoleProbe(console.state).m_pSenderThread->HasEnded());
    EXPECT_TRUE(ConsoleProbe(console.state).m_pReaderThread->HasEnded());
    console.Locked([](CClientDlg& c) REQUIRES(g_csDialog) {
        EXPECT_TRUE(ConsoleProbe(c).m_bStopRequested);
        return 0;
    });

    // The refresh has stopped with the dialog.
    console.Locked([](CClientDlg& c) REQUIRES(g_csDialog) { c.AddMessage("late\r\n"); return 0; });
    guitest::Spin(std::chrono::milliseconds(400));
    EXPECT_EQ(console.Pane(IDC_MESSAGES)->ShownText(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ShutdownTest,
    ::testing::Values(
        EndCase{"ExitButton", [](Console& c) { guitest::Click(c.Button(IDC_EXIT)); }, IDCANCEL},
        EndCase{"CloseBox", [](Console& c) { c.window.close(); }, IDCANCEL}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// Enter and Escape where an operator types: each a slip of the finger on a
// console in use, which goes on with its port, its panes and its boxes.
TEST(EnterTest, EnterAndEscapeInTheBoxesAndPanesOfAConnectedConsoleLeaveItRunning)
{
    Simulator sim({"--stream-at-start", "--rate", "20"});
    ASSERT_TRUE(sim.Listening()) << sim.Announcement();
    ScopedEnv ports("VELMORA_PORTS", sim.PortDirectory());
    Console console;
    guitest::Click(console.Button(IDC_CONNECT));
    ASSERT_TRUE(console.session.IsLineOpen());
    ASSERT_TRUE(WaitUntil([&] { return console.Pane(IDC_COMRESP)->ShownText().contains("Values  Seq-nr:"); }));
    console.Edit(IDC_CMD)->end(false);
    guitest::TypeText(console.Edit(IDC_CMD), "H");

    struct Stroke {
        int id;
        int key;
        const char* text;
    };
    const Stroke strokes[] = {
        {IDC_CMD, Qt::Key_Return, "\r"},   {IDC_CMD, Qt::Key_Escape, ""},
        {IDC_PORT, Qt::Key_Return, "\r"},  {IDC_PORT, Qt::Key_Escape, ""},
        {IDC_PR1, Qt::Key_Enter, "\r"},    {IDC_READ0, Qt::Key_Return, "\r"},
        {IDC_MESSAGES, Qt::Key_Enter, "\r"}, {IDC_COMRESP, Qt::Key_Escape, ""},
        {IDC_COMMENTS, Qt::Key_Return, "\r"},
    };
    for (const Stroke& stroke : strokes) {
        SCOPED_TRACE(testing::Message() << "control " << stroke.id << ", key " << std::hex << stroke.key);
        const QString comResp = console.Pane(IDC_COMRESP)->ShownText();
        PressKey(console.window.Control(stroke.id), stroke.key, QString::fromLatin1(stroke.text));
        guitest::Spin(std::chrono::milliseconds(50));
        EXPECT_FALSE(console.window.HasEnded());
        EXPECT_TRUE(console.window.isVisible());
        EXPECT_EQ(console.window.result(), 0);
        // The pane keeps what it showed (newest first: what was shown is
        // still its tail).
        EXPECT_TRUE(console.Pane(IDC_COMRESP)->ShownText().endsWith(comResp));
    }
    EXPECT_TRUE(console.session.IsLineOpen());
    EXPECT_FALSE(ConsoleProbe(console.state).m_pReaderThread->HasEnded());
    EXPECT_FALSE(ConsoleProbe(console.state).m_pSenderThread->HasEnded());
    EXPECT_EQ(console.Edit(IDC_CMD)->text(), "H");
    // Still receiving.
    const QString before = console.Pane(IDC_COMRESP)->ShownText();
    EXPECT_TRUE(WaitUntil([&] { return console.Pane(IDC_COMRESP)->ShownText() != before; }));
}

TEST(EnterTest, EnterOnAButtonClicksItAndTheDialogGoesOn)
{
    Console console;
    console.Button(IDC_DISCONNECT)->setFocus();
    QApplication::setActiveWindow(&console.window);
    ASSERT_TRUE(WaitUntil([&] { return console.window.focusWidget() == console.Button(IDC_DISCONNECT); }));
    PressKey(console.Button(IDC_DISCONNECT), Qt::Key_Return, "\r");
    EXPECT_FALSE(console.window.HasEnded());
    EXPECT_EQ(console.Pane(IDC_MESSAGES)->ShownText(), "Port was not open\n");
}

// Calls inspect on the about box once it is open, then closes it with close.
void WhenAboutBoxOpens(const std::function<void(QDialog*)>& inspect, const std::function<void(QDialog*)>& close)
{
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, inspect, close] {
        auto* about = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (about == nullptr || about->windowTitle() != "About VelmoraClient")
            return;
        poll->stop();
        poll->deleteLater();
        inspect(about);
        close(about);
    });
    poll->start();
}

TEST(AboutTest, HelpKeyOpensTheAboutBoxWhileTheConsoleKeepsRefreshing)
{
    Console console;
    bool inspected = false;
    WhenAboutBoxOpens(
        [&](QDialog* about) {
            auto* version = about->findChild<QLabel*>("aboutVersion");
            ASSERT_NE(version, nullptr);
            EXPECT_EQ(version->text(), "VelmoraClient Version 1.0");
            EXPECT_TRUE(about->isModal());
            // The console's timer keeps pushing meanwhile.
            console.Locked([](CClientDlg& c) REQUIRES(g_csDialog) { c.AddComment("while open\r\n"); return 0; });
            EXPECT_TRUE(WaitUntil([&] { return console.Pane(IDC_COMMENTS)->ShownText() == "while open\n"; }));
            inspected = true;
        },
        [](QDialog* about) { PressKey(about, Qt::Key_Escape); });
    PressKey(console.Edit(IDC_PORT), Qt::Key_F1);
    EXPECT_TRUE(inspected);
    EXPECT_FALSE(console.window.HasEnded());
    EXPECT_TRUE(console.window.isVisible());
    EXPECT_FALSE(ConsoleProbe(console.state).m_pReaderThread->HasEnded());
}

TEST(AboutTest, ContextMenuOffersTheAboutItemWhichOpensTheAboutBox)
{
    Console console;
    QString offered;
    bool opened = false;
    // The menu pops up; its first item is chosen with the keyboard (the
    // windows beside the dialog follow it). A menu without items is closed,
    // so that the test fails instead of waiting on it.
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        if (menu->actions().isEmpty()) {
            menu->close();
            FAIL() << "the context menu has no items";
        }
        offered = menu->actions().front()->text();
        WhenAboutBoxOpens([&](QDialog*) { opened = true; },
                          [](QDialog* about) { guitest::Click(about->findChild<QPushButton*>("id1")); });
        menu->setActiveAction(menu->actions().front());
        PressKey(menu, Qt::Key_Return, "\r");
    });
    const QPoint background(console.window.width() / 2, console.window.height() - 4);
    QContextMenuEvent event(QContextMenuEvent::Mouse, background, console.window.mapToGlobal(background));
    QApplication::sendEvent(&console.window, &event);
    EXPECT_TRUE(WaitUntil([&] { return opened; }));
    EXPECT_EQ(offered, "&About VelmoraClient...");
    EXPECT_FALSE(console.window.HasEnded());
}

}  // namespace
