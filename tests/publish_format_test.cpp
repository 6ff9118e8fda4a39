// What the publisher puts on the broker and takes from it, without a
// network: the broker address, the instrument name that becomes a topic
// level, the credentials, the payloads, and the strict reading of commands
// (untrusted input from anyone who may publish to the broker).
#include <gtest/gtest.h>

#ifdef VELMORA_HAVE_PUBLISH

#include <fstream>

#include "format/JsonText.h"
#include "publish/FleetTable.h"
#include "publish/PublishFormat.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using velmoratest::ScopedEnv;
using velmoratest::TempDir;

TEST(PublishFormatTest, BrokerAddresses)
{
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        int port;
        bool tls;
    };
    const Case cases[] = {
        {"mqtt://localhost", true, "localhost", 1883, false},
        {"mqtt://10.0.0.5:1884", true, "10.0.0.5", 1884, false},
        {"mqtt://broker.lab.example/", true, "broker.lab.example", 1883, false},
        {"mqtts://broker.lab.example", true, "broker.lab.example", 8883, true},
        {"mqtts://[::1]:9000", true, "::1", 9000, true},
        {"broker:1999", true, "broker", 1999, false},
        {"http://broker", false, "", 0, false},
        {"mqtt://", false, "", 0, false},
        {"mqtt://host:", false, "", 0, false},
        {"mqtt://host:0", false, "", 0, false},
        {"mqtt://host:65536", false, "", 0, false},
        {"mqtt://host:12x", false, "", 0, false},
        {"mqtt://user:pw@host", false, "", 0, false},
        {"mqtt://[::1", false, "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        BrokerAddress address;
        std::string error;
        ASSERT_EQ(ParseBrokerUrl(c.url, address, error), c.ok) << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(address.host, c.host);
        EXPECT_EQ(address.port, c.port);
        EXPECT_EQ(address.tls, c.tls);
    }
}

TEST(PublishFormatTest, InstrumentNamesThatCanBeATopicLevel)
{
    struct Case {
        std::string name;
        bool ok;
    };
    const Case cases[] = {
        {"labpc-COM9", true}, {"rig_3.north", true}, {std::string(64, 'a'), true},
        {"", false},          {"a/b", false},        {"a+", false},
        {"#", false},         {"two words", false},  {std::string(65, 'a'), false},
        {"tab\there", false}, {"caf\xc3\xa9", false},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(ValidInstrumentName(c.name, error), c.ok) << "'" << c.name << "' " << error;
    }
    std::string error;
    const std::string name = DefaultInstrumentName(12);
    EXPECT_TRUE(ValidInstrumentName(name, error)) << name << ": " << error;
    EXPECT_EQ(name.substr(name.size() - 6), "-COM12");
    EXPECT_EQ(InstrumentTopic("rig", "values"), "velmora/rig/values");
}

TEST(PublishFormatTest, CredentialsFromAFileOrTheEnvironmentAndErrorsThatNeverQuoteThePassword)
{
    TempDir dir;
    auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir.Entry(name)) << text;
        return dir.Entry(name);
    };
    std::optional<Credentials> credentials;
    std::string error;

    ASSERT_TRUE(LoadCredentials(write("ok", "# lab broker\nuser=lab\r\npassword=s3cr=t\n"), credentials, error)) << error;
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->user, "lab");
    EXPECT_EQ(credentials->password, "s3cr=t");

    EXPECT_FALSE(LoadCredentials(write("bare", "lab\nhunter2\n"), credentials, error));
    EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
    EXPECT_EQ(error.find("lab\n"), std::string::npos) << error;
    EXPECT_FALSE(LoadCredentials(write("nouser", "password=x\n"), credentials, error));
    EXPECT_FALSE(LoadCredentials(dir.Entry("missing"), credentials, error));

    {
        ScopedEnv user("VELMORA_MQTT_USER", std::nullopt);
        ScopedEnv password("VELMORA_MQTT_PASSWORD", std::nullopt);
        ASSERT_TRUE(LoadCredentials("", credentials, error));
        EXPECT_FALSE(credentials) << "nothing set: anonymous";
    }
    {
        ScopedEnv user("VELMORA_MQTT_USER", "env-user");
        ScopedEnv password("VELMORA_MQTT_PASSWORD", "env-pass");
        ASSERT_TRUE(LoadCredentials("", credentials, error));
        ASSERT_TRUE(credentials);
        EXPECT_EQ(credentials->user, "env-user");
        EXPECT_EQ(credentials->password, "env-pass");
    }
    {
        ScopedEnv user("VELMORA_MQTT_USER", std::nullopt);
        ScopedEnv password("VELMORA_MQTT_PASSWORD", "orphan");
        EXPECT_FALSE(LoadCredentials("", credentials, error));
        EXPECT_EQ(error.find("orphan"), std::string::npos);
    }
}

