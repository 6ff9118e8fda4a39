// The console window connected to the simulated instrument: after Connect the
// stream of value reports fills the panes and the channel boxes. The window
// is saved as a picture ($VELMORA_SCREENSHOT, or velmora-client-screenshot.png
// in the working directory) to look at.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QPixmap>
#include <QTextBlock>

#include <cstdlib>
#include <filesystem>

#include "gui_test_support.h"
#include "serial_test_support.h"

extern char** environ;

namespace {

using guitest::Console;
using guitest::WaitUntil;

// velmora-sim as a child process, ended with the test.
class Simulator {
public:
    explicit Simulator(const std::vector<std::string>& arguments)
    {
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
    }
    ~Simulator()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    bool Started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

TEST(ScreenshotTest, ConnectedToTheSimulatorTheWindowShowsReadingsAndIsSaved)
{
#ifndef VELMORA_SIM_PATH
    GTEST_SKIP() << "velmora-sim is not built";
#else
    serial_test::TempDir ports;
    serial_test::ScopedEnv portDirectory("VELMORA_PORTS", ports.Path());
    Simulator simulator({VELMORA_SIM_PATH, "--port", "9", "--seed", "1", "--stream-at-start"});
    ASSERT_TRUE(simulator.Started());
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(ports.Entry("COM9")); }));

    Console console;
    ASSERT_EQ(console.Edit(1000)->text(), "9");
    guitest::Click(console.Button(1009));
    ASSERT_EQ(console.Pane(1002)->document()->lastBlock().previous().text(), "Com port opened");

    // Every channel has had a reading and its deviation is under way.
    const auto allChannelsRead = [&] {
        return console.Locked([](CClientDlg& c) {
            for (std::size_t channel = 0; channel < 16; ++channel)
                if (c.m_strRead[channel] == "32768" || c.m_strStdev[channel] == "0")
                    return false;
            return true;
        });
    };
    ASSERT_TRUE(WaitUntil(allChannelsRead, std::chrono::milliseconds(10000)));
    guitest::Click(console.Button(1015));  // Hello: its answer shows in Messages
    guitest::Spin(std::chrono::milliseconds(700));
    console.Tick();

    EXPECT_NE(console.Edit(1017)->text(), "32768");
    EXPECT_TRUE(console.Pane(1002)->toPlainText().contains("Read:"));
    EXPECT_FALSE(console.Pane(1014)->toPlainText().isEmpty());

    const QPixmap picture = console.window.grab();
    EXPECT_EQ(picture.size(), console.window.size());
    const char* wanted = std::getenv("VELMORA_SCREENSHOT");
    const QString path = QString::fromLocal8Bit(wanted && *wanted ? wanted : "velmora-client-screenshot.png");
    EXPECT_TRUE(picture.save(path, "PNG")) << path.toStdString();
    EXPECT_FALSE(QImage(path).isNull());
#endif
}

}  // namespace
