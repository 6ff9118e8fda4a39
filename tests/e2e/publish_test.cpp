// Publishing to a real broker: a mosquitto started by the test on a free
// loopback port with its own configuration. The status is retained and
// turns offline by the broker's last will when the publisher is killed;
// every value report the simulator wrote arrives once and in order, also
// across a broker restart; the queue waits while the broker is away and
// drops its oldest when full; commands are off by default, reach the
// instrument with --allow-commands, and malformed ones are refused; the
// password shows neither in the process list nor in any output. With a
// channel configuration the values carry units, the alarms list is retained
// and each transition is an event, and the list goes with the configuration.
#include <gtest/gtest.h>

#ifdef VELMORA_HAVE_PUBLISH

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <set>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "e2e/CliSupport.h"
#include "e2e/FrameRecord.h"
#include "publish/Publisher.h"
#include "publish/PublisherOptions.h"
#include "session/Session.h"
#include "support/ScopedEnv.h"
#include "support/Broker.h"
#include "support/MqttClient.h"
#include "support/WaitFor.h"

using namespace e2e;
using velmoratest::Broker;
using velmoratest::MqttClient;
using velmoratest::MqttMessage;
using velmoratest::WaitFor;

namespace {

// The four topics of the instrument name "rig", the name PublishArgs passes with --instrument. The
// two must change together; tests that run a publisher under another name spell its topics out.
const std::string kStatus = "velmora/rig/status";
const std::string kValues = "velmora/rig/values";
const std::string kResponses = "velmora/rig/responses";
const std::string kCommand = "velmora/rig/command";

// A macro rather than a function, because GTEST_SKIP and ASSERT_TRUE return from the function they
// stand in: inside a helper they would leave only the helper and the test would run on. The
// installed program is checked first, so that a machine without mosquitto skips the test instead
// of failing it. It expands to two statements, so it cannot be the body of an if without braces.
#define REQUIRE_BROKER(broker)                                                      \
    if (velmoratest::MosquittoProgram().empty()) {                                  \
        GTEST_SKIP() << "mosquitto is not installed (scripts/install-deps.sh)";     \
    }                                                                               \
    ASSERT_TRUE((broker).Running()) << (broker).Log()

// The command line shared by most tests: port 9, the number that goes with a Simulator created
// without one, and the name "rig". Whatever is in more comes last, after the fixed options. A
// second publisher on another port has to write its arguments out.
std::vector<std::string> PublishArgs(const Broker& broker, std::vector<std::string> more = {})
{
    std::vector<std::string> args = {kCli, "publish", "--port", "9", "--broker", broker.Url(), "--instrument", "rig"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// "seq,channel,value,aux" of every group of a values payload.
std::vector<std::string> GroupsOfPayload(const std::string& payload)
{
    // Works on the text and not on parsed JSON, so it holds the payload to its exact spelling: the
    // order channel, value, aux and the space after the colon. A payload without a sequence number
    // yields no groups.
    std::vector<std::string> groups;
    const std::size_t seqAt = payload.find("\"seq\": ");
    if (seqAt == std::string::npos)
        return groups;
    // 7 is the length of the searched text, quotes, colon and space included, so atoi starts at
    // the first digit.
    const int seq = std::atoi(payload.c_str() + seqAt + 7);
    std::size_t at = 0;
    while ((at = payload.find("{\"channel\": ", at)) != std::string::npos) {
        int channel = 0, value = 0, aux = 0;
        // A result of 3 means all three numbers were read. The closing brace comes after the last
        // conversion and does not affect the count, so a group with further members after aux is
        // still taken.
        if (std::sscanf(payload.c_str() + at, "{\"channel\": %d, \"value\": %d, \"aux\": %d}", &channel, &value,
                        &aux) == 3)
            groups.push_back(std::to_string(seq) + "," + std::to_string(channel) + "," + std::to_string(value) +
                             "," + std::to_string(aux));
        // Steps past the start of this match, also when it could not be read; otherwise find would
        // return the same position for ever.
        ++at;
    }
    return groups;
}

// The same of every value report the simulator's record lists.
std::vector<std::string> RecordedGroups(const std::string& recordPath, std::size_t& reports)
{
    std::vector<std::string> groups;
    // Callers poll this with the same variable and compare it with a total, so the count starts
    // afresh with each call, as does the RecordTail below.
    reports = 0;
    RecordTail record(recordPath);
    for (const RecordedFrame& frame : record.ReadNew()) {
        const std::vector<std::uint8_t>& m = frame.message;
        if (m.empty() || m[0] != 'V')
            continue;
        ++reports;
        // After the letter and the sequence byte come groups of four bytes: channel, value low
        // byte, value high byte, aux. With sequence 12, the bytes 3, 88, 27, 0 give 88 + 256 * 27
        // = 7000 and so "12,3,7000,0", the same form GroupsOfPayload builds. The condition on j +
        // 3 leaves out an incomplete group at the end.
        for (std::size_t j = 2; j + 3 < m.size(); j += 4)
            groups.push_back(std::to_string(m[1]) + "," + std::to_string(m[j]) + "," +
                             std::to_string(m[j + 1] + 256 * m[j + 2]) + "," + std::to_string(m[j + 3]));
    }
    return groups;
}

// The broker sets the retained flag on what it hands to a new subscription, and clears it on what
// it forwards to one that already stands. So this has to be asked of a client that subscribed
// after the message was published; a watcher that saw it live does not qualify.
bool HasRetained(const MqttClient& client, const std::string& topic, const std::string& payload)
{
    for (const MqttMessage& message : client.Messages())
        if (message.topic == topic && message.payload == payload && message.retained)
            return true;
    return false;
}

// No message so far and a last message with an empty payload both give an empty string. Where the
// difference matters, look at Count as well.
std::string Last(const MqttClient& client, const std::string& topic)
{
    const std::vector<std::string> payloads = client.Payloads(topic);
    return payloads.empty() ? "" : payloads.back();
}

// What the process wrote to stderr so far (read while it runs).
const std::string& ErrSoFar(Process& process)
{
    // Wait gives nothing back while the process still runs, and its result is dropped here, since
    // only the text matters. The text is returned by reference and belongs to the process object,
    // so it must not be kept beyond it.
    process.Wait(20ms);
    return process.Err();
}

// Counts the texts that contain the part, not its occurrences: a text that has it twice counts
// once.
std::size_t CountContaining(const std::vector<std::string>& texts, const std::string& part)
{
    return static_cast<std::size_t>(
        std::count_if(texts.begin(), texts.end(), [&](const std::string& text) { return Contains(text, part); }));
}

// Reads to the end of the stream instead of asking for the size first, because files under /proc
// report a size of zero. A file that cannot be opened gives an empty string, so a caller that
// looks for the absence of something must check for that too.
std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// Two rounds on one broker and one simulator. A process killed with SIGKILL can send nothing more,
// so its "offline" can come only from the last will; with SIGTERM the publisher has the chance to
// end in order and must exit with 0.
TEST(PublishTest, StatusIsRetainedOnlineAndTheLastWillOrACleanEndTurnItOffline)
{
    Broker broker;
    REQUIRE_BROKER(broker);
    Simulator sim({"--stream-at-start"});
    ASSERT_TRUE(sim.Listening());

    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal == SIGKILL ? "kill -9" : "SIGTERM");
        Process publisher(PublishArgs(broker), sim.PortsEnvironment());
        MqttClient watcher(broker.Port(), kStatus);
        ASSERT_TRUE(watcher.WaitReady());
        // In the second round the watcher is first handed the "offline" retained from the first
        // one. That is why the latest status is waited for, and not simply a first message.
        ASSERT_TRUE(WaitFor([&] { return Last(watcher, kStatus) == "online"; }, 5s)) << publisher.Err();

        // A newcomer is told at once: the status is retained.
        MqttClient late(broker.Port(), kStatus);
        ASSERT_TRUE(late.WaitReady());
        EXPECT_TRUE(WaitFor([&] { return HasRetained(late, kStatus, "online"); })) << "status retained";

        publisher.Signal(signal);
        const std::optional<int> code = publisher.Wait(10s);
        // The exit code is held to 0 only here: a process ended by SIGKILL has no say in how it
        // exits.
        if (signal == SIGTERM) {
            EXPECT_EQ(code, 0) << publisher.Err();
        }
        // After kill -9 the broker publishes the last will itself.
        EXPECT_TRUE(WaitFor([&] { return Last(watcher, kStatus) == "offline"; }, 5s));
        // A new client again, since the watcher got "offline" live and therefore without the
        // retained flag.
        MqttClient after(broker.Port(), kStatus);
        ASSERT_TRUE(after.WaitReady());
        EXPECT_TRUE(WaitFor([&] { return HasRetained(after, kStatus, "offline"); })) << "offline retained";
    }
}

// The watcher subscribes before the publisher starts, so it sees the whole run of online, offline
// and online. The status follows the serial line here, not the connection to the broker, which
// stays up throughout.
TEST(PublishTest, StatusIsOfflineWhileReconnectWaitsForTheDeviceAndOnlineAgainAfter)
{
    Broker broker;
    REQUIRE_BROKER(broker);
    Simulator sim({"--stream-at-start", "--rate", "20", "--hangup-after", "1", "--return-after", "1"});
    ASSERT_TRUE(sim.Listening());
    MqttClient watcher(broker.Port(), "velmora/rig/#");
    ASSERT_TRUE(watcher.WaitReady());
    Process publisher(PublishArgs(broker, {"--reconnect"}), sim.PortsEnvironment());
    ASSERT_TRUE(WaitFor([&] { return Last(watcher, kStatus) == "online"; }, 5s)) << publisher.Err();
    ASSERT_TRUE(WaitFor([&] { return Last(watcher, kStatus) == "offline"; }, 5s)) << "the line was lost";
    // A patience of zero only asks: no exit code means the process is still running. Without
    // --reconnect in its arguments it would have no reason to outlive the line.
    EXPECT_EQ(publisher.Wait(0ms), std::nullopt) << "the publisher waits for the device";
    // Taken while the line is down, so that a higher count later can only come from reports sent
    // after the device returned.
    const std::size_t valuesBefore = watcher.Count(kValues);
    ASSERT_TRUE(WaitFor([&] { return Last(watcher, kStatus) == "online"; }, 5s)) << "the line is back";
    EXPECT_TRUE(WaitFor([&] { return watcher.Count(kValues) > valuesBefore; }, 5s)) << "values flow again";
    MqttClient late(broker.Port(), kStatus);
    ASSERT_TRUE(late.WaitReady());
    EXPECT_TRUE(WaitFor([&] { return HasRetained(late, kStatus, "online"); })) << "retained";
    publisher.Signal(SIGTERM);
    EXPECT_EQ(publisher.Wait(10s), 0) << publisher.Err();
}

// Compares two independent accounts of one stream: the record the simulator writes and the
// payloads a subscriber receives, both brought to the same "seq,channel,value,aux" form. The round
// without a restart shows that repeats are not normal; the round with one allows exact repeats but
// no loss and no change of order.
TEST(PublishTest, EveryValueReportArrivesOnceInOrderAlsoAcrossABrokerRestart)
{
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "broker restarted mid-stream" : "broker up throughout");
        Broker broker;
        REQUIRE_BROKER(broker);
        TempDir dir;
        const std::string record = dir.Entry("sim.jsonl");
        // 80 reports at 40 a second: two seconds of stream.
        Simulator sim({"--seed", "5", "--count", "80", "--rate", "40", "--stream-at-start", "--record", record});
        ASSERT_TRUE(sim.Listening());
        // A persistent session: the broker keeps what arrives for it while
        // it restarts (the broker's persistence holds the session).
        MqttClient subscriber(broker.Port(), kValues, "values-watcher", true);
        ASSERT_TRUE(subscriber.WaitReady());

