// The "Ports..." window on a fake device tree: pseudo-terminals stand in for
// two USB adapters, one with a stable by-id name, the other with what sysfs
// says of it. The window lists both with their details, assigns a COM number
// with one click (by the stable name), puts it in the port box, and Connect
// then opens it; a Connect that fails brings up the doctor's findings for
// that port, while the Messages pane keeps the console's own texts.
#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>

#include <filesystem>

#include "support/ConsoleProbe.h"
#include "dialog/ControlIds.h"
#include "gui_test_support.h"
#include "support/FakeSysfs.h"
#include "support/PtyInstrument.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "view/PortsWindow.h"

namespace {

using guitest::Console;
using guitest::WaitUntil;
using velmoratest::PtyInstrument;
using velmoratest::ScopedEnv;
using velmoratest::TempDir;
namespace fs = std::filesystem;

// Each test gets its own temporary device tree, with environment variables pointing the console at
// it. The variables are members of the fixture, so they are in place before a test body creates
// its Console, and they outlive it. Tests that need a COM entry from the start add it under ports
// before they create the Console.
class PortsWindowTest : public ::testing::Test {
protected:
    PortsWindowTest()
    {
        // This also creates dev, which is a parent of byId, so it has to come before the links
        // below.
        fs::create_directories(byId);
        // Without both pseudo-terminals no links are made. Tests that depend on them assert
        // IsValid first, so they stop there rather than at a missing row.
        if (first.IsValid() && second.IsValid()) {
            fs::create_symlink(first.SlavePath(), dev + "/ttyUSB0");
            fs::create_symlink(second.SlavePath(), dev + "/ttyUSB1");
            // A relative link target is resolved from the link's own directory: from
            // dev/serial/by-id, two levels up is dev, so this leads to dev/ttyUSB0 and on to the
            // first pseudo-terminal.
            fs::create_symlink("../../ttyUSB0", byId + "/" + kStable);
        }
        // Only ttyUSB1 gets these attributes. The values end in a newline, as sysfs attributes do,
        // while the first test expects them without it.
        velmoratest::AddFakeUsbAdapter(root, "ttyUSB1", "bus/usb/drivers/cdc_acm",
                                       {{"idVendor", "1d6b\n"},
                                        {"idProduct", "0042\n"},
                                        {"manufacturer", "Velmora\n"},
                                        {"product", "Instrument link\n"},
                                        {"serial", "VL-0007\n"}});
    }

    // Finds a row by the exact device path and returns -1 when there is none, so callers check the
    // result before using it as an index. The index also serves as the table's row, and it should
    // be looked up again after anything that changes the list.
    int RowOf(const CPortsWindow& window, const std::string& device) const
    {
        for (std::size_t i = 0; i < window.Rows().size(); ++i)
            if (window.Rows()[i].device == device)
                return static_cast<int>(i);
        return -1;
    }

    static constexpr const char* kStable = "usb-Velmora_Instrument_0042-if00";
    TempDir dir;
    // Symbolic links in the temporary path are resolved here, so paths built from root can be
    // compared as plain strings with resolved ones. Members are initialised in the order declared:
    // dir must stay above root, and root above the paths and variables built from it.
    std::string root = fs::canonical(dir.Path()).string();
    std::string dev = root + "/dev";
    std::string byId = dev + "/serial/by-id";
    // The constructor doesn't create this directory. The first test leaves it absent, so assigning
    // has to work without it; the tests that need an entry beforehand create it themselves.
    std::string ports = root + "/ports";
    ScopedEnv portsEnv{"VELMORA_PORTS", ports};
    ScopedEnv devEnv{"VELMORA_DEV_DIR", dev};
    ScopedEnv byIdEnv{"VELMORA_BY_ID_DIR", byId};
    ScopedEnv sysEnv{"VELMORA_SYS_TTY_DIR", root + "/sys/class/tty"};
    // A configuration directory of its own keeps the user's settings out of the tests.
    TempDir config;
    ScopedEnv configHome{"XDG_CONFIG_HOME", config.Path()};
    PtyInstrument first;
    PtyInstrument second;
};

}  // namespace

