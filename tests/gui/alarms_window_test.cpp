// The "Alarms" window against the simulated instrument: a limit the
// simulator's readings cross raises an alarm that the window lists with its
// time, channel, kind, value and state; Enter on its row and the buttons
// acknowledge it; the history keeps the session's transitions; the status
// bar names the alarms that stand and says nothing of alarms when none
// does. The tables' cells have texts a screen reader reads. Both windows
// are saved as pictures into $VELMORA_ALARM_SCREENSHOTS when it names a
// folder (README's pictures: run under Xvfb with QT_QPA_PLATFORM=xcb).
#include <QAccessible>
#include <QAccessibleInterface>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>

#include <QImage>
#include <QPixmap>

#include <cstdlib>
#include <fstream>

#include "gui_test_support.h"
#include "support/ScopedEnv.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "view/AlarmsWindow.h"
#include "view/ChannelsWindow.h"
#include "view/ClientFrame.h"

namespace {

using guitest::Console;
using guitest::WaitUntil;
using velmoratest::ScopedEnv;
using velmoratest::Simulator;
using velmoratest::TempDir;

enum ActiveColumn { SINCE, CHANNEL, NAME, KIND, VALUE, STATE };

class AlarmsWindowTest : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnv configHome{"XDG_CONFIG_HOME", dir.Path()};
    std::string file = dir.Path() + "/inst.json";

    // Every reading of A/D-3 is above 0: its H alarm comes at the first.
    void SetUp() override
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir.Path()));
        std::ofstream(file) << R"({"channels": {"3": {"name": "Inlet pressure", "unit": "kPa",
                                     "scale": {"gain": 0.01}, "limits": {"H": -1}}}})";
    }
};

int RowOf(QTableWidget* table, const QString& channel, const QString& kind)
{
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, CHANNEL)->text() == channel && table->item(row, KIND)->text() == kind)
            return row;
    return -1;
}

// Every cell of the table, as a screen reader finds it through the table
// interface, has a text; the table has its name.
void ExpectCellsSpoken(QTableWidget* table, const QString& name)
{
    SCOPED_TRACE(name.toStdString());
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(table);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::Table);
    EXPECT_EQ(node->text(QAccessible::Name), name);
    QAccessibleTableInterface* cells = node->tableInterface();
    ASSERT_NE(cells, nullptr);
    ASSERT_EQ(cells->rowCount(), table->rowCount());
    ASSERT_GT(cells->rowCount(), 0);
    for (int row = 0; row < cells->rowCount(); ++row)
        for (int column = 0; column < cells->columnCount(); ++column) {
            QAccessibleInterface* cell = cells->cellAt(row, column);
            ASSERT_NE(cell, nullptr);
            EXPECT_FALSE(cell->text(QAccessible::Name).isEmpty()) << row << "," << column;
            EXPECT_FALSE(cell->text(QAccessible::Description).isEmpty()) << row << "," << column;
        }
}