        Process publisher(PublishArgs(broker), sim.PortsEnvironment());
        if (restart) {
            // At 40 reports a second, 20 of them are about half a second of stream, which leaves
            // some 60 of the 80 to be sent while the broker goes down and comes back.
            ASSERT_TRUE(WaitFor([&] { return subscriber.Count(kValues) >= 20; }, 10s)) << publisher.Err();
            ASSERT_TRUE(broker.Restart()) << broker.Log();
        }
        std::size_t reports = 0;
        // The simulator stops after 80 reports, so once the record lists that many it no longer
        // grows and the list read next is final. Read earlier, it would miss the end of the
        // stream.
        ASSERT_TRUE(WaitFor(
            [&] {
                RecordedGroups(record, reports);
                return reports == 80;
            },
            15s));
        const std::vector<std::string> sent = RecordedGroups(record, reports);

        // Exact repeats are QoS 1's "at least once" when an acknowledgement
        // was lost in the restart; anything else out of place is a fault.
        auto received = [&](std::size_t& duplicates) {
            std::vector<std::string> groups;
            std::set<std::string> seen;
            duplicates = 0;
            for (const std::string& payload : subscriber.Payloads(kValues)) {
                // Repeats are recognised by the whole payload. That works because the payload
                // holds the sequence number: it is one byte in the frame, and 80 reports are far
                // fewer than the 256 values it can take.
                if (!seen.insert(payload).second) {
                    ++duplicates;
                    continue;
                }
                for (const std::string& group : GroupsOfPayload(payload))
                    groups.push_back(group);
            }
            return groups;
        };
        std::size_t duplicates = 0;
        // At least as many, not exactly as many: with surplus groups the wait still ends and the
        // comparison below shows what they are.
        EXPECT_TRUE(WaitFor([&] { return received(duplicates).size() >= sent.size(); }, 15s));
        publisher.Signal(SIGTERM);
        EXPECT_EQ(publisher.Wait(10s), 0) << publisher.Err();