TEST(PublishFormatTest, Payloads)
{
    ValueReport report;
    report.seqNr = 255;
    report.groups = {{0, 1003, 1}, {15, 65535, 4}};
    const auto t = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797426855123LL));
    EXPECT_EQ(ValuesJson(report, t),
              "{\"t\": \"2026-12-16T13:14:15.123Z\", \"seq\": 255, \"groups\": [{\"channel\": 0, \"value\": 1003, "
              "\"aux\": 1}, {\"channel\": 15, \"value\": 65535, \"aux\": 4}]}");
    EXPECT_EQ(ValuesJson(ValueReport{}, t), "{\"t\": \"2026-12-16T13:14:15.123Z\", \"seq\": 0, \"groups\": []}");

    std::array<std::string, 16> read, stdev;
    read.fill("1000");
    stdev.fill("2.5");
    read[3] = "-";
    const std::string readings = ReadingsJson(read, stdev);
    EXPECT_EQ(readings.rfind("{\"read\": [\"1000\", \"1000\", \"1000\", \"-\", ", 0), 0u) << readings;
    EXPECT_NE(readings.find("], \"stdev\": [\"2.5\", "), std::string::npos) << readings;

    // Bytes of the line pass into texts as escapes: every payload is valid JSON and UTF-8.
    EXPECT_EQ(JsonString(std::string("a\"b\\c\r\n\x01\xe9", 9)), "\"a\\\"b\\\\c\\r\\n\\u0001\xc3\xa9\"");

    LineHealth::Snapshot snapshot;
    snapshot.verdict = HealthVerdict::Correcting;
    snapshot.reason = "3 codewords corrected";
    snapshot.connection.bytesRead = 42;
    const std::string health = HealthPayload(snapshot, t);
    EXPECT_EQ(health.rfind("{\"t\": \"2026-12-16T13:14:15.123Z\", \"verdict\": \"correcting\", \"reason\": \"3 "
                           "codewords corrected\", \"connection\": {\"bytes_read\": 42, ",
                           0),
              0u)
        << health;
    EXPECT_NE(health.find("\"total\": {"), std::string::npos);
    EXPECT_NE(health.find("\"last_minute\": {"), std::string::npos);
}

