/*
 * Checks what comes in from users, files and the broker, and writes the JSON payloads that go out.
 * The parsing functions return false with a reason in error and fill their result only once
 * everything has passed; the reasons leave out whatever might be a password. Commands are read
 * event by event by CommandReader, which ParseBrokerCommand runs over a local copy. The payload
 * writers build their JSON by hand from numbers and already quoted texts, and take the engineering
 * units from a PayloadUnits prepared once by MakePayloadUnits.
 */
#include "publish/PublishFormat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "format/JsonText.h"
#include "format/ValueRows.h"
#include "publish/PublisherSystem.h"

// The name goes in unchanged, so it must have passed ValidInstrumentName first: a '/' in it would
// add a topic level.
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
        // In MQTT '/' separates topic levels, and '+' and '#' are wildcards that may not stand in
        // a topic published to.
        if (c == '+' || c == '#' || c == '/') {
            error = std::string("the instrument name may not hold '") + c + "'";
            return false;
        }
    }
    return true;
}

std::string DefaultInstrumentName(int comNumber)
{
    std::string name = HostName();
    if (name.empty())
        name = "localhost";
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7E || c == '+' || c == '#' || c == '/')
            c = '_';
    }
    // The cut keeps the whole within the 64 bytes ValidInstrumentName allows: 48, plus 4 for
    // "-COM", plus at most 11 for an int, make 63.
    name = name.substr(0, 48);
    return name + "-COM" + std::to_string(comNumber);
}

bool ParseBrokerUrl(const std::string& url, BrokerAddress& address, std::string& error)
{
    BrokerAddress parsed;
    if (url.find('@') != std::string::npos) {
        // Before anything that quotes the URL: what stands before '@' may be a password.
        error = "the broker URL may not hold a user or password (NAME@ or NAME:SECRET@): give them in the "
                "credentials file (or VELMORA_MQTT_USER and VELMORA_MQTT_PASSWORD)";
        return false;
    }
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
    // One slash at the end is forgiven. Any further path stays in the text and is refused by the
    // host or port check.
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    std::string portText;
    // An IPv6 address has colons of its own, so it needs brackets to set it apart from the port:
    // "[::1]:1884" gives host ::1 and port 1884.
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
        // Without brackets the first colon ends the host. A bare "fe80::1" therefore becomes host
        // fe80 with port text ":1", which the port check refuses.
        const std::size_t colon = rest.find(':');
        parsed.host = rest.substr(0, colon);
        if (colon != std::string::npos)
            portText = rest.substr(colon + 1);
    }
    if (parsed.host.empty()) {
        error = "which broker? (mqtt://HOST[:PORT])";
        return false;
    }
    // The colon is let through for bracketed addresses; a host from the other branch cannot
    // contain one.
    for (const char c : parsed.host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == ':')) {
            error = "the broker's host name may not hold '" + std::string(1, c) + "'";
            return false;
        }
    // The second half catches "lab:", a colon with no port after it, which would otherwise quietly
    // get the default port. Bracketed addresses are left out of it because they always contain
    // colons.
    if (!portText.empty() || (rest.find(':') != std::string::npos && rest.front() != '[')) {
        // Length and digits are tested before atoi sees the text, so it cannot overflow, and a
        // sign or a space never reaches it.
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

// A strict UTF-8 decoder: it works out each code point and refuses those that MQTT forbids in its
// strings or lets a broker close the connection for. Empty text passes.
bool ValidMqttText(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length;
        std::uint32_t code;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07u;
        } else {
            return false;  // a continuation byte first, an overlong lead, or beyond U+10FFFF
        }
        // A sequence cut off by the end of the text stops here; the loop below would otherwise
        // read past the view.
        if (at + length > text.size())
            return false;
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits. For C3 A9 the lead leaves 0x03, and 0x03
            // shifted by six with 0x29 put in gives 0xE9.
            code = (code << 6) | (next & 0x3Fu);
        }
        // E0 80 AF decodes to 0x2F, which fits in one byte, so it is refused as overlong. Two-byte
        // sequences need no such test, since the smallest lead let in, C2, starts at 0x80.
        const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
        // Both control ranges count, 0x00 to 0x1F and 0x7F to 0x9F, so a tab or a line feed makes
        // the text invalid too.
        const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
        if (overlong || surrogate || code > 0x10FFFF || control)
            return false;
        at += length;
    }
    return true;
}