        // Computed anew after the publisher has ended, which also brings duplicates up to date for
        // the check and the printed line that follow. Comparing the lists in order covers a
        // missing, a surplus and a misplaced group at once.
        EXPECT_EQ(received(duplicates), sent) << "every report the simulator wrote, once, in order";
        if (!restart) {
            // With the broker up throughout no acknowledgement is lost to a restart, so nothing
            // excuses a repeat.
            EXPECT_EQ(duplicates, 0u);
        }
        std::printf("[ values ] %zu reports, %zu repeated by QoS 1 after a restart: %s\n", reports, duplicates,
                    restart ? "yes" : "no");
    }
}

// Uses the Publisher class directly, in this process, to set a small queue limit and read the
// counters. The subscriber's persistent session is made before the broker stops; it keeps the
// subscription across the restart, so the texts delivered right after it are not missed.
TEST(PublishTest, TheQueueWaitsForTheBrokerInOrderAndDropsItsOldestWhenFull)
{
    Broker broker;
    REQUIRE_BROKER(broker);
    MqttClient subscriber(broker.Port(), kResponses, "queue-watcher", true);
    ASSERT_TRUE(subscriber.WaitReady());
    // Stopped before the publisher starts, so that no text can leave the queue and the number
    // dropped is exact.
    broker.Stop();

    Publisher publisher;
    PublisherOptions options;
    options.broker = {"127.0.0.1", broker.Port(), false};
    options.instrument = "rig";
    options.queueLimit = 50;
    std::string error;
    // Starting has to succeed although no broker answers: being away is a state the publisher
    // waits out, not an error of Start.
    ASSERT_TRUE(publisher.Start(options, error)) << error;
    for (int i = 0; i < 120; ++i)
        publisher.PublishResponse("text " + std::to_string(i));
    const Publisher::Counters away = publisher.Take();
    // 120 texts into a queue of 50 push out 120 - 50 = 70. The oldest go first, so "text 0" to
    // "text 69" are lost and "text 70" to "text 119" remain, which is the list expected below.
    EXPECT_EQ(away.dropped, 70u);
    EXPECT_FALSE(away.connected);

    // Back: delivery resumes by itself.
    ASSERT_TRUE(broker.Restart()) << broker.Log();
    ASSERT_TRUE(WaitFor([&] { return subscriber.Count(kResponses) >= 50; }, 10s));
    std::vector<std::string> expected;
    for (int i = 70; i < 120; ++i)
        expected.push_back("text " + std::to_string(i));
    EXPECT_EQ(subscriber.Payloads(kResponses), expected) << "the newest 50, in order";
    // The subscriber may have a text before the publisher's counter shows it, hence the wait.
    // Exactly 50 also means that the 70 dropped texts are not counted as delivered.
    EXPECT_TRUE(WaitFor([&] { return publisher.Take().delivered == 50; }));
    publisher.Stop();
}

// The simulator is not told to stream, and responses are counted by topic, because the client's
// subscription to everything under the name also brings back the commands it sends itself. Two
// publishers run one after the other, first without and then with --allow-commands.
TEST(PublishTest, CommandsAreOffByDefaultReachTheInstrumentWhenAllowedAndMalformedOnesAreRefused)
{
    Broker broker;
    REQUIRE_BROKER(broker);
    Simulator sim;
    ASSERT_TRUE(sim.Listening());
    MqttClient client(broker.Port(), "velmora/rig/#");
    ASSERT_TRUE(client.WaitReady());

    {
        Process publisher(PublishArgs(broker), sim.PortsEnvironment());
        ASSERT_TRUE(WaitFor([&] { return Last(client, kStatus) == "online"; }, 5s)) << publisher.Err();
        client.Publish(kCommand, "{\"command\": \"H\"}");
        // That nothing comes cannot be waited for as an event, so the test gives an answer a fixed
        // time in which it would have arrived.
        std::this_thread::sleep_for(1500ms);
        EXPECT_EQ(client.Count(kResponses), 0u) << "without --allow-commands nothing is subscribed";
        publisher.Signal(SIGTERM);
        EXPECT_EQ(publisher.Wait(10s), 0);
    }

    // Drops the statuses of the first publisher; its "online" must not be taken for that of the
    // next one.
    client.Clear();
    Process publisher(PublishArgs(broker, {"--allow-commands"}), sim.PortsEnvironment());
    ASSERT_TRUE(WaitFor([&] { return Last(client, kStatus) == "online"; }, 5s)) << publisher.Err();
    // The subscription follows the online status closely; ask until it stands.
    std::size_t asked = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            // Looked at before asking again, so that an answer that came late in the previous turn
            // does not cause one more command. Each command sent is counted in asked, the upper
            // bound for the answers.
            if (client.Count(kResponses) > 0)
                return true;
            client.Publish(kCommand, "{\"command\": \"H\"}");
            ++asked;
            std::this_thread::sleep_for(300ms);
            return client.Count(kResponses) > 0;
        },
        8s));
    EXPECT_TRUE(Contains(client.Payloads(kResponses).front(), "(VelmoraSim 1.0)"))
        << client.Payloads(kResponses).front();
    // Every Hello that reached the instrument is answered before what follows
    // is counted (those sent before the subscription stood went nowhere).
    std::this_thread::sleep_for(1s);
    // Fewer answers than commands is fine, more would mean that one command ran twice.
    EXPECT_LE(client.Count(kResponses), asked);

    // Malformed commands: a refusal each, and nothing reaches the line (the
    // simulator answers every frame, even an unknown letter).
    client.Clear();
    // Each text is wrong in a different way: no JSON at all, a command of two letters, a parameter
    // of 300, which does not fit in a byte, four parameters, a key that is not known, and 400
    // opening braces that are never closed.
    const std::vector<std::string> malformed = {"H", "{\"command\": \"HH\"}", "{\"command\": \"S\", \"params\": [300]}",
                                                "{\"command\": \"S\", \"params\": [1, 2, 3, 4]}",
                                                "{\"command\": \"S\", \"shell\": \"rm\"}", std::string(400, '{')};
    for (const std::string& payload : malformed)
        client.Publish(kCommand, payload);
    // Then one that is fine, with a parameter: Setup of 4 channels.
    client.Publish(kCommand, "{\"command\": \"S\", \"params\": [4]}");
    ASSERT_TRUE(WaitFor([&] { return client.Count(kResponses) >= malformed.size() + 1; }, 5s));
    // Time for a surplus answer to show up. The exact count below would otherwise be checked the
    // moment the seventh answer is in, six refusals and one success.
    std::this_thread::sleep_for(500ms);
    const std::vector<std::string> responses = client.Payloads(kResponses);
    ASSERT_EQ(responses.size(), malformed.size() + 1);
    // A search backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with the refusal. The answers are expected in the order of sending, which
    // puts the good command's answer last.
    for (std::size_t i = 0; i < malformed.size(); ++i)
        EXPECT_EQ(responses[i].rfind("Command refused: ", 0), 0u) << responses[i];
    EXPECT_TRUE(Contains(responses.back(), "Response Success:") && Contains(responses.back(), "(S)"))
        << responses.back();

    publisher.Signal(SIGTERM);
    EXPECT_EQ(publisher.Wait(10s), 0) << publisher.Err();
}

