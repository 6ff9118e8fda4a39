// "Publish to broker..." in the window, against a real mosquitto started on a
// loopback port: bad fields are refused with a reason and start nothing; a
// started publisher puts the line's values on the broker with the status
// following the console's line (offline after Disconnect); a command from
// the broker goes out as the general command button sends it, leaving the
// operator's boxes alone; the fields and the on state are remembered, so the
// next run publishes again by itself.
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QTimer>

#include "gui_test_support.h"

#ifdef VELMORA_HAVE_PUBLISH

#include <fstream>

#include "dialog/ControlIds.h"
#include "publish/PublishFormat.h"
#include "support/Broker.h"
#include "support/MqttClient.h"
#include "support/ScopedEnv.h"
#include "support/Simulator.h"
#include "support/TempDir.h"
#include "view/PublishWindow.h"

namespace {

using guitest::Console;
using guitest::WaitUntil;
using velmoratest::Broker;
using velmoratest::MqttClient;
using velmoratest::ScopedEnv;
using velmoratest::Simulator;
using velmoratest::TempDir;
using namespace std::chrono_literals;

const std::string kStatus = "velmora/rig/status";

std::string Last(const MqttClient& client, const std::string& topic)
{
    const std::vector<std::string> payloads = client.Payloads(topic);
    return payloads.empty() ? "" : payloads.back();
}

// The settings of this test's runs, not the user's.
class PublishWindowTest : public ::testing::Test {
protected:
    TempDir config;
    ScopedEnv configHome{"XDG_CONFIG_HOME", config.Path()};
};

TEST_F(PublishWindowTest, TheItemIsOnTheMenuAndBadFieldsStartNothing)
{
    Console console;
    CPublishWindow* publishing = console.window.Publishing();
    ASSERT_NE(publishing, nullptr);
    QAction* item = publishing->Action();
    EXPECT_EQ(item->text().toStdString(), "Publish to broker\u2026");
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_B));
    EXPECT_TRUE(guitest::ContextMenuActions(console.window).contains(item)) << "on the context menu";
    item->trigger();
    EXPECT_TRUE(publishing->isVisible());

    struct Case {
        const char* broker;
        const char* instrument;
        const char* credentials;
        const char* reason;
    };
    const Case cases[] = {
        {"", "", "", "which broker?"},
        {"ftp://host", "", "", "mqtt://"},
        {"mqtt://127.0.0.1:1883", "lab/one", "", "'/'"},
        {"mqtts://127.0.0.1", "rig", "", "CA file"},
        {"mqtt://127.0.0.1", "rig", "/nonexistent/credentials", "/nonexistent/credentials"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.broker);
        publishing->BrokerEdit()->setText(QString::fromUtf8(c.broker));
        publishing->InstrumentEdit()->setText(QString::fromUtf8(c.instrument));
        publishing->CredentialsEdit()->setText(QString::fromUtf8(c.credentials));
        QString error;
        EXPECT_FALSE(publishing->Start(error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << error.toStdString();
        EXPECT_FALSE(publishing->IsPublishing());
        EXPECT_FALSE(item->isChecked());
    }
    Console next;
    EXPECT_FALSE(next.window.Publishing()->IsPublishing()) << "a refused start is not remembered";
    EXPECT_TRUE(next.window.Publishing()->BrokerEdit()->text().isEmpty());
}

TEST_F(PublishWindowTest, ValuesStatusAndCommandsReachTheBrokerAndTheNextRunPublishesAgain)
{
    if (velmoratest::MosquittoProgram().empty())
        GTEST_SKIP() << "mosquitto is not installed (scripts/install-deps.sh)";
    Broker broker;
    ASSERT_TRUE(broker.Running()) << broker.Log();
    Simulator sim({"--stream-at-start", "--rate", "20"});
    ASSERT_TRUE(sim.Listening()) << sim.Announcement();
    ScopedEnv ports("VELMORA_PORTS", sim.PortDirectory());
    MqttClient watcher(broker.Port(), "velmora/rig/#");
    ASSERT_TRUE(watcher.WaitReady());

    {
        Console console;
        console.Edit(IDC_PORT)->setText(QStringLiteral("9"));
        guitest::TypeText(console.Edit(IDC_CMD), QStringLiteral("T"));
        CPublishWindow* publishing = console.window.Publishing();
        publishing->BrokerEdit()->setText(QString::fromStdString(broker.Url()));
        publishing->InstrumentEdit()->setText(QStringLiteral("rig"));
        publishing->CommandsBox()->setChecked(true);
        guitest::Click(publishing->StartButton());
        ASSERT_TRUE(publishing->IsPublishing()) << publishing->StatusText().toStdString();
        EXPECT_TRUE(publishing->Action()->isChecked());
        EXPECT_FALSE(publishing->BrokerEdit()->isEnabled()) << "the fields hold while it publishes";

        // Not connected to the instrument yet: the status says so.
        ASSERT_TRUE(WaitUntil([&] { return Last(watcher, kStatus) == "offline"; }, 5000ms));
        guitest::Click(console.Button(IDC_CONNECT));
        ASSERT_TRUE(WaitUntil([&] { return Last(watcher, kStatus) == "online"; }, 5000ms));
        ASSERT_TRUE(WaitUntil([&] { return watcher.Count("velmora/rig/values") >= 3; }, 5000ms));
        EXPECT_TRUE(WaitUntil([&] { return publishing->StatusText().contains(QStringLiteral("connected")); }));

        // A Hello from the broker: the instrument's answer comes back, and the
        // operator's Cmd box still says what the operator typed.
        ASSERT_TRUE(WaitUntil(
            [&] {
                if (watcher.Count("velmora/rig/responses") > 0)
                    return true;
                watcher.Publish("velmora/rig/command", "{\"command\": \"H\"}");
                guitest::Spin(300ms);
                return watcher.Count("velmora/rig/responses") > 0;
            },
            8000ms));
        EXPECT_NE(watcher.Payloads("velmora/rig/responses").front().find("(VelmoraSim 1.0)"), std::string::npos);
        console.Tick();
        EXPECT_EQ(console.Edit(IDC_CMD)->text(), QStringLiteral("T"));

        guitest::Click(console.Button(IDC_DISCONNECT));
        EXPECT_TRUE(WaitUntil([&] { return Last(watcher, kStatus) == "offline"; }, 5000ms))
            << "offline while the console's line is closed";
        guitest::Click(console.Button(IDC_CONNECT));
        EXPECT_TRUE(WaitUntil([&] { return Last(watcher, kStatus) == "online"; }, 5000ms));
    }
    // The window went with publishing on: the status was set offline on the
    // way out, and the next run publishes again with the same fields.
    EXPECT_EQ(Last(watcher, kStatus), "offline");
    watcher.Clear();
    Console next;
    CPublishWindow* again = next.window.Publishing();
    EXPECT_TRUE(again->IsPublishing());
    EXPECT_EQ(again->InstrumentEdit()->text(), QStringLiteral("rig"));
    EXPECT_TRUE(again->CommandsBox()->isChecked());
    EXPECT_TRUE(WaitUntil([&] { return Last(watcher, kStatus) == "offline"; }, 5000ms));
    guitest::Click(again->StartButton());
    EXPECT_FALSE(again->IsPublishing());
    Console last;
    EXPECT_FALSE(last.window.Publishing()->IsPublishing()) << "stopped by hand: off next time";
}

TEST_F(PublishWindowTest, TheHintsShowWholeAndTheInstrumentsSaysItsDefault)
{
    Console console;
    {
        CSingleLock dialogLock(&g_csDialog, true);
        ConsoleProbe(console.state).m_strPort = "7";
        console.state.UpdateData(false);
    }
    console.window.Publishing()->Action()->trigger();
    CPublishWindow* publishing = console.window.Publishing();
    ASSERT_TRUE(WaitUntil([&] { return publishing->isVisible(); }));
    QString error;
    publishing->Start(error);  // refused (no broker given): the window shows its state afresh
    EXPECT_TRUE(publishing->InstrumentEdit()->placeholderText().startsWith(
        QStringLiteral("default: %1 ").arg(QString::fromStdString(DefaultInstrumentName(7)))))
        << publishing->InstrumentEdit()->placeholderText().toStdString();
    publishing->adjustSize();
    for (QLineEdit* edit : {publishing->BrokerEdit(), publishing->InstrumentEdit(), publishing->CredentialsEdit(),
                            publishing->CaFileEdit()}) {
        EXPECT_TRUE(edit->text().isEmpty());
        EXPECT_GT(edit->fontMetrics().horizontalAdvance(edit->placeholderText()), 0);
        EXPECT_LE(edit->fontMetrics().horizontalAdvance(edit->placeholderText()), edit->width() - 8)
            << "cut off: " << edit->placeholderText().toStdString();
    }
    EXPECT_GE(publishing->CommandsBox()->width(), publishing->CommandsBox()->sizeHint().width());
}

// A broker that does not take the publisher: the status says so and why,
// instead of a wait that looks as if it will end by itself.
TEST_F(PublishWindowTest, ARefusedOrUnreachableBrokerSaysWhy)
{
    if (velmoratest::MosquittoProgram().empty())
        GTEST_SKIP() << "mosquitto is not installed (scripts/install-deps.sh)";
    Broker broker(Broker::Options{false, "lab", "right horse battery"});
    ASSERT_TRUE(broker.Running()) << broker.Log();
    TempDir files;
    const std::string wrong = files.Path() + "/wrong";
    std::ofstream(wrong) << "user=lab\npassword=wrong staple\n";

    const struct {
        const char* what;
        std::string url;
        std::string credentials;
        const char* says;
    } cases[] = {
        {"nobody listens on the port", "mqtt://127.0.0.1:" + std::to_string(velmoratest::FreeLoopbackPort()), "",
         "not connected: the broker is not reachable: Connection refused; trying again"},
        {"the password is wrong", broker.Url(), wrong, "not connected: the broker refused the connection: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Console console;
        CPublishWindow* publishing = console.window.Publishing();
        publishing->BrokerEdit()->setText(QString::fromStdString(c.url));
        publishing->InstrumentEdit()->setText(QStringLiteral("rig"));
        publishing->CredentialsEdit()->setText(QString::fromStdString(c.credentials));
        QString error;
        ASSERT_TRUE(publishing->Start(error)) << error.toStdString();
        EXPECT_TRUE(WaitUntil([&] { return publishing->StatusText().contains(QString::fromUtf8(c.says)); }, 5000ms))
            << publishing->StatusText().toStdString();
        EXPECT_FALSE(publishing->StatusText().contains(QStringLiteral("waiting for")));
        EXPECT_FALSE(publishing->StatusText().contains(QStringLiteral("wrong staple"))) << "never the secret";
        publishing->Stop();
    }
}

}  // namespace

#endif  // VELMORA_HAVE_PUBLISH
