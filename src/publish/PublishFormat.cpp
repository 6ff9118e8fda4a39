#include "publish/PublishFormat.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "format/JsonText.h"
#include "format/ValueRows.h"

std::string InstrumentTopic(const std::string& instrument, const char* leaf)
{
    return std::string(kTopicRoot) + "/" + instrument + "/" + leaf;
}

bool ValidInstrumentName(const std::string& name, std::string& error)
{
    if (name.empty()) {
        error = "the instrument name is empty";
        return false;
    }
    if (name.size() > 64) {
        error = "the instrument name is longer than 64 bytes";
        return false;
    }
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7E) {
            error = "the instrument name may hold printable ASCII only, no spaces";
            return false;
        }
        if (c == '+' || c == '#' || c == '/') {
            error = std::string("the instrument name may not hold '") + c + "'";
            return false;
        }
    }
    return true;
}

std::string DefaultInstrumentName(int comNumber)
{
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0')
        std::snprintf(host, sizeof host, "localhost");
    std::string name = host;
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7E || c == '+' || c == '#' || c == '/')
            c = '_';
    }
    name = name.substr(0, 48);
    return name + "-COM" + std::to_string(comNumber);
}

bool ParseBrokerUrl(const std::string& url, BrokerAddress& address, std::string& error)
{
    BrokerAddress parsed;
    std::string rest = url;
    if (rest.rfind("mqtts://", 0) == 0) {
        parsed.tls = true;
        parsed.port = 8883;
        rest = rest.substr(8);
    } else if (rest.rfind("mqtt://", 0) == 0) {
        rest = rest.substr(7);
    } else if (rest.find("://") != std::string::npos) {
        error = "the broker must be mqtt://HOST[:PORT] or mqtts://HOST[:PORT], not '" + url + "'";
        return false;
    }
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    std::string portText;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos) {
            error = "the broker's address has '[' without ']'";
            return false;
        }
        parsed.host = rest.substr(1, close - 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                error = "unexpected text after the broker's address: '" + after + "'";
                return false;
            }
            portText = after.substr(1);
        }
    } else {
        const std::size_t colon = rest.find(':');
        parsed.host = rest.substr(0, colon);
        if (colon != std::string::npos)
            portText = rest.substr(colon + 1);
    }
    if (parsed.host.empty()) {
        error = "which broker? (mqtt://HOST[:PORT])";
        return false;
    }
    for (const char c : parsed.host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == ':')) {
            error = "the broker's host name may not hold '" + std::string(1, c) + "'";
            return false;
        }
    if (!portText.empty() || (rest.find(':') != std::string::npos && rest.front() != '[')) {
        if (portText.empty() || portText.size() > 5 ||
            portText.find_first_not_of("0123456789") != std::string::npos ||
            std::atoi(portText.c_str()) < 1 || std::atoi(portText.c_str()) > 65535) {
            error = "the broker's port must be 1..65535, not '" + portText + "'";
            return false;
        }
        parsed.port = std::atoi(portText.c_str());
    }
    address = parsed;
    return true;
}

bool LoadCredentials(const std::string& path, std::optional<Credentials>& credentials,
                     std::string& error)
{
    credentials.reset();
    if (path.empty()) {
        const char* user = std::getenv("VELMORA_MQTT_USER");
        const char* password = std::getenv("VELMORA_MQTT_PASSWORD");
        if (user == nullptr || *user == '\0') {
            if (password != nullptr && *password != '\0') {
                error = "VELMORA_MQTT_PASSWORD is set without VELMORA_MQTT_USER";
                return false;
            }
            return true;
        }
        credentials = Credentials{user, password ? password : ""};
        return true;
    }
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the credentials file " + path;
        return false;
    }
    Credentials read;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        if (line.rfind("user=", 0) == 0) {
            read.user = line.substr(5);
        } else if (line.rfind("password=", 0) == 0) {
            read.password = line.substr(9);
        } else {
            // The line itself is not quoted: it may be a password.
            error = path + ":" + std::to_string(number) + ": expected user=NAME or password=SECRET";
            return false;
        }
    }
    if (read.user.empty()) {
        error = path + ": no user=NAME line";
        return false;
    }
    credentials = read;
    return true;
}

std::string ValuesJson(const ValueReport& report, std::chrono::system_clock::time_point utc)
{
    std::string json = "{\"t\": \"" + IsoUtcMillis(utc) + "\", \"seq\": " +
                       std::to_string(report.seqNr) + ", \"groups\": [";
    bool first = true;
    for (const ValueGroup& group : report.groups) {
        if (!first)
            json += ", ";
        first = false;
        json += "{\"channel\": " + std::to_string(group.channel) +
                ", \"value\": " + std::to_string(group.value) +
                ", \"aux\": " + std::to_string(group.aux) + "}";
    }
    return json + "]}";
}

namespace {

std::string TextArray(const std::array<std::string, 16>& texts)
{
    std::string json = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            json += ", ";
        json += JsonString(texts[i]);
    }
    return json + "]";
}

}  // namespace

std::string ReadingsJson(const std::array<std::string, 16>& read,
                         const std::array<std::string, 16>& stdev)
{
    return "{\"read\": " + TextArray(read) + ", \"stdev\": " + TextArray(stdev) + "}";
}