TEST_F(PortsWindowTest, ListsTheAdaptersAssignsOneByItsStableNameAndConnectOpensIt)
{
    ASSERT_TRUE(first.IsValid() && second.IsValid());
    Console console;
    CPortsWindow* window = console.window.Ports();
    ASSERT_NE(window, nullptr);
    QAction* item = window->Action();
    EXPECT_EQ(item->text().toStdString(), "Ports\u2026");
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    EXPECT_TRUE(guitest::ContextMenuActions(console.window).contains(item)) << "on the context menu";
    item->trigger();
    ASSERT_TRUE(window->isVisible());

    // Both adapters, no COM number yet; the second with what sysfs says of it.
    const int withDetails = RowOf(*window, dev + "/ttyUSB1");
    ASSERT_GE(withDetails, 0);
    const CPortsWindow::Row& described = window->Rows()[static_cast<std::size_t>(withDetails)];
    EXPECT_FALSE(described.hasNumber);
    EXPECT_EQ(described.details.driver, "cdc_acm");
    EXPECT_EQ(described.details.manufacturer, "Velmora");
    EXPECT_EQ(described.details.product, "Instrument link");
    EXPECT_EQ(described.details.serialNumber, "VL-0007");
    // Column 6 holds the serial number, in the same row order as Rows().
    EXPECT_EQ(window->Table()->item(withDetails, 6)->text(), QStringLiteral("VL-0007"));

    // The first adapter may be listed under its resolved node or under its ttyUSB0 name, so the
    // second is tried when the first gives -1.
    int adapter = RowOf(*window, first.SlavePath());  // by-id names lead to the node itself
    if (adapter < 0)
        adapter = RowOf(*window, dev + "/ttyUSB0");
    ASSERT_GE(adapter, 0);
    EXPECT_EQ(window->Rows()[static_cast<std::size_t>(adapter)].stableName, byId + "/" + kStable);
    window->SelectRow(adapter);
    EXPECT_EQ(window->NumberBox()->value(), 1) << "the first free number";
    window->NumberBox()->setValue(12);
    QString error;
    ASSERT_TRUE(window->AssignSelected(12, error)) << error.toStdString();
    // read_symlink follows a single step, which is what tells the by-id name from the node behind
    // it. Resolving the whole chain would give the same pseudo-terminal for either.
    EXPECT_EQ(fs::read_symlink(ports + "/COM12").string(), byId + "/" + kStable) << "the stable name";
    EXPECT_EQ(console.Edit(IDC_PORT)->text(), QStringLiteral("12"));
    // The row is looked up afresh, since assigning may have changed the list.
    const int assigned = RowOf(*window, first.SlavePath());
    ASSERT_GE(assigned, 0);
    EXPECT_TRUE(window->Rows()[static_cast<std::size_t>(assigned)].hasNumber);
    EXPECT_EQ(window->Rows()[static_cast<std::size_t>(assigned)].state, "ready");

    // Nothing was typed into the port box: Connect uses the 12 that assigning put there, and COM12
    // leads through the by-id name and ttyUSB0 to the first pseudo-terminal.
    guitest::Click(console.Button(IDC_CONNECT));
    EXPECT_TRUE(console.state.IsLineOpen());
    EXPECT_TRUE(console.Pane(IDC_MESSAGES)->ShownText().contains(QStringLiteral("Com port opened")));
    EXPECT_TRUE(window->DoctorText().startsWith(QStringLiteral("COM12 ->"))) << "no findings after a good Connect";
}

TEST_F(PortsWindowTest, AFailedConnectBringsUpTheDoctorsFindingsForThatPort)
{
    fs::create_directories(ports);
    // A symbolic link can be made to a target that doesn't exist, and the fixture creates no
    // ttyUSB9, so COM5 is there but leads nowhere.
    fs::create_symlink(dev + "/ttyUSB9", ports + "/COM5");  // an adapter that was unplugged
    Console console;
    CPortsWindow* window = console.window.Ports();
    // Hidden at first, so its being visible later is down to the failed Connect.
    EXPECT_FALSE(window->isVisible());
    {
        // The port text is changed under the dialog's lock, and the braces release it before the
        // click. By MFC's convention UpdateData(false) goes from members to controls, so the port
        // box shows 5 when Connect is pressed.
        CSingleLock dialogLock(&g_csDialog, true);
        ConsoleProbe(console.state).m_strPort = "5";
        console.state.UpdateData(false);
    }
    guitest::Click(console.Button(IDC_CONNECT));
    EXPECT_FALSE(console.state.IsLineOpen());
    EXPECT_TRUE(window->isVisible());
    const std::string doctor = window->DoctorText().toStdString();
    EXPECT_NE(doctor.find("COM5: the entry " + ports + "/COM5 leads to " + dev + "/ttyUSB9, which is not there"),
              std::string::npos)
        << doctor;
    EXPECT_NE(doctor.find("fix: plug the adapter in"), std::string::npos) << doctor;
    const QString messages = console.Pane(IDC_MESSAGES)->ShownText();
    EXPECT_FALSE(messages.contains(QStringLiteral("leads to"))) << "the pane keeps the console's texts";
    EXPECT_FALSE(messages.isEmpty());
}