// Follows two ways a command could run when nobody just asked for it: a retained one handed to
// each new subscription, and one with an id that arrives again. The answers are counted by their
// text, and the counts must hold across a broker restart.
TEST(PublishTest, ARetainedCommandNeverRunsAndACommandRunsOnceAcrossABrokerRestart)
{
    Broker broker;
    REQUIRE_BROKER(broker);
    Simulator sim;
    ASSERT_TRUE(sim.Listening());
    // A persistent session: it misses no answer while the broker restarts.
    MqttClient client(broker.Port(), "velmora/rig/#", "command-watcher", true);
    ASSERT_TRUE(client.WaitReady());
    // Left on the broker by a careless sender: handed to every new subscription.
    ASSERT_TRUE(client.Publish(kCommand, "{\"command\": \"S\", \"params\": [5]}", true));
    // The client sees its own command come back, which shows that the broker has it before the
    // publisher subscribes.
    ASSERT_TRUE(WaitFor([&] { return client.Count(kCommand) >= 1; }));

    Process publisher(PublishArgs(broker, {"--allow-commands"}), sim.PortsEnvironment());
    const std::string refusal = "Command refused: a retained command is never run";
    // This refusal also tells that the publisher's subscription stands, so the live command that
    // follows needs to be sent only once and not in a loop.
    ASSERT_TRUE(WaitFor([&] { return CountContaining(client.Payloads(kResponses), refusal) == 1; }, 8s))
        << ErrSoFar(publisher);
    // The subscription stands: a live command with an id runs, and once.
    client.Publish(kCommand, "{\"command\": \"H\", \"id\": \"hello-1\"}");
    ASSERT_TRUE(WaitFor([&] { return CountContaining(client.Payloads(kResponses), "(VelmoraSim 1.0)") == 1; }, 5s));
    // The same id a second time: the publisher answers that it ran already instead of sending it
    // to the instrument.
    client.Publish(kCommand, "{\"command\": \"H\", \"id\": \"hello-1\"}");
    ASSERT_TRUE(WaitFor([&] { return CountContaining(client.Payloads(kResponses), "ran already") == 1; }, 5s));

    // The broker restarts; the publisher reconnects and subscribes again: the
    // retained command is handed over again and refused again.
    ASSERT_TRUE(broker.Restart()) << broker.Log();
    ASSERT_TRUE(WaitFor([&] { return CountContaining(client.Payloads(kResponses), refusal) == 2; }, 15s))
        << ErrSoFar(publisher);
    // Leaves time for a late answer, since the counts below are about what must not have happened.
    std::this_thread::sleep_for(1s);
    const std::vector<std::string> responses = client.Payloads(kResponses);
    // "(S)" is what the instrument's answer to a Setup command contains, so its absence shows that
    // the retained command did not get through either time.
    EXPECT_EQ(CountContaining(responses, "(S)"), 0u) << "S 5 never reached the instrument";
    EXPECT_EQ(CountContaining(responses, "(VelmoraSim 1.0)"), 1u) << "Hello ran once";
    publisher.Signal(SIGTERM);
    EXPECT_EQ(publisher.Wait(10s), 0);
    EXPECT_TRUE(Contains(publisher.Err(), "retained command is never run")) << publisher.Err();
}

TEST(PublishTest, ACommandWhileTheLineIsDownIsAnsweredWithWhyItWasNotSent)
{
    Broker broker;
    REQUIRE_BROKER(broker);
    // The device would return only after 60, far beyond the waits of this test, so the line stays
    // down until the end. With --reconnect the publisher keeps running and can still answer.
    Simulator sim({"--hangup-after", "1", "--return-after", "60"});
    ASSERT_TRUE(sim.Listening());
    MqttClient client(broker.Port(), "velmora/rig/#");
    ASSERT_TRUE(client.WaitReady());
    Process publisher(PublishArgs(broker, {"--allow-commands", "--reconnect"}), sim.PortsEnvironment());
    ASSERT_TRUE(WaitFor([&] { return Last(client, kStatus) == "online"; }, 5s)) << ErrSoFar(publisher);
    ASSERT_TRUE(WaitFor([&] { return Last(client, kStatus) == "offline"; }, 5s)) << "the line was lost";
    ASSERT_TRUE(WaitFor(
        [&] {
            client.Publish(kCommand, "{\"command\": \"H\"}");
            std::this_thread::sleep_for(300ms);
            return client.Count(kResponses) > 0;
        },
        5s));
    // The loop may have sent several commands, each with its own answer, so only the first is
    // compared. COM9 comes from the --port 9 of PublishArgs.
    EXPECT_EQ(client.Payloads(kResponses).front(), "Command not sent: COM9 is not open (waiting for it to return)");
    publisher.Signal(SIGTERM);
    EXPECT_EQ(publisher.Wait(10s), 0) << publisher.Err();
}