TEST_F(AlarmsWindowTest, AnAlarmFromTheLineIsListedAcknowledgedAndKeptInTheHistory)
{
#ifndef VELMORA_SIM_PATH
    GTEST_SKIP() << "velmora-sim is not built";
#else
    Simulator simulator({"--seed", "5", "--stream-at-start"}, 9);
    ASSERT_TRUE(simulator.Listening()) << simulator.Child().Err();
    ScopedEnv portDirectory("VELMORA_PORTS", simulator.PortDirectory());
    Console console;
    CAlarmsWindow* alarms = console.window.Alarms();
    ASSERT_NE(alarms, nullptr);
    EXPECT_EQ(alarms->Action()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
    EXPECT_TRUE(console.window.actions().contains(alarms->Action()));
    EXPECT_TRUE(guitest::ContextMenuActions(console.window).contains(alarms->Action()));
    bool inWindowsMenu = false;
    for (QAction* menu : console.window.Frame()->MenuBar()->actions())
        if (menu->text() == QStringLiteral("&Windows"))
            inWindowsMenu = menu->menu()->actions().contains(alarms->Action());
    EXPECT_TRUE(inWindowsMenu);

    // No configuration: no alarms part in the status bar.
    console.window.Frame()->Refresh();
    EXPECT_FALSE(console.window.Frame()->StatusText().contains("alarm")) << console.window.Frame()->StatusText().toStdString();
    ASSERT_TRUE(console.window.Channels()->Open(QString::fromStdString(file)));
    ASSERT_TRUE(console.session.ConnectTo(9));
    alarms->Action()->trigger();
    ASSERT_TRUE(WaitUntil([&] { return alarms->isVisible(); }));

    QTableWidget* active = alarms->ActiveTable();
    ASSERT_TRUE(WaitUntil([&] { return RowOf(active, "A/D-3", "H") >= 0; }, std::chrono::milliseconds(8000)));
    int row = RowOf(active, "A/D-3", "H");
    EXPECT_EQ(active->item(row, NAME)->text(), "Inlet pressure");
    EXPECT_TRUE(active->item(row, VALUE)->text().endsWith(" kPa")) << active->item(row, VALUE)->text().toStdString();
    EXPECT_EQ(active->item(row, STATE)->text(), "active");
    EXPECT_FALSE(active->item(row, SINCE)->text().isEmpty());
    EXPECT_TRUE(active->item(row, STATE)->background().color().isValid());
    EXPECT_TRUE(alarms->Summary().contains("A/D-3 H")) << alarms->Summary().toStdString();

    // The status bar names it, from the session's snapshot.
    console.window.Frame()->Refresh();
    EXPECT_TRUE(console.window.Frame()->StatusText().contains("1 alarm: A/D-3 H"))
        << console.window.Frame()->StatusText().toStdString();

    // Enter on the selected row acknowledges it: it stays, acknowledged.
    active->setCurrentCell(row, 0);
    guitest::PressKey(active, Qt::Key_Return);
    row = RowOf(active, "A/D-3", "H");
    ASSERT_GE(row, 0);
    EXPECT_EQ(active->item(row, STATE)->text(), "acknowledged");
    console.window.Frame()->Refresh();
    EXPECT_TRUE(console.window.Frame()->StatusText().contains("A/D-3 H acknowledged"));
    EXPECT_FALSE(alarms->AcknowledgeSelected()) << "nothing more to acknowledge";

    // The history has the alarm's coming, with the report that caused it.
    QTableWidget* history = alarms->HistoryTable();
    ASSERT_GE(history->rowCount(), 1);
    EXPECT_EQ(history->item(0, 1)->text(), "A/D-3");
    EXPECT_EQ(history->item(0, 4)->text(), "came");
    EXPECT_FALSE(history->item(0, 6)->text().isEmpty());

    ExpectCellsSpoken(active, "Active alarms");
    ExpectCellsSpoken(history, "Alarm history");
    ExpectCellsSpoken(console.window.Channels()->Table(), "Channels");

    // A new configuration from the Channels window: every alarm back to
    // normal, the history goes on with what the new one raises.
    const int before = history->rowCount();
    console.window.Channels()->Edit(3);
    console.window.Channels()->Field("H")->setText("-2");
    ASSERT_TRUE(console.window.Channels()->Apply());
    ASSERT_TRUE(WaitUntil([&] { return history->rowCount() > before; }, std::chrono::milliseconds(8000)));
    EXPECT_EQ(history->item(before, 4)->text(), "came");
    // The button acknowledges them all.
    ASSERT_TRUE(WaitUntil([&] { return RowOf(active, "A/D-3", "H") >= 0; }));
    for (QPushButton* button : alarms->findChildren<QPushButton*>())
        if (button->text() == "Acknowledge a&ll")
            button->click();
    EXPECT_EQ(active->item(RowOf(active, "A/D-3", "H"), STATE)->text(), "acknowledged");

    QApplication::setActiveWindow(alarms);
    guitest::PressKey(active, Qt::Key_Escape);
    EXPECT_TRUE(WaitUntil([&] { return !alarms->isVisible(); })) << "Escape closes it";
    EXPECT_FALSE(console.window.HasEnded());
#endif
}

TEST_F(AlarmsWindowTest, ALabsChannelsAndTheirAlarmsAreDrawnAndSaved)
{
#ifndef VELMORA_SIM_PATH
    GTEST_SKIP() << "velmora-sim is not built";
#else
    // The simulator's channel n reads about 1000 + 2000 n.
    std::ofstream(file) << R"({"channels": {
        "0": {"name": "Supply voltage", "unit": "V", "scale": {"gain": 0.012}, "limits": {"H": 13, "L": 11}},
        "1": {"name": "Coolant temperature", "unit": "\u00b0C", "scale": {"gain": 0.01, "offset": -5},
              "limits": {"HH": 40, "H": 30, "L": 5}, "calibrated": "2026-09-01", "due": "2027-09-01"},
        "3": {"name": "Inlet pressure", "unit": "kPa", "scale": {"gain": 0.01, "offset": -5.0},
              "limits": {"HH": 600, "H": 500, "L": 70, "LL": 10, "deadband": 5, "delay": 2},
              "calibrated": "2026-11-02", "due": "2027-05-02"},
        "4": {"name": "Outlet pressure", "unit": "kPa", "scale": {"gain": 0.01}, "limits": {"H": 85, "latch": true}},
        "6": {"name": "Flow", "unit": "l/min", "scale": {"table": [[0, 0], [20000, 120]]},
              "limits": {"H": 100, "L": 20}, "due": "2026-10-01"},
        "9": {"name": "Humidity", "unit": "%RH", "scale": {"poly": [-10, 0.004]}}},
      "stale_after": 5})";
    Simulator simulator({"--seed", "2", "--stream-at-start"}, 9);
    ASSERT_TRUE(simulator.Listening()) << simulator.Child().Err();
    ScopedEnv portDirectory("VELMORA_PORTS", simulator.PortDirectory());
    Console console;
    CChannelsWindow* channels = console.window.Channels();
    ASSERT_TRUE(channels->Open(QString::fromStdString(file)));
    ASSERT_TRUE(console.session.ConnectTo(9));
    CAlarmsWindow* alarms = console.window.Alarms();
    alarms->show();
    channels->show();
    ASSERT_TRUE(WaitUntil([&] { return RowOf(alarms->ActiveTable(), "A/D-4", "H") >= 0; }, std::chrono::milliseconds(8000)));
    EXPECT_TRUE(console.session.AcknowledgeAlarm(4, AlarmKind::H));
    guitest::Spin(std::chrono::milliseconds(1500));
    channels->Edit(3);
    channels->Table()->clearSelection();  // the state's colour shows through
    channels->Refresh();
    alarms->Refresh();
    EXPECT_NE(RowOf(alarms->ActiveTable(), "A/D-3", "L"), -1);
    EXPECT_EQ(channels->Cell(6, 7), "2026-10-01, overdue");

    const char* folder = std::getenv("VELMORA_ALARM_SCREENSHOTS");
    for (QWidget* window : {static_cast<QWidget*>(channels), static_cast<QWidget*>(alarms)}) {
        const QPixmap picture = window->grab();
        EXPECT_EQ(picture.size(), window->size());
        if (folder == nullptr || *folder == 0)
            continue;
        const QString path = QString::fromLocal8Bit(folder) +
                             (window == channels ? QStringLiteral("/channels.png") : QStringLiteral("/alarms.png"));
        EXPECT_TRUE(picture.save(path, "PNG")) << path.toStdString();
        EXPECT_FALSE(QImage(path).isNull());
    }
#endif
}

}  // namespace
