// The "Channels" window against the simulated instrument: reached by its
// shortcut, the context menu and the Windows menu; a configured channel's
// reading in units, its unit and limits; an edit that does not read shows
// the error naming its key and leaves the configuration in force; Save
// writes a file that reads back to the configuration in force; the file
// chosen in the window (never one given at start) is remembered.
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTableWidget>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "gui_test_support.h"
#include "present/ChannelsPresenter.h"
#include "present/NumberText.h"
#include "support/ChildProcess.h"
#include "support/ScopedEnv.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "view/ClientFrame.h"
#include "view/ChannelsWindow.h"

namespace {

using guitest::Console;
using guitest::WaitUntil;
using velmoratest::ScopedEnv;
using velmoratest::Simulator;
using velmoratest::TempDir;

constexpr const char* kInstrument = R"({"channels": {
   "3": {"name": "Inlet pressure", "unit": "kPa",
         "scale": {"gain": 0.01, "offset": -5.0},
         "limits": {"HH": 600, "H": 500, "L": 50, "LL": 10, "deadband": 5, "delay": 2, "latch": false},
         "calibrated": "2026-11-02", "due": "2027-05-02"},
   "9": {"name": "Old gauge", "due": "2020-01-01"}},
 "stale_after": 5.0})";

enum Column { CHANNEL, NAME, VALUE, UNIT, DEVIATION, LIMITS, STATE, DUE };

// This test's settings and files, not the user's.
class ChannelsWindowTest : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnv configHome{"XDG_CONFIG_HOME", dir.Path()};
    std::string file = dir.Path() + "/inst.json";

    void SetUp() override
    {
        std::ofstream(file) << kInstrument;
        // Qt keeps the settings' folder it found first; each test has its own.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir.Path()));
    }
};