TEST(PublishFormatTest, CommandsAreReadStrictly)
{
    struct Accepted {
        std::string payload;
        char letter;
        int count;
        std::array<int, 3> params;
    };
    const Accepted accepted[] = {
        {"{\"command\": \"H\"}", 'H', 0, {0, 0, 0}},
        {" {\"params\": [], \"command\": \"T\"}\n", 'T', 0, {0, 0, 0}},
        {"{\"command\":\"S\",\"params\":[4]}", 'S', 1, {4, 0, 0}},
        {"{\"command\": \"R\", \"params\": [0, 255, 7]}", 'R', 3, {0, 255, 7}},
        {"{\"command\": \"9\", \"params\": [1]}", '9', 1, {1, 0, 0}},
    };
    for (const Accepted& a : accepted) {
        SCOPED_TRACE(a.payload);
        BrokerCommand command;
        std::string error;
        ASSERT_TRUE(ParseBrokerCommand(a.payload, command, error)) << error;
        EXPECT_EQ(command.letter, a.letter);
        EXPECT_EQ(command.count, a.count);
        EXPECT_EQ(command.params, a.params);
    }

    const std::string refused[] = {
        "",
        "H",
        "[\"H\"]",
        "{}",
        "{\"command\": \"\"}",
        "{\"command\": \"HH\"}",
        "{\"command\": \" \"}",
        "{\"command\": \"\\u0048\"}",
        "{\"command\": 72}",
        "{\"command\": \"H\", \"command\": \"T\"}",
        "{\"command\": \"H\", \"params\": [1, 2, 3, 4]}",
        "{\"command\": \"H\", \"params\": [256]}",
        "{\"command\": \"H\", \"params\": [-1]}",
        "{\"command\": \"H\", \"params\": [1.5]}",
        "{\"command\": \"H\", \"params\": [01]}",
        "{\"command\": \"H\", \"params\": [\"1\"]}",
        "{\"command\": \"H\", \"params\": 1}",
        "{\"command\": \"H\", \"params\": [1,]}",
        "{\"command\": \"H\", \"extra\": 1}",
        "{\"command\": \"H\"} {}",
        "{\"command\": \"H\"",
        "{\"command\": \"H\",}",
        std::string("{\"command\": \"H\"}\0", 17),
        "{\"command\": \"H\", \"params\": [" + std::string(300, '1') + "]}",
        "{\"command\": \"H\"" + std::string(300, ' ') + "}",
    };
    for (const std::string& payload : refused) {
        SCOPED_TRACE(payload);
        BrokerCommand command;
        command.letter = 'x';
        std::string error;
        EXPECT_FALSE(ParseBrokerCommand(payload, command, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(command.letter, 'x') << "a refused command leaves nothing behind";
    }
}

TEST(PublishFormatTest, FleetTableFollowsTheTopicsAndPassesOverWhatItCannotRead)
{
    using Clock = FleetTable::Clock;
    const Clock::time_point t0 = Clock::now();
    FleetTable table;
    std::string readings = "{\"read\": [";
    for (int i = 0; i < 16; ++i)
        readings += (i ? ", \"" : "\"") + std::to_string(1000 + i) + "\"";
    readings += "], \"stdev\": []}";

    table.Apply("velmora/rig-a/status", "online", t0);
    table.Apply("velmora/rig-a/readings", readings, t0);
    table.Apply("velmora/rig-a/health", "{\"t\": \"x\", \"verdict\": \"correcting\", \"reason\": \"\"}", t0);
    table.Apply("velmora/rig-a/values", "{}", t0 + std::chrono::seconds(1));
    table.Apply("velmora/rig-b/status", "offline", t0);
    // Hostile or foreign messages: no row, or no change to one.
    const std::pair<std::string, std::string> ignored[] = {
        {"other/rig-c/status", "online"},
        {"velmora/rig-c", "online"},
        {"velmora//status", "online"},
        {"velmora/rig-a/unknown", "x"},
        {"velmora/rig-a/readings", "{\"read\": [\"1\", \"2\""},
        {"velmora/rig-a/readings", "{\"read\": [\"\\u0041\"]}"},
        {"velmora/rig-a/readings", "{\"read\": [\"" + std::string(100, '9') + "\"]}"},
        {"velmora/rig-a/health", "{\"verdict\": 3}"},
        {"velmora/rig-a/status", std::string("on\x1b[2Jline")},
    };
    for (const auto& [topic, payload] : ignored)
        table.Apply(topic, payload, t0);

    ASSERT_EQ(table.Rows().size(), 2u);
    const FleetTable::Row& a = table.Rows().at("rig-a");
    EXPECT_EQ(a.status, "online");
    EXPECT_EQ(a.verdict, "correcting");
    EXPECT_EQ(a.read[0], "1000");
    EXPECT_EQ(a.read[15], "1015");
    const std::string text = table.Render(t0 + std::chrono::milliseconds(3500));
    EXPECT_NE(text.find("rig-a"), std::string::npos);
    EXPECT_NE(text.find("2.5s"), std::string::npos) << text;
    EXPECT_NE(text.find("  1015\n"), std::string::npos) << text;
    EXPECT_NE(text.find("offline"), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

#else

TEST(PublishFormatTest, NotBuilt)
{
    GTEST_SKIP() << "built without libmosquitto";
}

#endif
