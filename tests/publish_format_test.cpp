// What the publisher puts on the broker and takes from it, without a
// network: the broker address, the instrument name that becomes a topic
// level, the credentials, the payloads, and the strict reading of commands
// (untrusted input from anyone who may publish to the broker).
#include <gtest/gtest.h>

#ifdef VELMORA_HAVE_PUBLISH

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "format/JsonText.h"
#include "publish/CommandGate.h"
#include "publish/FleetTable.h"
#include "publish/NameClaim.h"
#include "publish/PublishFormat.h"
#include "publish/PublisherOptions.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using velmoratest::ScopedEnv;
using velmoratest::TempDir;
using namespace std::chrono_literals;

#ifdef _WIN32
// What the Windows programs, built without TLS, say to mqtts://.
constexpr const char* kNoTls = "mqtts:// is not available: TLS is not built into the Windows programs (use mqtt://)";
#endif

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

    // User information is refused without being repeated, whatever else is wrong with the URL.
    for (const char* url : {"mqtt://u:s3cret@host", "mqtts://s3cret@host:8883", "http://u:s3cret@host",
                            "u:s3cret@host:1883", "mqtt://host:s3cret@x", "mqtt://[::1]:s3cret@"}) {
        SCOPED_TRACE(url);
        BrokerAddress address;
        std::string error;
        ASSERT_FALSE(ParseBrokerUrl(url, address, error));
        EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
        EXPECT_NE(error.find("credentials file"), std::string::npos) << error;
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
        std::ofstream(dir.Entry(name), std::ios::binary) << text;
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

TEST(PublishFormatTest, CredentialsTheBrokerCouldNotBeGivenAsTheyAreAreRefusedNeverDropped)
{
    TempDir dir;
    auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir.Entry(name), std::ios::binary) << text;
        return dir.Entry(name);
    };
#ifndef _WIN32
    ASSERT_EQ(mkfifo(dir.Entry("fifo").c_str(), 0600), 0);
#endif
    ASSERT_TRUE(std::filesystem::create_directory(dir.Entry("dir")));
    const std::string secret = "pw-9Zk";
    struct Case {
        const char* name;
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {"user not UTF-8", write("latin1", "user=\xff" "bob\npassword=" + secret + "\n"), "not UTF-8"},
        {"user with an overlong encoding", write("overlong", "user=\xc0\xaf" "bob\npassword=" + secret + "\n"),
         "not UTF-8"},
        {"user with a NUL", write("user-nul", std::string("user=bob\0x\npassword=", 21) + secret + "\n"), "NUL"},
        {"user with a tab", write("tab", "user=bob\tx\npassword=" + secret + "\n"), "control character"},
        {"password with a NUL", write("pwnul", "user=bob\npassword=" + secret + std::string("\0x", 2) + "\n"),
         "NUL"},
        {"larger than 64 KiB", write("big", "user=bob\n#" + std::string(70000, 'x') + "\n"), "64 KiB"},
        {"a directory", dir.Entry("dir"), "is a directory"},
#ifndef _WIN32
        {"a FIFO (an open would wait for a writer)", dir.Entry("fifo"), "is a FIFO"},
        {"a device", "/dev/null", "is a device"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Credentials> credentials = Credentials{"left", "over"};
        std::string error;
        EXPECT_FALSE(LoadCredentials(c.path, credentials, error));
        EXPECT_FALSE(credentials) << "nothing to connect with: never anonymous by accident either";
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(error.find(secret), std::string::npos) << error;
    }

    {
        ScopedEnv user("VELMORA_MQTT_USER", "\xff" "bob");
        ScopedEnv password("VELMORA_MQTT_PASSWORD", secret);
        std::optional<Credentials> credentials;
        std::string error;
        EXPECT_FALSE(LoadCredentials("", credentials, error));
        EXPECT_NE(error.find("VELMORA_MQTT_USER"), std::string::npos) << error;
        EXPECT_EQ(error.find(secret), std::string::npos) << error;
    }
    // UTF-8 text is a user name like any other; a password is bytes.
    std::optional<Credentials> credentials;
    std::string error;
    ASSERT_TRUE(LoadCredentials(write("utf8", "user=j\xc3\xbcrgen\npassword=\xff\xfe\n"), credentials, error)) << error;
    EXPECT_EQ(credentials->user, "j\xc3\xbcrgen");
    EXPECT_EQ(credentials->password, "\xff\xfe");
}

