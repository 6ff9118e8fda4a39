// The console window connected to the simulated instrument: after Connect the
// stream of value reports fills the panes and the channel boxes. The window
// is saved as a picture ($VELMORA_SCREENSHOT, or velmora-client-screenshot.png
// in the working directory) to look at.
#include <QImage>
#include <QPixmap>

#include <cstdlib>

#include "support/ConsoleProbe.h"
#include "gui_test_support.h"
#include "dialog/ControlIds.h"
#include "support/ScopedEnv.h"
#include "support/Simulator.h"

namespace {

using guitest::Console;
using guitest::WaitUntil;

TEST(ScreenshotTest, ConnectedToTheSimulatorTheWindowShowsReadingsAndIsSaved)
{
#ifndef VELMORA_SIM_PATH
    GTEST_SKIP() << "velmora-sim is not built";
#else
    velmoratest::Simulator simulator({"--seed", "1", "--stream-at-start"}, 9);
    ASSERT_TRUE(simulator.Listening()) << simulator.Child().Err();
    velmoratest::ScopedEnv portDirectory("VELMORA_PORTS", simulator.PortDirectory());

    Console console;
    ASSERT_EQ(console.Edit(IDC_PORT)->text(), "9");
    guitest::Click(console.Button(IDC_CONNECT));
    ASSERT_EQ(console.Pane(IDC_MESSAGES)->RowText(console.Pane(IDC_MESSAGES)->RowCount() - 2), "Com port opened");

    // Every channel has had a reading and its deviation is under way.
    const auto allChannelsRead = [&] {
        return console.Locked([](CClientDlg& c) REQUIRES(g_csDialog) {
            for (std::size_t channel = 0; channel < 16; ++channel)
                if (ConsoleProbe(c).m_strRead[channel] == "32768" || ConsoleProbe(c).m_strStdev[channel] == "0")
                    return false;
            return true;
        });
    };
    ASSERT_TRUE(WaitUntil(allChannelsRead, std::chrono::milliseconds(10000)));
    guitest::Click(console.Button(IDC_SEND_HELLO));  // Hello: its answer shows in Messages
    guitest::Spin(std::chrono::milliseconds(700));
    console.Tick();

    EXPECT_NE(console.Edit(IDC_READ0)->text(), "32768");
    EXPECT_TRUE(console.Pane(IDC_MESSAGES)->ShownText().contains("Read:"));
    EXPECT_FALSE(console.Pane(IDC_COMRESP)->ShownText().isEmpty());

    const QPixmap picture = console.window.grab();
    EXPECT_EQ(picture.size(), console.window.size());
    const char* wanted = std::getenv("VELMORA_SCREENSHOT");
    const QString path = QString::fromLocal8Bit(wanted && *wanted ? wanted : "velmora-client-screenshot.png");
    EXPECT_TRUE(picture.save(path, "PNG")) << path.toStdString();
    EXPECT_FALSE(QImage(path).isNull());
#endif
}

}  // namespace