namespace {

// Opens path without waiting on it (a FIFO with no writer would block an
// ordinary open) and refuses anything but a regular file.
int OpenRegularFile(const std::string& path, const char* what, struct stat& info, std::string& error)
{
    // O_CLOEXEC keeps the descriptor from programs started later, and O_NOCTTY keeps a terminal
    // named by mistake from becoming the controlling one.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Kept at once, because the stat call below may overwrite errno before the message is
        // made.
        const int openError = errno;
#ifdef _WIN32
        // Windows' C library opens no directory (EACCES): said as on Linux.
        if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            error = std::string("the ") + what + " " + path + " is a directory, not a file";
            return -1;
        }
#endif
        error = std::string("cannot read the ") + what + " " + path + ": " + std::strerror(openError);
        return -1;
    }
    // The open descriptor is asked, not the path, so the answer holds for the very file that will
    // be read even if the path is replaced meanwhile.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const char* kind = S_ISDIR(info.st_mode)    ? "a directory"
                           : S_ISFIFO(info.st_mode) ? "a FIFO"
                           : S_ISSOCK(info.st_mode) ? "a socket"
                           : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device"
                                                                            : "not a regular file";
        error = std::string("the ") + what + " " + path + " is " + kind + ", not a file";
        close(fd);
        return -1;
    }
    // The descriptor now belongs to the caller, who must close it.
    return fd;
}

// The limit of 65535 bytes is what the two-byte length in front of an MQTT field can say. The flag
// text is set for the user name, which MQTT defines as UTF-8, and not for the password, which may
// be any bytes; the NUL test covers both.
bool CheckCredential(std::string_view value, const std::string& where, const char* name, bool text,
                     std::string& error)
{
    // The value itself is never part of a message.
    if (value.size() > 65535) {
        error = where + ": the " + name + " is longer than 65535 bytes";
        return false;
    }
    if (value.find('\0') != std::string_view::npos) {
        error = where + ": the " + name + " holds a NUL byte";
        return false;
    }
    if (text && !ValidMqttText(value)) {
        error = where + ": the " + name + " is not UTF-8 text (or holds a control character)";
        return false;
    }
    return true;
}

}  // namespace

// Leaves text alone unless the whole file was read. A file of exactly limit bytes still passes.
bool ReadSmallRegularFile(const std::string& path, std::size_t limit, const char* what, std::string& text,
                          std::string& error)
{
    struct stat info {};
    const int fd = OpenRegularFile(path, what, info, error);
    if (fd < 0)
        return false;
    std::string read;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        // A signal interrupted the read before any data came, which is no error of the file.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = std::string("cannot read the ") + what + " " + path + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0)
            break;
        read.append(chunk, static_cast<std::size_t>(got));
        // Tested after each chunk and not from the size fstat gave, so a file that grows while it
        // is read is stopped as well. At most one chunk beyond the limit is ever held.
        if (read.size() > limit) {
            error = std::string("the ") + what + " " + path + " is larger than " + std::to_string(limit / 1024) +
                    " KiB";
            close(fd);
            return false;
        }
    }
    close(fd);
    text = std::move(read);
    return true;
}