TEST_F(PortsWindowTest, AMissingPortsFindingOffersAssignHereAndClearsOnceMended)
{
    ASSERT_TRUE(first.IsValid() && second.IsValid());
    fs::create_directories(ports);
    fs::create_symlink(dev + "/ttyUSB9", ports + "/COM5");  // an adapter that was unplugged
    const struct {
        const char* what;
        // COM5 has an entry that Assign must replace; COM9 has none, so Assign must create it.
        int number;
    } cases[] = {{"a dangling entry", 5}, {"no entry at all", 9}};
    for (const auto& c : cases) {
        Console console;
        CPortsWindow* window = console.window.Ports();
        {
            CSingleLock dialogLock(&g_csDialog, true);
            ConsoleProbe(console.state).m_strPort = std::to_string(c.number).c_str();
            console.state.UpdateData(false);
        }
        guitest::Click(console.Button(IDC_CONNECT));
        ASSERT_TRUE(window->isVisible()) << c.what;
        const std::string doctor = window->DoctorText().toStdString();
        EXPECT_NE(doctor.find("press Assign: COM" + std::to_string(c.number) + " is in the box"), std::string::npos)
            << c.what << ": " << doctor;
        // Inside the window the advice is to press its button, not to run the command line tool.
        EXPECT_EQ(doctor.find("velmora-cli ports --assign"), std::string::npos) << c.what << ": " << doctor;
        EXPECT_EQ(window->NumberBox()->value(), c.number) << c.what;
        EXPECT_TRUE(window->AssignButton()->isDefault()) << c.what;
        // An empty optional compares unequal to any number, so this also checks that there is a
        // finding.
        EXPECT_EQ(window->PortWithFindings(), c.number) << c.what;

        // One click on Assign with the adapter selected mends it, and the
        // window says so.
        const int adapter = RowOf(*window, dev + "/ttyUSB1");
        ASSERT_GE(adapter, 0);
        window->SelectRow(adapter);
        // Set after the row is selected, so the number holds whatever selecting does to the box.
        window->NumberBox()->setValue(c.number);
        guitest::Click(window->AssignButton());
        EXPECT_FALSE(window->PortWithFindings().has_value()) << c.what << ": " << window->DoctorText().toStdString();
        EXPECT_TRUE(window->DoctorText().contains(QStringLiteral(": fixed, nothing found now")))
            << c.what << ": " << window->DoctorText().toStdString();
        // Removes the link itself, not the device it leads to, so ttyUSB1 has no COM number left
        // over when the next case starts with a new Console.
        fs::remove(ports + "/COM" + std::to_string(c.number));
    }
}

TEST_F(PortsWindowTest, TheFindingClearsWhenTheAdapterComesBack)
{
    ASSERT_TRUE(first.IsValid());
    fs::create_directories(ports);
    fs::create_symlink(dev + "/ttyUSB9", ports + "/COM5");
    Console console;
    CPortsWindow* window = console.window.Ports();
    // The findings are asked for directly, without a Connect, so only the state of the entry
    // matters here.
    window->Explain(5);
    EXPECT_EQ(window->PortWithFindings(), 5);
    window->RecheckFindings();
    EXPECT_EQ(window->PortWithFindings(), 5) << "still unplugged";

    // The COM5 entry stays as it was; its missing target appears, so COM5 now leads through
    // ttyUSB9 to the first pseudo-terminal.
    fs::create_symlink(first.SlavePath(), dev + "/ttyUSB9");  // plugged in again
    // Refresh has to recheck the findings by itself, as RecheckFindings isn't called again.
    window->Refresh();
    EXPECT_FALSE(window->PortWithFindings().has_value()) << window->DoctorText().toStdString();
    EXPECT_TRUE(window->DoctorText().startsWith(QStringLiteral("COM5 (")));
    EXPECT_TRUE(window->DoctorText().contains(QStringLiteral("fixed"))) << window->DoctorText().toStdString();
}

TEST_F(PortsWindowTest, EscapeAndCloseCloseTheWindow)
{
    Console console;
    CPortsWindow* window = console.window.Ports();
    window->Action()->trigger();
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->CloseButton()->text(), QStringLiteral("Close"));
    guitest::Click(window->CloseButton());
    EXPECT_FALSE(window->isVisible());

    // The same action must open the window again after it was closed.
    window->Action()->trigger();
    ASSERT_TRUE(window->isVisible());
    // The key goes to the table, a child of the window, so Escape must work from there too.
    guitest::PressKey(window->Table(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}