// The two publishers are told apart by what their instruments do: the first is silent and the
// second streams, so any value under the shared name must come from the second. The first has to
// be online before the second starts, as that settles which one holds the name.
TEST(PublishTest, TwoPublishersUnderOneNameNeitherEvictsTheOtherAndTheLaterOneHolds)
{
    Broker broker;
    REQUIRE_BROKER(broker);
    Simulator quiet({}, 9);  // the first instrument sends no values
    Simulator streaming({"--stream-at-start", "--rate", "20"}, 10);
    ASSERT_TRUE(quiet.Listening());
    ASSERT_TRUE(streaming.Listening());
    MqttClient watcher(broker.Port(), "velmora/rig/#");
    ASSERT_TRUE(watcher.WaitReady());

    Process first(PublishArgs(broker), quiet.PortsEnvironment());
    ASSERT_TRUE(WaitFor([&] { return Last(watcher, kStatus) == "online"; }, 5s)) << ErrSoFar(first);
    Process second({kCli, "publish", "--port", "10", "--broker", broker.Url(), "--instrument", "rig"},
                   streaming.PortsEnvironment());
    ASSERT_TRUE(WaitFor(
        [&] {
            // Each side must name the other's process id, so the two have really found each other
            // and not just a trace of themselves. The stderr of both is read while they run.
            return Contains(ErrSoFar(second), "another publisher uses the name rig (pid " + std::to_string(first.Pid())) &&
                   Contains(ErrSoFar(first), "a second publisher uses the name rig (pid " + std::to_string(second.Pid()));
        },
        8s))
        << first.Err() << second.Err();

    // Both stay connected; the status stands; the later one publishes nothing
    // under the name, and says on the publisher topic that it is held.
    const std::size_t statuses = watcher.Count(kStatus);
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(watcher.Count(kStatus), statuses);
    EXPECT_EQ(Last(watcher, kStatus), "online");
    EXPECT_EQ(watcher.Count(kValues), 0u) << "the held one's values are withheld";
    EXPECT_GE(CountContaining(watcher.Payloads("velmora/rig/publisher"), "\"state\":\"held\""), 1u);
    // An MQTT broker disconnects the older of two clients that use the same client id. Two
    // publishers that shared one would keep throwing each other out, and this text would appear.
    for (Process* process : {&first, &second})
        EXPECT_FALSE(Contains(ErrSoFar(*process), "connection lost")) << process->Err();

    // The first ends: the second takes the name over and its values flow.
    // The status goes offline with the first and online with the second,
    // once each: no last will of either comes after.
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(10s), 0) << first.Err();
    ASSERT_TRUE(WaitFor([&] { return Contains(ErrSoFar(second), "publishes under velmora/rig/"); }, 5s)) << second.Err();
    EXPECT_TRUE(WaitFor([&] { return watcher.Count(kValues) >= 5; }, 5s));
    // Time for a last will that comes late. One from either publisher would add another "offline"
    // to the two statuses expected below.
    std::this_thread::sleep_for(500ms);
    const std::vector<std::string> allStatuses = watcher.Payloads(kStatus);
    EXPECT_EQ(std::vector<std::string>(allStatuses.begin() + static_cast<std::ptrdiff_t>(statuses), allStatuses.end()),
              (std::vector<std::string>{"offline", "online"}));
    second.Signal(SIGTERM);
    EXPECT_EQ(second.Wait(10s), 0);
    EXPECT_TRUE(Contains(second.Err(), "withheld while another publisher had the name")) << second.Err();
}