// Opening the file is the test for permission as well as kind. The result holds for this moment
// only; a later open can still fail.
bool CheckReadableRegularFile(const std::string& path, const char* what, std::string& error)
{
    struct stat info {};
    const int fd = OpenRegularFile(path, what, info, error);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// An empty path means the environment variables. True with credentials left empty means that none
// were given, so callers must tell that apart from false, which means that some were given and are
// unusable.
bool LoadCredentials(const std::string& path, std::optional<Credentials>& credentials,
                     std::string& error)
{
    credentials.reset();
    if (path.empty()) {
        const char* user = std::getenv("VELMORA_MQTT_USER");
        const char* password = std::getenv("VELMORA_MQTT_PASSWORD");
        // A variable set to nothing counts as not set. A password alone is an error, since going
        // on would connect without the credentials the user meant to give, and MQTT 3.1.1 allows
        // no password without a user name.
        if (user == nullptr || *user == '\0') {
            if (password != nullptr && *password != '\0') {
                error = "VELMORA_MQTT_PASSWORD is set without VELMORA_MQTT_USER";
                return false;
            }
            return true;
        }
        Credentials read{user, password ? password : ""};
        if (!CheckCredential(read.user, "VELMORA_MQTT_USER", "user name", true, error) ||
            !CheckCredential(read.password, "VELMORA_MQTT_PASSWORD", "password", false, error))
            return false;
        credentials = std::move(read);
        return true;
    }
    std::string text;
    if (!ReadSmallRegularFile(path, kCredentialsFileLimit, "credentials file", text, error))
        return false;
    Credentials read;
    std::size_t at = 0;
    int number = 0;
    while (at < text.size()) {
        // The last line may lack its newline: find then gives npos, which min brings down to the
        // size, and at ends one past it, which ends the loop.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++number;
        // Files with CRLF line ends would otherwise carry the '\r' into the password.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Only a '#' in the first column makes a comment, so a password may contain one.
        if (line.empty() || line.front() == '#')
            continue;
        const std::string where = path + ":" + std::to_string(number);
        if (line.rfind("user=", 0) == 0) {
            // All that follows the '=' is taken as it stands, spaces included. When a key is given
            // twice the later line wins.
            read.user = line.substr(5);
            if (!CheckCredential(read.user, where, "user name", true, error))
                return false;
        } else if (line.rfind("password=", 0) == 0) {
            read.password = line.substr(9);
            if (!CheckCredential(read.password, where, "password", false, error))
                return false;
        } else {
            // The line itself is not quoted: it may be a password.
            error = where + ": expected user=NAME or password=SECRET";
            return false;
        }
    }
    // Also reached by an empty file and by one with comments only: a file that was named has to
    // give a user.
    if (read.user.empty()) {
        error = path + ": no user=NAME line";
        return false;
    }
    credentials = std::move(read);
    return true;
}

// Quotes and escapes each unit once here, so that the writers only paste it in. Even an empty unit
// becomes a pair of quotes, so an empty unitJson entry can only mean a channel that is not
// present; ValuesJson and ReadingsJson both rely on this.
PayloadUnits MakePayloadUnits(const AlarmConfiguration& configuration)
{
    PayloadUnits units;
    units.configuration = configuration;
    for (int channel = 0; channel < ALARM_CHANNELS; ++channel) {
        const ChannelConfiguration& entry = configuration.Channel(channel);
        if (entry.present)
            units.unitJson[static_cast<std::size_t>(channel)] =
                nlohmann::json(entry.unit).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    return units;
}

namespace {

// The shortest text that reads back to the same double; null where JSON
// has no number for it.
void AppendNumber(std::string& json, double value)
{
    if (!std::isfinite(value)) {
        json += "null";
        return;
    }
    // The shortest form of a double takes at most 24 characters, so to_chars cannot run out of
    // room and its error code needs no test. It also ignores the locale, so the decimal sign is
    // always a point, as JSON wants.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    json.append(text, result.ptr);
}

}  // namespace

// A group of channel 3, value 120 and aux 1 becomes {"channel": 3, "value": 120, "aux": 1}, with
// eng and unit added where the channel has a unit. A report without groups gives an empty array.
std::string ValuesJson(const ValueReport& report, std::chrono::system_clock::time_point utc, const PayloadUnits* units)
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
                ", \"aux\": " + std::to_string(group.aux);
        // The channel is compared with ALARM_CHANNELS before it is used as an index. Channels
        // without a unit leave both keys out; no null is needed, because each group names its
        // channel.
        if (units != nullptr && group.channel < ALARM_CHANNELS &&
            !units->unitJson[static_cast<std::size_t>(group.channel)].empty()) {
            json += ", \"eng\": ";
            AppendNumber(json, units->configuration.Channel(group.channel).scale.Apply(group.value));
            json += ", \"unit\": " + units->unitJson[static_cast<std::size_t>(group.channel)];
        }
        json += "}";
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

// The number a box shows; none for a text that is not one whole.
std::optional<double> NumberOf(const std::string& text)
{
    double value = 0;
    // from_chars takes no leading space or plus sign and ignores the locale. It stops at the first
    // character that does not fit, so "12.5 V" is found out by the end pointer.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

}  // namespace

// The place in each array is the channel, so all arrays keep 16 entries and gaps are filled with
// null. Without units only read and stdev are written, as the texts shown.
std::string ReadingsJson(const std::array<std::string, 16>& read, const std::array<std::string, 16>& stdev,
                         const PayloadUnits* units)
{
    std::string json = "{\"read\": " + TextArray(read) + ", \"stdev\": " + TextArray(stdev);
    if (units == nullptr)
        return json + "}";
    std::string eng = ", \"eng\": [", engStdev = ", \"eng_stdev\": [", unit = ", \"unit\": [";
    for (std::size_t i = 0; i < read.size(); ++i) {
        const char* comma = i > 0 ? ", " : "";
        eng += comma;
        engStdev += comma;
        unit += comma;
        const ChannelScale& scale = units->configuration.channels[i].scale;
        const std::optional<double> raw = NumberOf(read[i]);
        const std::optional<double> deviation = NumberOf(stdev[i]);
        // Without a reading there is no point at which to take the slope, so the deviation becomes
        // null along with it.
        if (units->unitJson[i].empty() || !raw) {
            eng += "null";
            engStdev += "null";
        } else {
            AppendNumber(eng, scale.Apply(*raw));
            // A deviation is a width, not a position: the scale's offset must not be added, only
            // its slope at this reading applied. With a slope of -0.5 a deviation of 4 becomes 2,
            // and fabs keeps it from turning negative.
            if (deviation)
                AppendNumber(engStdev, *deviation * std::fabs(scale.Slope(*raw)));
            else
                engStdev += "null";
        }
        unit += units->unitJson[i].empty() ? std::string("null") : units->unitJson[i];
    }
    return json + eng + "]" + engStdev + "]" + unit + "]}";
}

// The verdict is put between quotes without escaping, so VerdictWord has to give plain words; the
// reason is free text and goes through JsonString. The one bufferedBytes figure is passed to all
// three parts.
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

// Reads the command as nlohmann-json's parser meets it, one event at a
// time, and refuses at the first thing that is not the command's shape:
// one object of "command", "params" and "id", each once, with nothing
// nested but the params array. Refusing early keeps a hostile payload from
// being built into a document first.
class CommandReader {
public:
    using json = nlohmann::json;

    explicit CommandReader(BrokerCommand& command) : m_command(command) {}

    bool null() { return Refuse(Expected()); }
    bool boolean(bool) { return Refuse(Expected()); }
    bool number_integer(json::number_integer_t value)
    {
        // Only negative numbers come here; the others are unsigned.
        return m_key == Key::Params && m_depth == 2 && value >= 0 ? Param(static_cast<json::number_unsigned_t>(value))
                                                                 : Refuse(Expected());
    }
    bool number_unsigned(json::number_unsigned_t value)
    {
        return m_key == Key::Params && m_depth == 2 ? Param(value) : Refuse(Expected());
    }
    // A number written with a point or an exponent comes here, so 1.0 and 1e2 are refused even
    // though they are whole.
    bool number_float(json::number_float_t, const std::string&) { return Refuse(Expected()); }
    bool binary(json::binary_t&) { return Refuse(Expected()); }

    bool string(std::string& value)
    {
        // Depth 1 is a value directly in the object. A string inside params arrives at depth 2,
        // and a payload that is just a string at depth 0.
        if (m_depth != 1)
            return Refuse(Expected());
        if (m_key == Key::Command) {
            // The range starts at 0x21, so a space is no command, while the id below may contain
            // spaces.
            if (value.size() != 1 || static_cast<unsigned char>(value[0]) < 0x21 ||
                static_cast<unsigned char>(value[0]) > 0x7E)
                return Refuse(Expected());
            m_command.letter = value[0];
            return true;
        }
        if (m_key == Key::Id) {
            for (const char c : value)
                if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
                    return Refuse(Expected());
            if (value.empty() || value.size() > 64)
                return Refuse(Expected());
            m_command.id = value;
            return true;
        }
        return Refuse(Expected());
    }

    bool start_object(std::size_t)
    {
        // Only the outermost object is let in, which together with start_array keeps the nesting
        // at two levels at most.
        if (m_depth != 0)
            return Refuse(Expected());
        m_depth = 1;
        return true;
    }
    bool end_object()
    {
        m_depth = 0;
        // Lets parse_error tell text after the object from text that never was one, as the depth
        // is 0 in both cases.
        m_bClosed = true;
        return true;
    }
    bool key(std::string& name)
    {
        // The key is remembered until the next one, and the value events that follow look at it to
        // know what they are reading.
        if (name == "command")
            return Take(Key::Command, m_bHaveCommand, "\"command\" given twice");
        if (name == "params")
            return Take(Key::Params, m_bHaveParams, "\"params\" given twice");
        if (name == "id")
            return Take(Key::Id, m_bHaveId, "\"id\" given twice");
        return Refuse("unknown key \"" + Printable(name) + "\" (only command, params and id)");
    }
    bool start_array(std::size_t)
    {
        if (m_depth != 1 || m_key != Key::Params)
            return Refuse(Expected());
        m_depth = 2;
        return true;
    }
    bool end_array()
    {
        m_depth = 1;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& problem)
    {
        if (!m_error.empty())
            return false;  // a refusal of ours ended the parse
        // The order counts, since the depth is 0 again after the object. So {"command":"H"} x
        // reports text after the object, a bare word reports that an object is wanted, and an
        // object cut short gets the parser's own reason.
        if (m_bClosed)
            m_error = "unexpected text after the object";
        else if (m_depth == 0)
            m_error = "a command is a JSON object";
        else
            m_error = std::string("not valid JSON: ") + Reason(problem.what());
        return false;
    }

    // After the parse: the refusal, if any.
    bool Finish(bool parsed, std::string& error)
    {
        if (!parsed || !m_error.empty()) {
            error = m_error.empty() ? "a command is a JSON object" : m_error;
            return false;
        }
        // Only the command is required; params and id may be absent.
        if (!m_bHaveCommand) {
            error = "no \"command\"";
            return false;
        }
        return true;
    }

private:
    enum class Key { None, Command, Params, Id };

    bool Take(Key key, bool& seen, const char* twice)
    {
        // JSON parsers commonly let the last of two equal keys win. Here a second params would be
        // appended to the first, so a repeat is refused before its value is read.
        if (seen)
            return Refuse(twice);
        seen = true;
        m_key = key;
        return true;
    }

    bool Param(json::number_unsigned_t value)
    {
        // Tested before the store, so that a fourth number is refused and never written.
        if (m_command.count == 3)
            return Refuse("more than 3 params");
        if (value > 255)
            return Refuse(Expected());
        m_command.params[static_cast<std::size_t>(m_command.count++)] = static_cast<int>(value);
        return true;
    }

    // What the current place takes.
    std::string Expected() const
    {
        switch (m_depth == 0 ? Key::None : m_key) {
        case Key::Command:
            return "\"command\" must be one printable character, as \"H\"";
        case Key::Params:
            return m_depth == 2 ? "each param must be a whole number 0..255"
                                : "\"params\" must be an array of up to 3 numbers 0..255";
        case Key::Id:
            return "\"id\" must be 1..64 printable ASCII characters";
        case Key::None:
            break;
        }
        return "a command is a JSON object";
    }

    bool Refuse(const std::string& reason)
    {
        m_error = reason;
        return false;
    }

    // The parser's own words, without its "[json.exception...] " tag.
    static std::string Reason(const char* what)
    {
        const std::string text = what;
        const std::size_t tag = text.find("] ");
        return Printable(tag == std::string::npos ? text : text.substr(tag + 2));
    }

    static std::string Printable(const std::string& text)
    {
        // What is quoted comes from the sender, so it is cut to 64 bytes and each byte outside
        // printable ASCII becomes '?'; a two-byte character gives two of them.
        std::string out;
        for (const char c : text.substr(0, 64))
            out += (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) ? '?' : c;
        return out;
    }

    BrokerCommand& m_command;
    Key m_key = Key::None;
    int m_depth = 0;  // 1 inside the object, 2 inside params
    bool m_bHaveCommand = false;
    bool m_bHaveParams = false;
    bool m_bHaveId = false;
    bool m_bClosed = false;
    std::string m_error;
};

}  // namespace

bool ParseBrokerCommand(std::string_view payload, BrokerCommand& command, std::string& error)
{
    // The cheap tests on the raw bytes come first, so an oversized payload never reaches the
    // parser.
    if (payload.size() > kCommandPayloadLimit) {
        error = "a command is at most " + std::to_string(kCommandPayloadLimit) + " bytes";
        return false;
    }
    // A backslash can only stand in a string, as an escape: none of the
    // command's texts needs one, and refusing them keeps "\u0000" out.
    if (payload.find('\\') != std::string_view::npos) {
        error = "no escapes (\\) in a command";
        return false;
    }
    // The parser would take a NUL for the end of its input.
    if (payload.find('\0') != std::string_view::npos) {
        error = "a NUL byte in a command";
        return false;
    }
    // The reader stores values as it meets them, so a payload refused halfway leaves a half-filled
    // command. That stays in this local one, and the caller's is set only after Finish agrees.
    BrokerCommand parsed;
    CommandReader reader(parsed);
    // The parse ends as soon as one of the reader's events returns false, and the reason is then
    // already in the reader.
    const bool read = nlohmann::json::sax_parse(payload.begin(), payload.end(), &reader);
    if (!reader.Finish(read, error))
        return false;
    command = parsed;
    return true;
}

// Letter H with params 1 and 20 gives cmd "H", numPr "2" and pr "1" and "20", with the third text
// left as it was made. The bound of 3 keeps the index in range even for a command whose count did
// not come from the parser.
GeneralCommandTexts TextsOf(const BrokerCommand& command)
{
    GeneralCommandTexts texts;
    texts.cmd = std::string(1, command.letter);
    texts.numPr = std::to_string(command.count);
    for (int i = 0; i < command.count && i < 3; ++i)
        texts.pr[static_cast<std::size_t>(i)] = std::to_string(command.params[static_cast<std::size_t>(i)]);
    return texts;
}
