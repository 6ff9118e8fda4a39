// "Reconnect automatically" in the window: a check item of the context
// menu, remembered between runs; with it on, the window takes the
// simulator's return after a hang-up up by itself and shows values again
// within a second.
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>

#include <cstdio>

#include "gui_test_support.h"
#include "support/ScopedEnv.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "dialog/ControlIds.h"

namespace {

using guitest::Console;
using guitest::WaitUntil;
using velmoratest::ScopedEnv;
using velmoratest::Simulator;
using velmoratest::TempDir;

// The settings of this test's runs, not the user's. Set before the first
// window reads them.
class ReconnectWindowTest : public ::testing::Test {
protected:
    TempDir config;
    ScopedEnv configHome{"XDG_CONFIG_HOME", config.Path()};
};

TEST_F(ReconnectWindowTest, TheCheckItemIsOnTheContextMenuAndRememberedBetweenRuns)
{
    {
        Console console;
        QAction* item = console.window.ReconnectAction();
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->isCheckable());
        EXPECT_EQ(item->text(), "Reconnect automatically");
        EXPECT_FALSE(item->isChecked());
        EXPECT_FALSE(console.state.IsReconnectOn());

        // The menu offers it: look at the menu while it is open.
        EXPECT_TRUE(guitest::ContextMenuActions(console.window).contains(item)) << "on the context menu";

        item->trigger();
        EXPECT_TRUE(console.state.IsReconnectOn());
    }
    {
        Console next;
        EXPECT_TRUE(next.window.ReconnectAction()->isChecked());
        EXPECT_TRUE(next.state.IsReconnectOn());
        next.window.ReconnectAction()->trigger();
        EXPECT_FALSE(next.state.IsReconnectOn());
    }
    Console last;
    EXPECT_FALSE(last.state.IsReconnectOn());
}

TEST_F(ReconnectWindowTest, AfterAHangUpTheWindowReceivesAgainWithinASecondOfTheReturn)
{
    Simulator sim({"--stream-at-start", "--rate", "50", "--hangup-after", "0.8", "--return-after", "0.6"});
    ASSERT_TRUE(sim.Listening()) << sim.Announcement();
    ScopedEnv ports("VELMORA_PORTS", sim.PortDirectory());
    Console console;
    console.window.ReconnectAction()->trigger();
    guitest::Click(console.Button(IDC_CONNECT));
    const auto comResp = [&] { return console.Pane(IDC_COMRESP)->ShownText().toStdString(); };
    ASSERT_TRUE(WaitUntil([&] { return comResp().find("Values  Seq-nr:") != std::string::npos; }));

    // The simulator announces its hang-up and return on its output; the
    // event loop runs meanwhile, so the window shows the waiting line.
    std::string line;
    ASSERT_TRUE(WaitUntil([&] {
        line = sim.Child().ReadLine(std::chrono::milliseconds(10)).value_or(line);
        return line == "velmora-sim: COM9 unplugged";
    }, std::chrono::milliseconds(5000)));
    ASSERT_TRUE(WaitUntil([&] {
        return console.Pane(IDC_MESSAGES)->ShownText().startsWith("Waiting for COM9 to return\n");
    }));
    ASSERT_TRUE(WaitUntil([&] {
        line = sim.Child().ReadLine(std::chrono::milliseconds(10)).value_or(line);
        return line.rfind("velmora-sim: COM9 -> ", 0) == 0;
    }, std::chrono::milliseconds(5000)));
    const auto returned = guitest::Clock::now();
    console.Tick();
    const std::string before = comResp();
    ASSERT_TRUE(WaitUntil([&] {
        console.Tick();
        const std::string now = comResp();
        return now != before && now.rfind("Values  Seq-nr:", 0) == 0 &&
               console.Pane(IDC_MESSAGES)->ShownText().contains("Com port opened");
    }));
    const auto elapsed = guitest::Clock::now() - returned;
    std::printf("\nWindow reconnect: values shown %lld ms after the return\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
    EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
}

}  // namespace