TEST(PublishFormatTest, MqttTextIsWellFormedUtf8WithoutControlCharacters)
{
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"lab-7", true},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\xac", true},  // e acute, euro, a microscope
        {"\xff", false},
        {"\xc3", false},                  // cut short
        {"\x80", false},                  // a continuation first
        {"\xc1\xbf", false},              // overlong
        {"\xe0\x80\xaf", false},          // overlong
        {"\xed\xa0\x80", false},          // a surrogate
        {"\xf4\x90\x80\x80", false},      // beyond U+10FFFF
        {std::string("a\0b", 3), false},  // NUL
        {"a\x7f", false},                 // DEL
        {"\xc2\x85", false},              // a C1 control
    };
    for (const auto& [text, ok] : cases)
        EXPECT_EQ(ValidMqttText(text), ok) << testing::PrintToString(text);
}

TEST(PublishFormatTest, OptionsFromWhatTheUserGaveAreCheckedInOnePlace)
{
    TempDir dir;
    std::ofstream(dir.Entry("ca.pem")) << "-----BEGIN CERTIFICATE-----\n";
    std::ofstream(dir.Entry("creds")) << "user=lab\npassword=x\n";
    ScopedEnv user("VELMORA_MQTT_USER", std::nullopt);
    ScopedEnv password("VELMORA_MQTT_PASSWORD", std::nullopt);
    struct Case {
        const char* name;
        PublisherRequest request;
        const char* reason;  // nullptr: accepted
    };
    auto request = [](std::string url, std::optional<std::string> instrument, std::string ca = "",
                      std::string credentials = "", std::size_t queue = kDefaultQueueLimit) {
        PublisherRequest r;
        r.broker = {std::move(url), std::move(credentials), std::move(ca)};
        r.instrument = std::move(instrument);
        r.comNumber = 7;
        r.queueLimit = queue;
        return r;
    };
    const Case cases[] = {
        {"no broker", request("", "rig"), "which broker?"},
        {"another scheme", request("ftp://host", "rig"), "mqtt://"},
        {"a name with a slash", request("mqtt://host", "lab/one"), "'/'"},
        {"a name given empty", request("mqtt://host", ""), "empty"},
#ifdef _WIN32
        // No TLS in the Windows programs: asked for in any way, it is refused
        // before a CA file is looked at.
        {"mqtts without a CA file", request("mqtts://host", "rig"), kNoTls},
        {"mqtts with a CA file", request("mqtts://host", "rig", dir.Entry("ca.pem")), kNoTls},
        {"a CA file for plain MQTT", request("mqtt://host", "rig", dir.Entry("ca.pem")),
         "a CA file is not available: TLS is not built into the Windows programs"},
#else
        {"mqtts without a CA file", request("mqtts://host", "rig"), "CA file"},
        {"a CA file that is missing", request("mqtts://host", "rig", dir.Entry("none.pem")), "none.pem"},
        {"a CA file that is a directory", request("mqtts://host", "rig", dir.Path()), "is a directory"},
#endif
        {"a credentials file that is missing", request("mqtt://host", "rig", "", dir.Entry("nope")), "nope"},
        {"a queue of nothing", request("mqtt://host", "rig", "", "", 0), "at least one"},
        {"plain", request("mqtt://host:1999", "rig"), nullptr},
#ifndef _WIN32
        {"TLS and credentials", request("mqtts://host", "rig", dir.Entry("ca.pem"), dir.Entry("creds")), nullptr},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PublisherOptions options;
        std::string error;
        const bool made = MakePublisherOptions(c.request, options, error);
        ASSERT_EQ(made, c.reason == nullptr) << error;
        if (c.reason != nullptr) {
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(options.instrument, "rig");
        std::string again;
        EXPECT_TRUE(CheckPublisherOptions(options, again)) << again;
    }

    PublisherOptions options;
    std::string error;
#ifdef _WIN32
    ASSERT_TRUE(MakePublisherOptions(request("mqtt://host", std::nullopt, "", dir.Entry("creds")), options, error))
        << error;
    EXPECT_EQ(options.instrument, DefaultInstrumentName(7)) << "no name given: the host's and the COM number";
    EXPECT_FALSE(options.broker.tls);
    EXPECT_EQ(options.broker.port, 1883);
#else
    ASSERT_TRUE(MakePublisherOptions(request("mqtts://host", std::nullopt, dir.Entry("ca.pem"), dir.Entry("creds")),
                                     options, error))
        << error;
    EXPECT_EQ(options.instrument, DefaultInstrumentName(7)) << "no name given: the host's and the COM number";
    EXPECT_TRUE(options.broker.tls);
    EXPECT_EQ(options.broker.port, 8883);
    EXPECT_EQ(options.caFile, dir.Entry("ca.pem"));
#endif
    ASSERT_TRUE(options.credentials);
    EXPECT_EQ(options.credentials->user, "lab");

    BrokerEndpoint endpoint;
    EXPECT_FALSE(MakeBrokerEndpoint({"mqtts://host", "", ""}, endpoint, error)) << "the fleet's rule is the same";
#ifdef _WIN32
    EXPECT_NE(error.find(kNoTls), std::string::npos) << error;
    EXPECT_FALSE(MakeBrokerEndpoint({"mqtts://host", "", dir.Entry("ca.pem")}, endpoint, error));
    EXPECT_NE(error.find(kNoTls), std::string::npos) << error;
#else
    EXPECT_NE(error.find("CA file"), std::string::npos) << error;
#endif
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

TEST(PublishFormatTest, WithAConfigurationThePayloadsCarryUnitsBesideTheRawValuesAddingKeysOnly)
{
    AlarmConfiguration configuration;
    ChannelConfiguration& pressure = configuration.channels[3];
    pressure.present = true;
    pressure.unit = "kPa";
    pressure.scale.kind = ChannelScale::Kind::Linear;
    pressure.scale.gain = 0.01;
    pressure.scale.offset = -5;
    ChannelConfiguration& temperature = configuration.channels[4];
    temperature.present = true;
    temperature.unit = "\u00b0C \"inner\"";  // a UTF-8 unit with a quote, escaped once
    ChannelConfiguration& wild = configuration.channels[5];
    wild.present = true;
    wild.scale.kind = ChannelScale::Kind::Polynomial;
    wild.scale.coefficients = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1e300};
    const PayloadUnits units = MakePayloadUnits(configuration);

    ValueReport report;
    report.seqNr = 7;
    report.groups = {{0, 1003, 1}, {3, 7002, 4}, {4, 9000, 1}, {5, 60000, 2}, {20, 5, 0}};
    const auto t = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797426855123LL));
    const std::string plain = ValuesJson(report, t);
    EXPECT_EQ(ValuesJson(report, t, nullptr), plain) << "without a configuration as it always was";
    EXPECT_EQ(ValuesJson(report, t, &units),
              "{\"t\": \"2026-12-16T13:14:15.123Z\", \"seq\": 7, \"groups\": [{\"channel\": 0, \"value\": 1003, "
              "\"aux\": 1}, {\"channel\": 3, \"value\": 7002, \"aux\": 4, \"eng\": 65.02, \"unit\": \"kPa\"}, "
              "{\"channel\": 4, \"value\": 9000, \"aux\": 1, \"eng\": 9000, \"unit\": \"\u00b0C \\\"inner\\\"\"}, "
              "{\"channel\": 5, \"value\": 60000, \"aux\": 2, \"eng\": null, \"unit\": \"\"}, "
              "{\"channel\": 20, \"value\": 5, \"aux\": 0}]}")
        << "configured channels gain eng and unit after the keys they had; an overflow is null";
    const nlohmann::json parsed = nlohmann::json::parse(ValuesJson(report, t, &units));
    EXPECT_EQ(parsed["groups"][2]["unit"], "\u00b0C \"inner\"");

    std::array<std::string, 16> read, stdev;
    read.fill("1000");
    stdev.fill("2.5");
    read[4] = "-";
    const std::string readings = ReadingsJson(read, stdev, &units);
    const std::string plainReadings = ReadingsJson(read, stdev);
    ASSERT_EQ(readings.rfind(plainReadings.substr(0, plainReadings.size() - 1), 0), 0u)
        << "the texts first, exactly as without: " << readings;
    const nlohmann::json json = nlohmann::json::parse(readings);
    EXPECT_EQ(json["eng"][3], 5.0);
    EXPECT_DOUBLE_EQ(json["eng_stdev"][3].get<double>(), 0.025);
    EXPECT_EQ(json["unit"][3], "kPa");
    EXPECT_TRUE(json["eng"][4].is_null()) << "a box that holds no number";
    EXPECT_TRUE(json["eng"][0].is_null() && json["unit"][0].is_null()) << "a channel not configured";
    EXPECT_EQ(json["eng"].size(), 16u);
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

    // Each refusal says why.
    const std::pair<std::string, const char*> refused[] = {
        {"", "JSON object"},
        {"H", "JSON object"},
        {"[\"H\"]", "JSON object"},
        {"{}", "no \"command\""},
        {"{\"command\": \"\"}", "one printable character"},
        {"{\"command\": \"HH\"}", "one printable character"},
        {"{\"command\": \" \"}", "one printable character"},
        {"{\"command\": \"\\u0048\"}", "escapes"},
        {"{\"command\": 72}", "one printable character"},
        {"{\"command\": {\"letter\": \"H\"}}", "one printable character"},
        {"{\"command\": \"H\", \"command\": \"T\"}", "\"command\" given twice"},
        {"{\"command\": \"H\", \"params\": [1], \"params\": [2]}", "\"params\" given twice"},
        {"{\"command\": \"H\", \"params\": [1, 2, 3, 4]}", "more than 3 params"},
        {"{\"command\": \"H\", \"params\": [256]}", "0..255"},
        {"{\"command\": \"H\", \"params\": [-1]}", "0..255"},
        {"{\"command\": \"H\", \"params\": [1.5]}", "0..255"},
        {"{\"command\": \"H\", \"params\": [1e2]}", "0..255"},
        {"{\"command\": \"H\", \"params\": [01]}", "not valid JSON"},
        {"{\"command\": \"H\", \"params\": [\"1\"]}", "0..255"},
        {"{\"command\": \"H\", \"params\": [[1]]}", "0..255"},
        {"{\"command\": \"H\", \"params\": 1}", "must be an array"},
        {"{\"command\": \"H\", \"params\": [1,]}", "not valid JSON"},
        {"{\"command\": \"H\", \"extra\": 1}", "unknown key \"extra\""},
        {"{\"command\": \"H\", \"id\": \"a\", \"id\": \"b\"}", "\"id\" given twice"},
        {"{\"command\": \"H\", \"id\": \"\"}", "1..64 printable"},
        {"{\"command\": \"H\", \"id\": 7}", "1..64 printable"},
        {"{\"command\": \"H\", \"id\": \"" + std::string(65, 'i') + "\"}", "1..64 printable"},
        {"{\"command\": \"H\"} {}", "after the object"},
        {"{\"command\": \"H\"", "not valid JSON"},
        {"{\"command\": \"H\",}", "not valid JSON"},
        {std::string("{\"command\": \"H\"}\0", 17), "NUL"},
        {std::string("{\"command\": \"H\0\"}", 17), "NUL"},
        {"{\"command\": \"H\", \"params\": [" + std::string(300, '1') + "]}", "at most 256 bytes"},
        {"{\"command\": \"H\"" + std::string(300, ' ') + "}", "at most 256 bytes"},
        {std::string(200, '['), "JSON object"},
    };
    for (const auto& [payload, reason] : refused) {
        SCOPED_TRACE(payload);
        BrokerCommand command;
        command.letter = 'x';
        std::string error;
        EXPECT_FALSE(ParseBrokerCommand(payload, command, error));
        EXPECT_NE(error.find(reason), std::string::npos) << error;
        EXPECT_EQ(command.letter, 'x') << "a refused command leaves nothing behind";
    }

    BrokerCommand command;
    std::string error;
    ASSERT_TRUE(ParseBrokerCommand("{\"id\": \"job-17/a\", \"command\": \"S\", \"params\": [5]}", command, error))
        << error;
    EXPECT_EQ(command.id, "job-17/a");
    EXPECT_EQ(command.letter, 'S');
    const GeneralCommandTexts texts = TextsOf(command);
    EXPECT_EQ(texts.cmd, "S");
    EXPECT_EQ(texts.numPr, "1");
    EXPECT_EQ(texts.pr[0], "5");
    EXPECT_EQ(texts.pr[1], "");
}