std::string HealthPayload(const LineHealth::Snapshot& snapshot,
                          std::chrono::system_clock::time_point utc)
{
    return "{\"t\": \"" + IsoUtcMillis(utc) + "\", \"verdict\": \"" + VerdictWord(snapshot.verdict) +
           "\", \"reason\": " + JsonString(snapshot.reason) +
           ", \"connection\": " + HealthJson(snapshot.connection, snapshot.bufferedBytes) +
           ", \"total\": " + HealthJson(snapshot.total, snapshot.bufferedBytes) +
           ", \"last_minute\": " + HealthJson(snapshot.lastMinute, snapshot.bufferedBytes) + "}";
}

namespace {

// A reader of exactly the command's shape of JSON: whitespace, one object,
// string keys, a one-character string, an array of small integers.
class CommandReader {
public:
    explicit CommandReader(std::string_view text) : m_text(text) {}

    bool Read(BrokerCommand& command, std::string& error)
    {
        bool haveCommand = false;
        bool haveParams = false;
        Space();
        if (!Take('{'))
            return Fail(error, "a command is a JSON object");
        Space();
        if (!Take('}')) {
            for (;;) {
                std::string key;
                if (!String(key))
                    return Fail(error, "expected a quoted key");
                Space();
                if (!Take(':'))
                    return Fail(error, "expected ':' after \"" + Printable(key) + "\"");
                Space();
                if (key == "command") {
                    if (haveCommand)
                        return Fail(error, "\"command\" given twice");
                    haveCommand = true;
                    std::string letter;
                    if (!String(letter) || letter.size() != 1 ||
                        static_cast<unsigned char>(letter[0]) < 0x21 ||
                        static_cast<unsigned char>(letter[0]) > 0x7E)
                        return Fail(error, "\"command\" must be one printable character, as \"H\"");
                    command.letter = letter[0];
                } else if (key == "params") {
                    if (haveParams)
                        return Fail(error, "\"params\" given twice");
                    haveParams = true;
                    if (!Params(command, error))
                        return false;
                } else {
                    return Fail(error, "unknown key \"" + Printable(key) + "\" (only command and params)");
                }
                Space();
                if (Take('}'))
                    break;
                if (!Take(','))
                    return Fail(error, "expected ',' or '}'");
                Space();
            }
        }
        Space();
        if (m_at != m_text.size())
            return Fail(error, "unexpected text after the object");
        if (!haveCommand)
            return Fail(error, "no \"command\"");
        return true;
    }

private:
    bool Params(BrokerCommand& command, std::string& error)
    {
        if (!Take('['))
            return Fail(error, "\"params\" must be an array of up to 3 numbers 0..255");
        Space();
        command.count = 0;
        if (Take(']'))
            return true;
        for (;;) {
            if (command.count == 3)
                return Fail(error, "more than 3 params");
            int value = 0;
            if (!Integer(value))
                return Fail(error, "each param must be a whole number 0..255");
            command.params[static_cast<std::size_t>(command.count++)] = value;
            Space();
            if (Take(']'))
                return true;
            if (!Take(','))
                return Fail(error, "expected ',' or ']' in \"params\"");
            Space();
        }
    }

    bool Integer(int& value)
    {
        std::size_t digits = 0;
        value = 0;
        while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') {
            if (digits == 0 && m_text[m_at] == '0' && m_at + 1 < m_text.size() &&
                m_text[m_at + 1] >= '0' && m_text[m_at + 1] <= '9')
                return false;  // JSON has no leading zeros
            value = value * 10 + (m_text[m_at] - '0');
            ++m_at;
            if (++digits > 3 || value > 255)
                return false;
        }
        return digits > 0;
    }

    // A string without escapes: neither a key nor a letter needs one, and
    // refusing them keeps "\u0000" and friends out.
    bool String(std::string& out)
    {
        if (!Take('"'))
            return false;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '"')
                return true;
            if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || out.size() >= 16)
                return false;
            out += c;
        }
        return false;
    }

    static std::string Printable(const std::string& text)
    {
        std::string out;
        for (const char c : text)
            out += (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) ? '?' : c;
        return out;
    }

    void Space()
    {
        while (m_at < m_text.size() &&
               (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n' || m_text[m_at] == '\r'))
            ++m_at;
    }

    bool Take(char c)
    {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    static bool Fail(std::string& error, const std::string& message)
    {
        error = message;
        return false;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

}  // namespace

bool ParseBrokerCommand(std::string_view payload, BrokerCommand& command, std::string& error)
{
    if (payload.size() > kCommandPayloadLimit) {
        error = "a command is at most " + std::to_string(kCommandPayloadLimit) + " bytes";
        return false;
    }
    BrokerCommand parsed;
    if (!CommandReader(payload).Read(parsed, error))
        return false;
    command = parsed;
    return true;
}

GeneralCommandTexts TextsOf(const BrokerCommand& command)
{
    GeneralCommandTexts texts;
    texts.cmd = std::string(1, command.letter);
    texts.numPr = std::to_string(command.count);
    for (int i = 0; i < command.count && i < 3; ++i)
        texts.pr[static_cast<std::size_t>(i)] = std::to_string(command.params[static_cast<std::size_t>(i)]);
    return texts;
}