// Needs no broker: the refusals must come from looking at the arguments, the environment and the
// file, before a connection is tried. The port is a free one where nothing is expected to listen,
// and mosquitto need not be installed.
TEST(PublishTest, CredentialsThatCannotBeSentAndSecretsInTheUrlAreRefusedUpFront)
{
    TempDir dir;
    const std::string secret = "pw-Q7-secret";
    // The byte 0xFF does not occur in valid UTF-8. It is kept apart from "bob" because b is a
    // hexadecimal digit and would be read as part of the escape. The stream is a temporary, so the
    // file is written and closed at the end of this statement.
    std::ofstream(dir.Entry("latin1"), std::ios::binary) << "user=\xff" << "bob\npassword=" << secret << "\n";
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here. A program that opened it without looking first would hang until the time limit of
    // the run below.
    ASSERT_EQ(mkfifo(dir.Entry("fifo").c_str(), 0600), 0);
    const std::string broker = "mqtt://127.0.0.1:" + std::to_string(velmoratest::FreeLoopbackPort());
    struct Case {
        const char* name;
        std::vector<std::string> args;
        Environment env;
        const char* reason;
    };
    const Case cases[] = {
        {"a user name that is not UTF-8, from a file",
         {kCli, "publish", "--port", "9", "--broker", broker, "--credentials", dir.Entry("latin1")}, {}, "not UTF-8"},
        {"a user name that is not UTF-8, from the environment",
         {kCli, "publish", "--port", "9", "--broker", broker},
         {{"VELMORA_MQTT_USER", "\xff" "bob"}, {"VELMORA_MQTT_PASSWORD", secret}},
         "VELMORA_MQTT_USER"},
        {"a FIFO as the credentials file", {kCli, "fleet", "--broker", broker, "--credentials", dir.Entry("fifo")},
         {}, "is a FIFO"},
        {"a directory as the credentials file",
         {kCli, "publish", "--port", "9", "--broker", broker, "--credentials", dir.Path()}, {}, "is a directory"},
        {"a password in the URL", {kCli, "publish", "--port", "9", "--broker", "mqtt://lab:" + secret + "@127.0.0.1"},
         {}, "credentials file"},
        {"a password in the fleet's URL", {kCli, "fleet", "--broker", "lab:" + secret + "@127.0.0.1", "--once"}, {},
         "credentials file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = RunProgram(c.args, c.env, "", 10s);
        // 2 is the exit code for a request that is refused as it stands; the fleet command ends
        // with 1 when it merely finds no broker.
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_TRUE(Contains(run.err, c.reason)) << run.err;
        // Both streams are searched, since a message that quotes the URL or a line of the file
        // back to the user would reveal the password.
        EXPECT_FALSE(Contains(run.err + run.out, secret)) << run.err;
    }
}

// The password is looked for in three places: the arguments the system shows for the running
// process, its stdout and its stderr. The case with a wrong password matters as much as the
// others, because an error message is a likely place to quote it. The watching client has to log
// in too, as this broker asks for a user.
TEST(PublishTest, ThePasswordShowsNeitherInTheProcessListNorInAnyOutput)
{
    const std::string password = "pw-7Hq2-not-for-logs";
    Broker broker(Broker::Options{true, "lab", password});
    REQUIRE_BROKER(broker);
    Simulator sim;
    ASSERT_TRUE(sim.Listening());
    TempDir dir;
    const std::string good = dir.Entry("good");
    std::ofstream(good) << "user=lab\npassword=" << password << "\n";
    MqttClient client(broker.Port(), kStatus, "", false, "lab", password);
    ASSERT_TRUE(client.WaitReady());

    struct Case {
        const char* name;
        std::vector<std::string> args;
        Environment env;
        bool accepted;
    };
    const Case cases[] = {
        {"credentials file", {"--credentials", good}, {}, true},
        {"environment", {}, {{"VELMORA_MQTT_USER", "lab"}, {"VELMORA_MQTT_PASSWORD", password}}, true},
        {"wrong password", {}, {{"VELMORA_MQTT_USER", "lab"}, {"VELMORA_MQTT_PASSWORD", password + "x"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client.Clear();
        Environment env = sim.PortsEnvironment();
        env.insert(env.end(), c.env.begin(), c.env.end());
        Process publisher(PublishArgs(broker, c.args), env);
        if (c.accepted) {
            EXPECT_TRUE(WaitFor([&] { return Last(client, kStatus) == "online"; }, 5s)) << publisher.Err();
            std::this_thread::sleep_for(200ms);
        } else {
            // No status is expected, so there is no event to wait for; the publisher gets a fixed
            // time to try and be turned away.
            std::this_thread::sleep_for(1500ms);
            EXPECT_EQ(client.Count(kStatus), 0u);
        }
        // Read while the process still runs, as the entry under /proc goes with it. The arguments
        // are separated by zero bytes, which does not hinder the search: one argument stays in one
        // piece.
        std::string cmdline = ReadWhole("/proc/" + std::to_string(publisher.Pid()) + "/cmdline");
        // An entry that could not be read would come back empty and pass the search for the
        // password without having shown anything.
        EXPECT_FALSE(cmdline.empty());
        EXPECT_EQ(cmdline.find(password), std::string::npos) << "the process list";
        publisher.Signal(SIGTERM);
        // Also 0 with the wrong password: being refused by the broker does not end the publisher,
        // which runs on until it is told to stop.
        EXPECT_EQ(publisher.Wait(10s), 0);
        EXPECT_EQ(publisher.Out().find(password), std::string::npos);
        EXPECT_EQ(publisher.Err().find(password), std::string::npos) << publisher.Err();
        if (!c.accepted) {
            EXPECT_TRUE(Contains(publisher.Err(), "refused")) << publisher.Err();
        }
    }
    // A password on the command line is no option at all.
    const RunResult refused = RunProgram(PublishArgs(broker, {"--password", password}), sim.PortsEnvironment());
    // Exit code 2 shows that the option itself is refused, so there is no way to pass the password
    // where the process list would show it.
    EXPECT_EQ(refused.exitCode, 2);
}

// Two publishers with their own simulators report under different names, and the fleet command is
// run as a separate program that learns of them through the broker alone. The table is then read
// again after one of them was killed.
TEST(PublishTest, FleetShowsEveryInstrumentWithItsStatusHealthAndReadings)
{
    Broker broker;
    REQUIRE_BROKER(broker);
    Simulator simA({"--stream-at-start"}, 9);
    Simulator simB({"--stream-at-start"}, 10);
    ASSERT_TRUE(simA.Listening());
    ASSERT_TRUE(simB.Listening());
    Process a({kCli, "publish", "--port", "9", "--broker", broker.Url(), "--instrument", "rig-a"}, simA.PortsEnvironment());
    Process b({kCli, "publish", "--port", "10", "--broker", broker.Url(), "--instrument", "rig-b"}, simB.PortsEnvironment());
    MqttClient client(broker.Port(), "velmora/+/readings");
    ASSERT_TRUE(client.WaitReady());
    // Readings after the first reports (the console's start texts come first).
    ASSERT_TRUE(WaitFor([&] { return client.Count("velmora/rig-a/readings") >= 2 && client.Count("velmora/rig-b/readings") >= 2; }, 8s));

    const RunResult once = RunProgram({kCli, "fleet", "--broker", broker.Url(), "--once", "--wait", "1"});
    ASSERT_EQ(once.exitCode, 0) << once.err;
    const std::vector<std::string> lines = Lines(once.out);
    // One heading and one row for each instrument. The test stops here if the number differs,
    // because the rows are read by index below.
    ASSERT_EQ(lines.size(), 3u) << once.out;
    EXPECT_EQ(lines[0].rfind("INSTRUMENT", 0), 0u);
    for (const std::size_t i : {1u, 2u}) {
        SCOPED_TRACE(lines[i]);
        EXPECT_EQ(lines[i].rfind(i == 1 ? "rig-a " : "rig-b ", 0), 0u);
        EXPECT_TRUE(Contains(lines[i], " online "));
        EXPECT_TRUE(Contains(lines[i], " clean "));
        EXPECT_TRUE(Contains(lines[i], "s ")) << "the age of the last report";
        EXPECT_FALSE(Contains(lines[i], "32768")) << "readings of reports, not the start texts";
    }

    b.Signal(SIGKILL);
    b.Wait(5s);
    const RunResult after = RunProgram({kCli, "fleet", "--broker", broker.Url(), "--once", "--wait", "0.5"});
    // The name and the spaces are part of the text searched for, so that "offline" is tied to the
    // row of rig-b; the other publisher is still running.
    EXPECT_TRUE(Contains(after.out, "rig-b                    offline")) << after.out;

    const RunResult nobody = RunProgram({kCli, "fleet", "--broker", "mqtt://127.0.0.1:" + std::to_string(velmoratest::FreeLoopbackPort()), "--once"});
    EXPECT_EQ(nobody.exitCode, 1) << nobody.out;
}

// The names are chosen so that sorting by name alone would put the real instrument last and beyond
// the end of the table. It must come first because it is online and reports values.
TEST(PublishTest, FleetShowsTheLiveInstrumentFirstAmongThousandsOfRetainedNamesAndCountsTheRest)
{
    Broker broker;
    REQUIRE_BROKER(broker);
    // 1100 names that sort before the real one, each with a retained
    // "online" and never a report, and a values payload that does not parse.
    MqttClient junk(broker.Port(), "velmora/+/status");
    ASSERT_TRUE(junk.WaitReady());
    char topic[64];
    for (int i = 0; i < 1100; ++i) {
        // Four digits with leading zeros keep the order of the names equal to the order of the
        // numbers, a0000 to a1099, and all of them sort before zz-rig.
        std::snprintf(topic, sizeof topic, "velmora/a%04d/status", i);
        ASSERT_TRUE(junk.Publish(topic, "online", true));
    }
    junk.Publish("velmora/a0000/values", "{\"seq\": \"not a report\"}");
    // The client watches the status topics it publishes to, so having all 1100 back shows that the
    // broker has taken them before the fleet is asked.
    ASSERT_TRUE(WaitFor([&] { return junk.Messages().size() >= 1100; }, 10s));

    Simulator sim({"--stream-at-start"});
    ASSERT_TRUE(sim.Listening());
    MqttClient client(broker.Port(), "velmora/zz-rig/values");
    ASSERT_TRUE(client.WaitReady());
    Process publisher({kCli, "publish", "--port", "9", "--broker", broker.Url(), "--instrument", "zz-rig"},
                      sim.PortsEnvironment());
    ASSERT_TRUE(WaitFor([&] { return client.Count("velmora/zz-rig/values") >= 5; }, 8s)) << ErrSoFar(publisher);

    const RunResult once = RunProgram({kCli, "fleet", "--broker", broker.Url(), "--once", "--wait", "1.5"});
    ASSERT_EQ(once.exitCode, 0) << once.err;
    const std::vector<std::string> lines = Lines(once.out);
    // The heading, the 1000 rows the table holds and the line about the rest. On failure only the
    // first 400 characters are shown, as the whole table would bury the message.
    ASSERT_EQ(lines.size(), 1u + 1000u + 1u) << once.out.substr(0, 400);
    EXPECT_EQ(lines[1].rfind("zz-rig ", 0), 0u) << lines[1];
    EXPECT_TRUE(Contains(lines[1], " online ")) << lines[1];
    EXPECT_EQ(lines[2].rfind("a0000 ", 0), 0u) << lines[2];
    EXPECT_TRUE(Contains(lines[2], "online          - ")) << "a payload that does not parse is no report: " << lines[2];
    // There are 1100 + 1 = 1101 instruments and 1000 rows, which leaves 101. The real one takes
    // the first row, so 999 of the others are shown.
    EXPECT_EQ(lines.back(), "101 more instruments not shown (the table holds 1000: online and reporting first)");
    publisher.Signal(SIGTERM);
    EXPECT_EQ(publisher.Wait(10s), 0);
}


namespace {

// Channel 3 of the simulator wanders about 7000, so a high limit there is
// crossed again and again.
AlarmConfiguration PressureAtMidRange()
{
    AlarmConfiguration configuration;
    ChannelConfiguration& channel = configuration.channels[3];
    channel.present = true;
    channel.name = "Inlet pressure";
    channel.unit = "kPa";
    channel.scale.kind = ChannelScale::Kind::Linear;
    // With this scale a raw value of 7000 becomes 7000 * 0.01 - 5 = 65 kPa, exactly the high limit
    // set below. The limit therefore lies in the middle of the channel's range, and the alarm
    // comes and goes without any help from the test.
    channel.scale.gain = 0.01;
    channel.scale.offset = -5;
    channel.limits.limit[static_cast<std::size_t>(LimitKind::H)] = 65.0;
    return configuration;
}

// Like Payloads, but keeps the whole message in the order of arrival, because the caller also
// needs the retained flag.
std::vector<MqttMessage> MessagesOf(const MqttClient& client, const std::string& topic)
{
    std::vector<MqttMessage> found;
    for (const MqttMessage& message : client.Messages())
        if (message.topic == topic)
            found.push_back(message);
    return found;
}

}  // namespace

// Runs a Session inside the test, so that the alarm configuration can be changed while it
// publishes. It goes through four states in turn: alarms that come and go, a limit out of reach
// with a broker restart, no configuration, and the configuration back before a clean end. Later
// steps rely on what the earlier ones left on the broker and in the subscriber.
TEST(PublishTest, WithAConfigurationUnitsBesideTheValuesTheAlarmsListRetainedAndEachTransitionAnEvent)
{
    Broker::Options withoutPersistence;
    // Without persistence the restart below really loses the retained list, so finding it
    // afterwards proves that the publisher sent it again.
    withoutPersistence.persistence = false;  // a restart forgets what was retained
    Broker broker(withoutPersistence);
    REQUIRE_BROKER(broker);
    Simulator sim({"--seed", "5", "--rate", "40", "--stream-at-start"});
    ASSERT_TRUE(sim.Listening());
    // The session looks for its ports from within this process, so the simulator's directory has
    // to be in the test's own environment; elsewhere it is passed to a child process.
    velmoratest::ScopedEnv ports("VELMORA_PORTS", sim.PortDirectory());
    const std::string kAlarms = "velmora/rig/alarms", kEvents = "velmora/rig/alarms/events";
    MqttClient subscriber(broker.Port(), "velmora/rig/#");
    ASSERT_TRUE(subscriber.WaitReady());

    Session session("velmora-test");
    std::string error;
    ASSERT_TRUE(session.SetAlarmConfiguration(PressureAtMidRange(), error)) << error;
    session.Start();
    PublisherRequest request;
    request.broker.url = broker.Url();
    request.instrument = "rig";
    request.comNumber = 9;
    PublisherOptions options;
    ASSERT_TRUE(MakePublisherOptions(request, options, error)) << error;
    ASSERT_TRUE(session.StartPublishing(options, error)) << error;
    // The session does its work when Service is called, and nobody else calls it here. A wait that
    // depends on the session must go through this helper; with the plain WaitFor the session would
    // stand still and the condition would not come true.
    const auto serviced = [&](const std::function<bool()>& condition, std::chrono::milliseconds patience) {
        return WaitFor([&] {
            session.Service();
            return condition();
        }, patience);
    };
    ASSERT_TRUE(serviced([&] { return session.Publishing().connected; }, 5s));
    ASSERT_TRUE(session.ConnectTo(9));
    ASSERT_TRUE(serviced([&] { return subscriber.Count(kEvents) >= 6; }, 10s)) << "events";

    // Every event is the transition of a report published on values: the
    // same seq, time and value in units; channel 3's groups carry eng and unit.
    std::map<int, nlohmann::json> reports;
    for (const std::string& payload : subscriber.Payloads(kValues)) {
        const nlohmann::json values = nlohmann::json::parse(payload);
        reports[values["seq"].get<int>()] = values;
        for (const nlohmann::json& group : values["groups"])
            EXPECT_EQ(group.contains("eng"), group["channel"] == 3) << payload;
    }
    // Starting from "normal", the first event has to be another state, and each later one has to
    // differ from the one before. Two equal states in a row would mean a transition was lost or
    // reported twice.
    std::string previous = "normal";
    for (const MqttMessage& message : MessagesOf(subscriber, kEvents)) {
        EXPECT_FALSE(message.retained);
        const nlohmann::json event = nlohmann::json::parse(message.payload);
        // Parsed a second time because nlohmann::json sorts its keys by name, whereas ordered_json
        // keeps them as they stand in the text. Only the latter can show the order in which they
        // were written.
        const nlohmann::ordered_json inOrder = nlohmann::ordered_json::parse(message.payload);
        std::string keys;
        for (const auto& item : inOrder.items())
            keys += item.key() + " ";
        EXPECT_EQ(keys, "channel name unit kind state seq value time ");
        EXPECT_EQ(event["channel"], 3);
        EXPECT_EQ(event["name"], "Inlet pressure");
        EXPECT_EQ(event["kind"], "H");
        EXPECT_NE(event["state"], previous) << "active and normal take turns";
        previous = event["state"];
        // Stops the test before the lookup that follows: operator[] on a map would quietly add an
        // empty report for an unknown sequence number.
        ASSERT_TRUE(reports.count(event["seq"].get<int>())) << message.payload;
        const nlohmann::json& report = reports[event["seq"].get<int>()];
        EXPECT_EQ(event["time"], report["t"]);
        // The index is a position in the array, not a channel number. It fits because the group of
        // channel 3 is the fourth one in a report.
        EXPECT_EQ(event["value"], report["groups"][3]["eng"]);
        EXPECT_EQ(report["groups"][3]["unit"], "kPa");
    }
    // The list: retained, a JSON array, for whoever comes later.
    {
        MqttClient late(broker.Port(), kAlarms);
        ASSERT_TRUE(late.WaitReady());
        // The plain wait is enough here: the broker hands out the retained list by itself, without
        // the session doing anything.
        ASSERT_TRUE(WaitFor([&] { return late.Count(kAlarms) > 0; }, 10s));
        const MqttMessage first = late.Messages().front();
        EXPECT_TRUE(first.retained);
        EXPECT_TRUE(nlohmann::json::parse(first.payload).is_array()) << first.payload;
    }

    // A broker that restarts without persistence is given the list again,
    // also when no transition follows (a limit the channel never reaches).
    AlarmConfiguration quiet = PressureAtMidRange();
    // A raw value has two bytes, so the most it can be is 65535, which gives 65535 * 0.01 - 5 =
    // 650.35 kPa. A limit of 1000 is thus out of reach, and the list stays empty with no
    // transition that could cause it to be sent.
    quiet.channels[3].limits.limit[static_cast<std::size_t>(LimitKind::H)] = 1000.0;
    ASSERT_TRUE(session.SetAlarmConfiguration(quiet, error));
    ASSERT_TRUE(serviced([&] { return Last(subscriber, kAlarms) == "[]"; }, 10s));
    ASSERT_TRUE(broker.Restart());
    ASSERT_TRUE(serviced([&] { return session.Publishing().connected; }, 10s));
    {
        MqttClient late(broker.Port(), kAlarms);
        ASSERT_TRUE(late.WaitReady());
        // Here the session has to be serviced while waiting, because the list must come from the
        // publisher again: the restarted broker has nothing left to hand out.
        EXPECT_TRUE(serviced([&] { return late.Count(kAlarms) > 0 && late.Messages().front().retained; }, 10s))
            << "the list retained again";
        EXPECT_EQ(late.Payloads(kAlarms).front(), "[]");
    }
    subscriber.Clear();  // and back itself (it reconnects after a second)
    // A value after the clearing shows that the subscriber itself is connected again. Without this
    // wait it could miss what is published when the configuration is removed.
    ASSERT_TRUE(serviced([&] { return subscriber.Count(kValues) > 0; }, 10s));

    // The configuration goes: the retained list goes with it, and the values
    // are as they always were.
    ASSERT_TRUE(session.SetAlarmConfiguration(std::nullopt, error));
    ASSERT_TRUE(serviced([&] { return Last(subscriber, kAlarms).empty(); }, 10s));
    // Clears away payloads made while the configuration was in force; those rightly carry units
    // and would fail the check below.
    subscriber.Clear();
    ASSERT_TRUE(serviced([&] { return subscriber.Count(kValues) >= 3; }, 10s));
    for (const std::string& payload : subscriber.Payloads(kValues))
        EXPECT_FALSE(Contains(payload, "\"eng\"")) << payload;
    EXPECT_EQ(subscriber.Count(kEvents), 0u);
    {
        MqttClient late(broker.Port(), kAlarms);
        ASSERT_TRUE(late.WaitReady());
        // Again a fixed time, as a retained message would be handed over shortly after subscribing
        // and its absence gives no signal.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(late.Count(kAlarms), 0u) << "nothing retained";
    }

    // Back, and a clean end: the list is nobody's once the publisher stops.
    ASSERT_TRUE(session.SetAlarmConfiguration(PressureAtMidRange(), error));
    // The subscriber was cleared before, so this is the list published for the restored
    // configuration. It also makes sure that the empty payload found after closing is a real
    // message and not the answer Last gives when there is none.
    ASSERT_TRUE(serviced([&] { return subscriber.Count(kAlarms) > 0; }, 10s));
    session.Close();
    ASSERT_TRUE(WaitFor([&] { return Last(subscriber, kStatus) == "offline"; }, 5s));
    // Not waited for: by the time "offline" arrives, the list must already be gone, so the
    // publisher has to remove it before it reports its end. In MQTT a retained message is deleted
    // by publishing an empty payload to its topic with the retain flag, which is what the
    // subscriber sees here.
    EXPECT_EQ(Last(subscriber, kAlarms), "");
    MqttClient after(broker.Port(), kAlarms);
    ASSERT_TRUE(after.WaitReady());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(after.Count(kAlarms), 0u);
}

#else

// Stands in for all the tests above when publishing is not compiled in, so that the test report
// shows them as skipped with the reason instead of leaving them out silently.
TEST(PublishTest, NotBuilt)
{
    GTEST_SKIP() << "built without libmosquitto";
}

#endif