TEST(PublishFormatTest, TheGateRunsACommandOnceNeverFromTheStoreAndSaysWhyNot)
{
    const LineState open{true, 9, false};
    const LineState waiting{false, 9, true};
    const LineState closed{false, 3, false};
    CommandGate gate;
    struct Step {
        const char* name;
        std::string payload;
        bool retained;
        LineState line;
        bool runs;
        const char* answer;  // a part of it; "" for none
    };
    const Step steps[] = {
        {"a retained command, at a start or a reconnect", "{\"command\": \"S\", \"params\": [5]}", true, open,
         false, "retained command is never run"},
        {"a live one", "{\"command\": \"S\", \"params\": [5]}", false, open, true, ""},
        {"the same again, without an id: a new command", "{\"command\": \"S\", \"params\": [5]}", false, open, true,
         ""},
        {"with an id", "{\"command\": \"H\", \"id\": \"a1\"}", false, open, true, ""},
        {"the same id again (a sender's repeat)", "{\"command\": \"H\", \"id\": \"a1\"}", false, open, false,
         "ran already"},
        {"a malformed one", "{\"command\": \"H\", \"shell\": 1}", false, open, false, "Command refused: unknown key"},
        {"while reconnect waits for the device", "{\"command\": \"H\", \"id\": \"b2\"}", false, waiting, false,
         "Command not sent: COM9 is not open (waiting for it to return)"},
        {"with the line closed by hand", "{\"command\": \"H\"}", false, closed, false,
         "Command not sent: COM3 is not open"},
        {"the id that was not sent, once the line is back", "{\"command\": \"H\", \"id\": \"b2\"}", false, open,
         true, ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const CommandGate::Verdict verdict = gate.Judge(step.payload, step.retained, step.line);
        EXPECT_EQ(verdict.run, step.runs);
        if (*step.answer == '\0')
            EXPECT_TRUE(verdict.answer.empty()) << verdict.answer;
        else
            EXPECT_NE(verdict.answer.find(step.answer), std::string::npos) << verdict.answer;
    }
    EXPECT_EQ(CommandNotSentText(closed), "Command not sent: COM3 is not open");

    // Ids are remembered up to a bound: the oldest is forgotten first.
    CommandGate bounded;
    for (std::size_t i = 0; i <= CommandGate::kRememberedIds; ++i)
        ASSERT_TRUE(bounded.Judge("{\"command\": \"H\", \"id\": \"" + std::to_string(i) + "\"}", false, open).run);
    EXPECT_TRUE(bounded.Judge("{\"command\": \"H\", \"id\": \"0\"}", false, open).run);
    EXPECT_FALSE(bounded.Judge("{\"command\": \"H\", \"id\": \"2\"}", false, open).run);
}

TEST(PublishFormatTest, TwoPublishersUnderOneNameAgreeWhichKeepsIt)
{
    using Clock = NameClaim::Clock;
    const Clock::time_point t0 = Clock::now();
    PublisherIdentity first = MakePublisherIdentity();
    PublisherIdentity second = MakePublisherIdentity();
    first.since = "2026-12-16T12:00:00.000Z";
    second.since = "2026-12-16T12:00:05.000Z";
    NameClaim a(first);
    NameClaim b(second);
    EXPECT_FALSE(a.Contested());
    EXPECT_NE(first.id, second.id) << "a random id a run";

    // b comes, says who it is; a hears it and answers; both agree.
    EXPECT_EQ(b.Hear(b.Announcement("publishing"), false, t0).news, NameClaim::News::Nothing) << "its own echo";
    EXPECT_EQ(a.Hear(b.Announcement("publishing"), false, t0).news, NameClaim::News::Arrived);
    EXPECT_EQ(b.Hear(a.Announcement("publishing"), false, t0).news, NameClaim::News::Arrived);
    EXPECT_FALSE(a.Held());
    EXPECT_TRUE(b.Held());
    EXPECT_EQ(b.Holder()->id, first.id);
    EXPECT_NE(b.DescribeOthers().find("since 2026-12-16T12:00:00.000Z"), std::string::npos) << b.DescribeOthers();
    EXPECT_EQ(a.Hear(b.Announcement("held"), false, t0 + 1s).news, NameClaim::News::Nothing) << "known";

    // Repeats while contested; gone when not heard for 15 s, or when it says it leaves.
    EXPECT_TRUE(a.RepeatDue(t0));
    a.Announced(t0);
    EXPECT_FALSE(a.RepeatDue(t0 + 4s));
    EXPECT_TRUE(a.RepeatDue(t0 + 5s));
    EXPECT_TRUE(b.Forget(t0 + 14s).empty());
    b.Rejoined(t0 + 14s);  // back from a broker restart: the other gets its time again
    EXPECT_TRUE(b.Forget(t0 + 20s).empty());
    ASSERT_EQ(b.Forget(t0 + 29s).size(), 1u);
    EXPECT_FALSE(b.Held());
    EXPECT_EQ(b.Hear(a.Announcement("publishing"), false, t0 + 30s).news, NameClaim::News::Arrived);
    EXPECT_EQ(b.Hear(a.Announcement("leaving"), false, t0 + 31s).news, NameClaim::News::Left);
    EXPECT_FALSE(b.Contested());

    // Not announcements: passed over.
    const std::pair<std::string, bool> ignored[] = {
        {a.Announcement("publishing"), true},  // retained: nobody's live word
        {"{}", false},
        {"not json", false},
        {"{\"id\": \"x\", \"host\": \"h\", \"pid\": \"1\", \"since\": \"s\", \"state\": \"held\"}", false},
        {"{\"id\": \"x\", \"host\": \"h\\u001b[2J\", \"pid\": 1, \"since\": \"s\", \"state\": \"held\"}", false},
        {std::string(2000, ' ') + "{}", false},
    };
    for (const auto& [payload, retained] : ignored)
        EXPECT_EQ(b.Hear(payload, retained, t0 + 32s).news, NameClaim::News::Nothing) << payload.substr(0, 80);
    EXPECT_FALSE(b.Contested());

    // A flood of made-up publishers is followed up to a bound.
    for (int i = 0; i < 100; ++i)
        b.Hear("{\"id\": \"f" + std::to_string(i) + "\", \"host\": \"h\", \"pid\": 1, \"since\": \"z\", \"state\": \"publishing\"}",
               false, t0 + 33s);
    EXPECT_FALSE(b.Held()) << "all started later (by their word)";
    EXPECT_EQ(b.Forget(t0 + 60s).size(), NameClaim::kMaxOthers);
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
    table.Apply("velmora/rig-a/values",
                "{\"t\": \"2026-12-16T12:18:19.116Z\", \"seq\": 17, \"groups\": [{\"channel\": 0, \"value\": 1002, "
                "\"aux\": 1}]}",
                t0 + std::chrono::seconds(1));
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
        // Values that do not parse are no report: the age stays that of the last real one.
        {"velmora/rig-a/values", "{}"},
        {"velmora/rig-a/values", "junk"},
        {"velmora/rig-a/values", "{\"t\": \"x\", \"seq\": 300, \"groups\": []}"},
        {"velmora/rig-a/values", "{\"t\": \"x\", \"seq\": 1, \"groups\": [{\"channel\": -1, \"value\": 1, \"aux\": 1}]}"},
        {"velmora/rig-a/readings", "{\"read\": [\"\\u001b[2J\", \"1\", \"1\", \"1\", \"1\", \"1\", \"1\", \"1\", \"1\", \"1\", \"1\", "
                                   "\"1\", \"1\", \"1\", \"1\", \"1\"]}"},
        // A new name with nothing readable makes no row.
        {"velmora/rig-z/values", "{}"},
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
    EXPECT_EQ(text.find("not shown"), std::string::npos) << "nothing left out: no line for it";
}

TEST(PublishFormatTest, FleetTableKeepsTheLiveInstrumentsAndCountsTheNamesItLeavesOut)
{
    using Clock = FleetTable::Clock;
    const Clock::time_point t0 = Clock::now();
    const std::string report =
        "{\"t\": \"2026-12-16T12:18:19.116Z\", \"seq\": 1, \"groups\": [{\"channel\": 0, \"value\": 1, \"aux\": 1}]}";
    char name[32];
    FleetTable table;
    // A broker full of retained statuses of names sorting before the real ones:
    // 600 online that never report, 900 offline.
    for (int i = 0; i < 1500; ++i) {
        std::snprintf(name, sizeof name, "velmora/a%04d/status", i);
        table.Apply(name, i < 600 ? "online" : "offline", t0);
    }
    // The real instruments come last, as the broker may hand them over.
    table.Apply("velmora/zz-real/status", "online", t0);
    table.Apply("velmora/zz-quiet/status", "offline", t0);
    table.Apply("velmora/zz-real/values", report, t0 + 1s);
    table.Apply("velmora/zz-quiet/values", report, t0 + 1s);

    EXPECT_EQ(table.Rows().size(), FleetTable::kMaxInstruments);
    EXPECT_EQ(table.LeftOut(), 1502u - FleetTable::kMaxInstruments);
    ASSERT_TRUE(table.Rows().count("zz-real"));
    EXPECT_EQ(table.Rows().at("zz-real").status, "online") << "its status was kept while it was left out";
    ASSERT_TRUE(table.Rows().count("zz-quiet"));
    EXPECT_EQ(table.Rows().at("a0000").status, "online") << "online ones go before offline ones";

    const std::vector<std::string> lines = [&] {
        std::vector<std::string> split;
        std::string text = table.Render(t0 + 2s);
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            split.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        return split;
    }();
    ASSERT_EQ(lines.size(), 1 + FleetTable::kMaxInstruments + 1);
    EXPECT_EQ(lines[1].rfind("zz-real ", 0), 0u) << "online and reporting first: " << lines[1];
    EXPECT_EQ(lines[2].rfind("zz-quiet ", 0), 0u) << "then reporting: " << lines[2];
    EXPECT_EQ(lines[3].rfind("a0000 ", 0), 0u) << "then online: " << lines[3];
    EXPECT_EQ(lines.back(), "502 more instruments not shown (the table holds 1000: online and reporting first)");

    // Once silent for a minute, a reporting instrument gives way to online ones arriving.
    EXPECT_EQ(FleetTable::Rank(table.Rows().at("zz-quiet"), t0 + 2s), 1);
    EXPECT_EQ(FleetTable::Rank(table.Rows().at("zz-quiet"), t0 + 62s), 3);
}

#else

TEST(PublishFormatTest, NotBuilt)
{
    GTEST_SKIP() << "built without libmosquitto";
}

#endif