TEST_F(ChannelsWindowTest, OpensFromItsShortcutTheContextMenuAndTheWindowsMenu)
{
    Console console;
    CChannelsWindow* channels = console.window.Channels();
    ASSERT_NE(channels, nullptr);
    QAction* action = channels->Action();
    EXPECT_EQ(action->text(), QString::fromUtf8("Channels\u2026"));
    EXPECT_EQ(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    EXPECT_TRUE(console.window.actions().contains(action)) << "the shortcut works with the menus closed";
    EXPECT_TRUE(guitest::ContextMenuActions(console.window).contains(action));
    bool inWindowsMenu = false;
    for (QAction* menu : console.window.Frame()->MenuBar()->actions())
        if (menu->text() == QStringLiteral("&Windows"))
            inWindowsMenu = menu->menu()->actions().contains(action);
    EXPECT_TRUE(inWindowsMenu);

    action->trigger();
    ASSERT_TRUE(WaitUntil([&] { return channels->isVisible(); }));
    EXPECT_TRUE(channels->isWindow());
    // Sixteen rows, named as the dialog's headings name the channels.
    ASSERT_EQ(channels->Table()->rowCount(), 16);
    EXPECT_EQ(channels->Cell(0, CHANNEL), "A/D-0");
    EXPECT_EQ(channels->Cell(10, CHANNEL), "A/D-A");
    EXPECT_EQ(channels->Cell(15, CHANNEL), "A/D-F");
    EXPECT_EQ(channels->Cell(3, STATE), "no limits");
    QApplication::setActiveWindow(channels);
    guitest::PressKey(channels->Table(), Qt::Key_Escape);
    EXPECT_TRUE(WaitUntil([&] { return !channels->isVisible(); })) << "Escape closes it";
    EXPECT_FALSE(console.window.HasEnded());
}

TEST_F(ChannelsWindowTest, AConfiguredChannelShowsItsReadingInUnitsItsUnitAndLimits)
{
#ifndef VELMORA_SIM_PATH
    GTEST_SKIP() << "velmora-sim is not built";
#else
    Simulator simulator({"--seed", "3", "--stream-at-start"}, 9);
    ASSERT_TRUE(simulator.Listening()) << simulator.Child().Err();
    ScopedEnv portDirectory("VELMORA_PORTS", simulator.PortDirectory());
    Console console;
    CChannelsWindow* channels = console.window.Channels();
    ASSERT_TRUE(channels->Open(QString::fromStdString(file))) << channels->Message().toStdString();
    channels->show();
    ASSERT_TRUE(console.session.ConnectTo(9));

    // The value cell is the box's reading through the scale, the deviation
    // the box's deviation times the gain.
    ASSERT_TRUE(WaitUntil(
        [&] {
            channels->Refresh();
            std::array<std::string, 16> read, stdev;
            if (!console.session.ReadingTexts(read, stdev) || read[3] == "32768" || stdev[3] == "0")
                return false;
            const double raw = std::stod(read[3]);
            return channels->Cell(3, VALUE).toStdString() == GeneralText(0.01 * raw - 5.0, 6) &&
                   channels->Cell(3, DEVIATION).toStdString() == GeneralText(0.01 * std::stod(stdev[3]), 4);
        },
        std::chrono::milliseconds(8000)));
    EXPECT_EQ(channels->Cell(3, NAME), "Inlet pressure");
    EXPECT_EQ(channels->Cell(3, UNIT), "kPa");
    EXPECT_EQ(channels->Cell(3, LIMITS), "HH 600, H 500, L 50, LL 10");
    EXPECT_EQ(channels->Cell(3, DUE), "2027-05-02");
    // Its state in words, whatever the simulator's value does to it.
    const QString state = channels->Cell(3, STATE);
    EXPECT_TRUE(state == "normal" || state.contains("active")) << state.toStdString();
    // An overdue calibration is a warning in its row and when opened.
    EXPECT_EQ(channels->Cell(9, DUE), "2020-01-01, overdue");
    EXPECT_FALSE(channels->Table()->item(9, DUE)->toolTip().isEmpty());
    EXPECT_TRUE(channels->Message().contains("Warning: channels.9 (Old gauge): calibration was due on 2020-01-01"))
        << channels->Message().toStdString();
    // A channel without an entry shows its raw reading as it is.
    std::array<std::string, 16> read, stdev;
    channels->Refresh();
    ASSERT_TRUE(console.session.ReadingTexts(read, stdev));
    EXPECT_FALSE(channels->Cell(0, VALUE).isEmpty());
#endif
}

TEST_F(ChannelsWindowTest, ABadEditShowsTheKeysErrorAndTheConfigurationInForceStays)
{
    Console console;
    CChannelsWindow* channels = console.window.Channels();
    ASSERT_TRUE(channels->Open(QString::fromStdString(file)));
    const std::optional<AlarmConfiguration> before = console.session.AlarmConfig();
    ASSERT_TRUE(before);

    struct Case {
        const char* key;
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"HH", "lots", "channels.3.limits.HH: must be a number"},
        {"H", "700", "channels.3.limits: HH (600) must be above H (700)"},
        {"due", "2026-01-01", "channels.3.due: is before the calibration (2026-11-02)"},
        {"stale_after", "-1", "stale_after: must be a number of seconds above 0, up to 86400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        channels->Edit(3);
        channels->Field(QString::fromLatin1(c.key))->setText(QString::fromLatin1(c.text));
        EXPECT_FALSE(channels->Apply());
        EXPECT_TRUE(channels->Message().contains(QString::fromLatin1(c.error))) << channels->Message().toStdString();
        EXPECT_EQ(console.session.AlarmConfig(), before);
    }
    // Enter in a field applies, as the button does.
    channels->Edit(3);
    channels->Field("HH")->setText("x");
    guitest::PressKey(channels->Field("HH"), Qt::Key_Return);
    EXPECT_TRUE(channels->Message().contains("channels.3.limits.HH: must be a number"));

    // A good edit is put in force; the file stays as it was until Save.
    channels->Edit(3);
    channels->Field("H")->setText("450");
    channels->LatchBox()->setChecked(true);
    ASSERT_TRUE(channels->Apply()) << channels->Message().toStdString();
    EXPECT_EQ(console.session.AlarmConfig()->Channel(3).limits[LimitKind::H], 450);
    EXPECT_TRUE(console.session.AlarmConfig()->Channel(3).limits.latch);
    EXPECT_EQ(channels->Cell(3, LIMITS), "HH 600, H 450, L 50, LL 10");
    AlarmConfiguration onDisk;
    std::string error;
    ASSERT_TRUE(LoadAlarmConfiguration(file, onDisk, error));
    EXPECT_EQ(onDisk, *before);
}

TEST_F(ChannelsWindowTest, SaveWritesAFileThatReadsBackEqualAndOnlyAChosenFileIsRemembered)
{
    const std::string saved = dir.Path() + "/saved.json";
    {
        Console console;
        CChannelsWindow* channels = console.window.Channels();
        // A file given at start is used for Save but not remembered.
        std::string error;
        ASSERT_TRUE(console.session.LoadAlarmConfiguration(file, error)) << error;
        channels->SetFile(QString::fromStdString(file));
        channels->Edit(7);
        channels->Field("name")->setText(QString::fromUtf8("Durchfluss \u00e9\"1\""));
        channels->Field("unit")->setText("l/min");
        channels->Field("gain")->setText("0.5");
        channels->Field("L")->setText("3");
        ASSERT_TRUE(channels->Apply()) << channels->Message().toStdString();
        ASSERT_TRUE(channels->Save()) << channels->Message().toStdString();
        AlarmConfiguration reread;
        ASSERT_TRUE(LoadAlarmConfiguration(file, reread, error)) << error;
        EXPECT_EQ(reread, *console.session.AlarmConfig());
        EXPECT_EQ(reread.Channel(7).name, "Durchfluss \u00e9\"1\"");
        EXPECT_TRUE(QSettings("Velmora", "VelmoraClient").value("channelFile").toString().isEmpty());

        // Chosen in the window ("Save as..."): remembered.
        ASSERT_TRUE(channels->SaveTo(QString::fromStdString(saved), true));
        EXPECT_EQ(channels->File(), QString::fromStdString(saved));
        // Nothing in force: nothing to save, and the file stays.
        ASSERT_TRUE(console.session.SetAlarmConfiguration(std::nullopt, error));
        EXPECT_FALSE(channels->SaveTo(QString::fromStdString(saved), false));
        EXPECT_TRUE(channels->Message().contains("Nothing to save"));
        // A file that does not read keeps the configuration in force.
        std::ofstream(dir.Path() + "/bad.json") << R"({"channels": {"3": {"limits": {"H": "high"}}}})";
        EXPECT_FALSE(channels->Open(QString::fromStdString(dir.Path() + "/bad.json")));
        EXPECT_TRUE(channels->Message().contains("channels.3.limits.H: must be a number"));
        EXPECT_FALSE(console.session.AlarmConfig());
        EXPECT_EQ(channels->File(), QString::fromStdString(saved));
        // A file that cannot be written: the reason, and the file in use stays.
        ASSERT_TRUE(console.session.LoadAlarmConfiguration(file, error));
        const std::string nowhere = dir.Path() + "/no such folder/inst.json";
        EXPECT_FALSE(channels->SaveTo(QString::fromStdString(nowhere), true));
        EXPECT_TRUE(channels->Message().startsWith("Not saved: ")) << channels->Message().toStdString();
        EXPECT_EQ(channels->File(), QString::fromStdString(saved));
    }
    // The next run reads the file last chosen.
    Console next;
    EXPECT_TRUE(next.window.Channels()->LoadRemembered());
    ASSERT_TRUE(next.session.AlarmConfig());
    EXPECT_EQ(next.session.AlarmConfig()->Channel(7).unit, "l/min");
    EXPECT_EQ(next.window.Channels()->File(), QString::fromStdString(saved));
    // The file remembered gone bad by the next start: said, and not taken as
    // the file in use, so a Save cannot write over it.
    std::ofstream(saved) << "{\"channels\": 3}";
    {
        Console broken;
        EXPECT_FALSE(broken.window.Channels()->LoadRemembered());
        EXPECT_TRUE(broken.window.Channels()->Message().contains("did not read: " + QString::fromStdString(saved) +
                                                                 ": channels: must be an object"))
            << broken.window.Channels()->Message().toStdString();
        EXPECT_FALSE(broken.session.AlarmConfig());
        EXPECT_TRUE(broken.window.Channels()->File().isEmpty());
    }
    // Saving wrote it whole: no temporary file is left beside it.
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        if (entry.is_regular_file())
            files.insert(entry.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{"bad.json", "inst.json", "saved.json"}));
}

TEST_F(ChannelsWindowTest, AStartOptionsFileThatDoesNotReadKeepsTheWindowShut)
{
    const std::string bad = dir.Path() + "/bad.json";
    std::ofstream(bad) << R"({"channels": {"3": {"limits": {"H": "high"}}}})";
    const velmoratest::RunResult run = velmoratest::RunProgram(
        {VELMORA_CLIENT_PATH, "--config", bad}, {{"QT_QPA_PLATFORM", "offscreen"}}, "", std::chrono::seconds(10));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("velmora-client: --config " + bad + ": channels.3.limits.H: must be a number\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");
}

}  // namespace
