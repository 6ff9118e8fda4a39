// What the publisher puts on the broker and reads from it, as plain
// functions: topic names, the JSON payloads, the broker address, the
// credentials, and the one message it takes from the broker (a command).
// No network here, so every rule can be checked on its own.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "alarms/AlarmConfiguration.h"
#include "health/LineHealth.h"
#include "protocol/ResponseReports.h"

inline constexpr const char* kTopicRoot = "velmora";
inline constexpr const char* kStatusOnline = "online";
inline constexpr const char* kStatusOffline = "offline";

// The line's full rate is about 43 value reports a second (16 channels at
// 57600 baud); the queue's default holds an hour of them.
inline constexpr std::size_t kDefaultQueueLimit = 43 * 3600;

// "velmora/<instrument>/<leaf>".
std::string InstrumentTopic(const std::string& instrument, const char* leaf);

// A name that can stand as one topic level: 1..64 bytes, printable ASCII, no
// '+', '#' or '/' (wildcards and level separators would let one instrument
// publish into another's topics). Empty error when it is fine.
bool ValidInstrumentName(const std::string& name, std::string& error);
// The default name: the host name and the COM number ("labpc-COM9"), with
// any byte a topic level may not hold replaced by '_'.
std::string DefaultInstrumentName(int comNumber);

struct BrokerAddress {
    std::string host;
    int port = 1883;
    bool tls = false;  // mqtts://
};
// mqtt://HOST[:PORT] (1883) or mqtts://HOST[:PORT] (8883); a bare HOST[:PORT]
// is read as mqtt://. IPv6 literals in brackets. False with a message. A
// user or password in the URL is refused with a message that does not
// repeat it (command lines are public: they belong in the credentials).
bool ParseBrokerUrl(const std::string& url, BrokerAddress& address, std::string& error);

struct Credentials {
    std::string user;
    std::string password;
};
// From FILE when path is not empty: lines "user=NAME" and "password=SECRET"
// ('#' starts a comment line); otherwise from VELMORA_MQTT_USER and
// VELMORA_MQTT_PASSWORD. Nothing set: no credentials. Credentials the
// broker could not be given as they are (a user name that is not UTF-8
// text, a NUL byte, more than 65535 bytes) are refused, never shortened or
// dropped. FILE must be a regular file of at most kCredentialsFileLimit
// bytes: a FIFO or a device is not waited on. Messages never quote the
// password, nor a line of the file.
inline constexpr std::size_t kCredentialsFileLimit = 64 * 1024;
bool LoadCredentials(const std::string& path, std::optional<Credentials>& credentials,
                     std::string& error);
// Whether text is UTF-8 that an MQTT string may hold: well formed, no
// surrogates, no control characters (NUL among them).
bool ValidMqttText(std::string_view text);

// The whole of a regular file of at most limit bytes; anything else (a
// directory, a FIFO, a device, a larger file) is refused with a message
// that names it, without waiting on it. what names the file in messages.
bool ReadSmallRegularFile(const std::string& path, std::size_t limit, const char* what, std::string& text,
                          std::string& error);
// That path names a regular file this process may read (the same refusals).
bool CheckReadableRegularFile(const std::string& path, const char* what, std::string& error);

// The engineering side of the payloads while a channel configuration is in
// force: each configured channel's scale and its unit as JSON text, made
// once, so the reader's payload only adds numbers.
struct PayloadUnits {
    AlarmConfiguration configuration;
    std::array<std::string, 16> unitJson;  // "\"kPa\"" of a configured channel, empty otherwise
};
PayloadUnits MakePayloadUnits(const AlarmConfiguration& configuration);

// {"t": "...", "seq": N, "groups": [{"channel": C, "value": V, "aux": A}, ...]}
// With units, a group of a configured channel goes on with its value in
// units and the unit: ..., "aux": A, "eng": 10.02, "unit": "kPa"}; without,
// the payload is as it always was.
std::string ValuesJson(const ValueReport& report, std::chrono::system_clock::time_point utc,
                       const PayloadUnits* units = nullptr);
// {"read": [16 texts], "stdev": [16 texts]}; with units, then
// "eng": [16], "eng_stdev": [16], "unit": [16]: a configured channel's
// reading and deviation in units and its unit, null for the others (and
// for a reading that is not a number).
std::string ReadingsJson(const std::array<std::string, 16>& read, const std::array<std::string, 16>& stdev,
                         const PayloadUnits* units = nullptr);
// {"t": "...", "verdict": "clean", "reason": "...", "connection": {counters},
//  "total": {counters}, "last_minute": {counters}}
std::string HealthPayload(const LineHealth::Snapshot& snapshot,
                          std::chrono::system_clock::time_point utc);

// A command from the broker: {"command": "H", "params": [1, 2], "id": "x"}.
// The command is one printable ASCII character; params (optional) up to
// three integers 0..255; id (optional) 1..64 printable ASCII characters
// naming this command, so that a sender that may send it again (QoS 1 is
// "at least once") has it run once. Nothing else is accepted: no other keys,
// no duplicates, no escapes, no trailing bytes, at most 256 bytes in all.
struct BrokerCommand {
    char letter = 0;
    int count = 0;
    std::array<int, 3> params{};
    std::string id;  // empty: none given
};
inline constexpr std::size_t kCommandPayloadLimit = 256;
bool ParseBrokerCommand(std::string_view payload, BrokerCommand& command, std::string& error);
// The texts of the general command's boxes (Cmd, #pr, pr-1..3) that send it.
struct GeneralCommandTexts {
    std::string cmd, numPr;
    std::array<std::string, 3> pr;
};
GeneralCommandTexts TextsOf(const BrokerCommand& command);
// Sends command as the general command button does, leaving the operator's
// boxes alone: console.SendGeneral(cmd, #pr, pr-1, pr-2, pr-3). The one
// place a command from the broker becomes the console's texts, for the
// window and the command line alike.
template <typename Console>
void SendAsGeneralCommand(Console& console, const BrokerCommand& command)
{
    const GeneralCommandTexts texts = TextsOf(command);
    console.SendGeneral(texts.cmd.c_str(), texts.numPr.c_str(), texts.pr[0].c_str(), texts.pr[1].c_str(),
                        texts.pr[2].c_str());
}
