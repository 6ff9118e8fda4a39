/*
 * Turns the channels' names, units, scales, limits and calibration dates from JSON into an
 * AlarmConfiguration and back. Loading reads a size-limited file and hands its text to the parser,
 * which refuses repeated keys, then walks the tree with a Place that carries the dotted path and
 * the caller's error string. Each reader returns false at the first fault, and the result reaches
 * the caller only when everything has passed. Saving writes the text to a temporary file and
 * renames it over the old one. Dates stay text of one fixed shape, so comparing the strings
 * compares the dates.
 */
#include "alarms/AlarmConfiguration.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Counted in bytes, not letters: a name of two-byte UTF-8 letters can have 40 of them.
constexpr std::size_t kTextLimit = 80;     // bytes of a name or a unit
constexpr std::size_t kMaxCoefficients = 16;
constexpr std::size_t kMaxTablePoints = 1000;
constexpr int kMaxDelay = 1000000;
constexpr double kMaxStaleAfter = 86400;

// The order must match the numeric values of LimitKind: LimitName indexes this table with them,
// and the reader and the writer use one index for the key and for its limit.
const char* const kLimitKeys[LIMIT_KINDS] = {"HH", "H", "L", "LL"};

// Reads one JSON value at a dotted path ("channels.3.limits"), so every
// error names where it is.
struct Place {
    std::string path;
    std::string& error;

    // The new Place shares the same error string, so it must not outlive it. From the root,
    // "channels" gives "channels"; from there, "3" gives "channels.3".
    Place At(const std::string& key) const { return {path.empty() ? key : path + "." + key, error}; }
    // Always returns false, so a reader can report and leave in one return statement.
    bool Fail(const std::string& what) const
    {
        error = (path.empty() ? std::string("the configuration") : path) + ": " + what;
        return false;
    }

    // Unknown keys are errors, so a misspelt "deadbnd" is reported with its path and the known
    // keys instead of leaving the default in force unnoticed.
    bool Object(const Json& value, std::initializer_list<const char*> keys) const
    {
        if (!value.is_object())
            return Fail("must be an object");
        for (const auto& item : value.items())
            if (std::none_of(keys.begin(), keys.end(), [&item](const char* key) { return item.key() == key; }))
                return At(item.key()).Fail(std::string("unknown key (known: ") + KnownList(keys) + ")");
        return true;
    }

    static std::string KnownList(std::initializer_list<const char*> keys)
    {
        std::string list;
        for (const char* key : keys)
            list += (list.empty() ? "" : ", ") + std::string(key);
        return list;
    }

    // A number in quotes is refused. On a non-finite value `out` has already been written, so it
    // counts only when this returns true.
    bool Number(const Json& value, double& out) const
    {
        if (!value.is_number())
            return Fail("must be a number");
        out = value.get<double>();
        // The range checks after this rely on it: a NaN would pass a test such as deadband < 0.
        if (!std::isfinite(out))
            return Fail("must be a finite number");
        return true;
    }

    bool Text(const Json& value, std::string& out) const
    {
        if (!value.is_string())
            return Fail("must be a string");
        out = value.get<std::string>();
        if (out.size() > kTextLimit)
            return Fail("at most " + std::to_string(kTextLimit) + " bytes");
        // The parser has checked the UTF-8; control characters would break
        // the lines of every view that shows it.
        if (std::any_of(out.begin(), out.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
            return Fail("no control characters");
        return true;
    }

    bool Date(const Json& value, std::string& out) const
    {
        if (!value.is_string())
            return Fail("must be a date as \"YYYY-MM-DD\"");
        out = value.get<std::string>();
        // The message quotes at most 20 bytes of the bad text, so a long string cannot swamp it.
        if (!ValidDate(out))
            return Fail("must be a date as \"YYYY-MM-DD\", not \"" + (out.size() <= 20 ? out : out.substr(0, 20) + "...") + "\"");
        return true;
    }

    // Accepts exactly ten characters with zero-padded fields. CalibrationOverdue and the check of
    // due against calibrated need that shape, since they compare dates as text.
    static bool ValidDate(const std::string& text)
    {
        if (text.size() != 10 || text[4] != '-' || text[7] != '-')
            return false;
        // Checked before the conversions below, so std::stoi gets digits only and cannot throw.
        for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
            if (text[i] < '0' || text[i] > '9')
                return false;
        const int year = std::stoi(text.substr(0, 4));
        const int month = std::stoi(text.substr(5, 2));
        const int day = std::stoi(text.substr(8, 2));
        if (month < 1 || month > 12 || day < 1)
            return false;
        static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // The year 2000 divides by 400 and is a leap year; 1900 divides by 100 but not by 400, so
        // its February ends on the 28th.
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    }
};

// Exactly one form of scale is allowed. The form decides scale.kind, and a failure partway may
// leave the scale half filled, which is harmless because the caller drops the whole configuration
// then.
bool ReadScale(const Json& value, const Place& place, ChannelScale& scale)
{
    if (!place.Object(value, {"gain", "offset", "poly", "table"}))
        return false;
    const bool linear = value.contains("gain") || value.contains("offset");
    // Gain and offset together count as one form. An empty object gives 0 and gain with poly gives
    // 2, and both are refused.
    const int forms = (linear ? 1 : 0) + (value.contains("poly") ? 1 : 0) + (value.contains("table") ? 1 : 0);
    if (forms != 1)
        return place.Fail("one of {\"gain\": g, \"offset\": o}, {\"poly\": [c0, c1, ...]} or "
                          "{\"table\": [[raw, value], ...]}");
    // Either key may be missing, and its field then keeps the default from ChannelScale.
    if (linear) {
        scale.kind = ChannelScale::Kind::Linear;
        if (value.contains("gain") && !place.At("gain").Number(value["gain"], scale.gain))
            return false;
        if (value.contains("offset") && !place.At("offset").Number(value["offset"], scale.offset))
            return false;
        return true;
    }
    if (value.contains("poly")) {
        const Place at = place.At("poly");
        const Json& poly = value["poly"];
        if (!poly.is_array() || poly.empty() || poly.size() > kMaxCoefficients)
            return at.Fail("must be a list of 1 to " + std::to_string(kMaxCoefficients) + " numbers");
        scale.kind = ChannelScale::Kind::Polynomial;
        for (std::size_t k = 0; k < poly.size(); ++k) {
            double c = 0;
            // The index becomes part of the path, so a bad third coefficient is reported at
            // "poly.2".
            if (!at.At(std::to_string(k)).Number(poly[k], c))
                return false;
            scale.coefficients.push_back(c);
        }
        return true;
    }
    const Place at = place.At("table");
    const Json& table = value["table"];
    if (!table.is_array() || table.size() < 2 || table.size() > kMaxTablePoints)
        return at.Fail("must be a list of 2 to " + std::to_string(kMaxTablePoints) + " points [raw, value]");
    scale.kind = ChannelScale::Kind::Table;
    for (std::size_t k = 0; k < table.size(); ++k) {
        const Place point = at.At(std::to_string(k));
        if (!table[k].is_array() || table[k].size() != 2)
            return point.Fail("must be a point [raw, value]");
        double raw = 0, units = 0;
        if (!point.At("0").Number(table[k][0], raw) || !point.At("1").Number(table[k][1], units))
            return false;
        // Strictly rising, so no raw value occurs twice: after [5, 100], a point [5, 120] is
        // refused. The first point has nothing to be compared with.
        if (!scale.points.empty() && raw <= scale.points.back().first)
            return at.Fail("raw values must increase");
        scale.points.emplace_back(raw, units);
    }
    return true;
}

// Every key is optional, and a missing one keeps the default. Only single values are judged here;
// how the limits stand to each other is left to CheckLimitOrder.
bool ReadLimits(const Json& value, const Place& place, ChannelLimits& limits)
{
    if (!place.Object(value, {"HH", "H", "L", "LL", "deadband", "delay", "latch"}))
        return false;
    for (int k = 0; k < LIMIT_KINDS; ++k)
        if (value.contains(kLimitKeys[k])) {
            double limit = 0;
            if (!place.At(kLimitKeys[k]).Number(value[kLimitKeys[k]], limit))
                return false;
            limits.limit[static_cast<std::size_t>(k)] = limit;
        }
    if (value.contains("deadband")) {
        const Place at = place.At("deadband");
        if (!at.Number(value["deadband"], limits.deadband))
            return false;
        if (limits.deadband < 0)
            return at.Fail("must be 0 or more");
    }
    if (value.contains("delay")) {
        const Place at = place.At("delay");
        double delay = 0;
        if (!at.Number(value["delay"], delay))
            return false;
        // Read as a double, so 3.0 is taken and 2.5 is refused. The range is checked before the
        // cast, because converting a double that does not fit an int is undefined.
        if (delay != std::floor(delay) || delay < 1 || delay > kMaxDelay)
            return at.Fail("must be a whole number of evaluations from 1 to " + std::to_string(kMaxDelay));
        limits.delay = static_cast<int>(delay);
    }
    if (value.contains("latch")) {
        if (!value["latch"].is_boolean())
            return place.At("latch").Fail("must be true or false");
        limits.latch = value["latch"].get<bool>();
    }
    return true;
}

// Present limits must rise from LL to HH: L below H, and each alarm level
// beyond its warning level.
bool CheckLimitOrder(const ChannelLimits& limits, const Place& place)
{
    // Lowest to highest, the reverse of kLimitKeys, so that one pass upward can compare
    // neighbours.
    const LimitKind rising[LIMIT_KINDS] = {LimitKind::LL, LimitKind::L, LimitKind::H, LimitKind::HH};
    const char* lower = nullptr;
    double lowerValue = 0;
    for (LimitKind kind : rising) {
        // An absent limit is skipped without touching `lower`, so each one is compared with the
        // nearest present limit below it. With L 10, no H and HH 5, the error is "HH (5) must be
        // above L (10)".
        if (!limits[kind])
            continue;
        // Equal values are refused too.
        if (lower != nullptr && !(*limits[kind] > lowerValue)) {
            char text[160];
            std::snprintf(text, sizeof text, "%s (%.10g) must be above %s (%.10g)", LimitName(kind), *limits[kind],
                          lower, lowerValue);
            return place.Fail(text);
        }
        lower = LimitName(kind);
        lowerValue = *limits[kind];
    }
    return true;
}

bool ReadChannel(const Json& value, const Place& place, ChannelConfiguration& channel)
{
    if (!place.Object(value, {"name", "unit", "scale", "limits", "calibrated", "due"}))
        return false;
    // Set even for an empty object, so a channel given as {} is still written by
    // AlarmConfigurationText.
    channel.present = true;
    if (value.contains("name") && !place.At("name").Text(value["name"], channel.name))
        return false;
    if (value.contains("unit") && !place.At("unit").Text(value["unit"], channel.unit))
        return false;
    if (value.contains("scale") && !ReadScale(value["scale"], place.At("scale"), channel.scale))
        return false;
    if (value.contains("limits")) {
        if (!ReadLimits(value["limits"], place.At("limits"), channel.limits))
            return false;
        // Runs after all limits are read, since the order of keys in the file does not matter.
        if (!CheckLimitOrder(channel.limits, place.At("limits")))
            return false;
    }
    if (value.contains("calibrated") && !place.At("calibrated").Date(value["calibrated"], channel.calibrated))
        return false;
    if (value.contains("due") && !place.At("due").Date(value["due"], channel.due))
        return false;
    // Both texts have passed ValidDate, so the string comparison is a date comparison. Due on the
    // day of calibration is accepted.
    if (!channel.calibrated.empty() && !channel.due.empty() && channel.due < channel.calibrated)
        return place.At("due").Fail("is before the calibration (" + channel.calibrated + ")");
    return true;
}

// "3" for channel 3: a decimal number from 0 to 15, no sign, no leading zero.
int ChannelNumber(const std::string& key)
{
    // Each channel has one spelling. If "07" were taken as well as "7", both could set channel 7,
    // and RepeatedKeys would see two different keys.
    if (key.empty() || key.size() > 2 || (key.size() == 2 && key[0] == '0'))
        return -1;
    int number = 0;
    for (char c : key) {
        if (c < '0' || c > '9')
            return -1;
        number = number * 10 + (c - '0');
    }
    // Two digits can reach 99, so the range is checked here: "15" gives 15 and "16" gives -1.
    return number < ALARM_CHANNELS ? number : -1;
}

// The parser's own message without its "[json.exception...] " prefix.
std::string ParserMessage(const std::exception& e)
{
    std::string text = e.what();
    const std::size_t end = text.find("] ");
    // The 2 covers the bracket and the space after it. A message without such a prefix is returned
    // whole.
    if (!text.empty() && text.front() == '[' && end != std::string::npos)
        text.erase(0, end + 2);
    return text;
}

// Tracks the keys of each open object while parsing, since the parser takes
// the last of a repeated key silently: a limit given twice is a mistake to
// be told, not a guess.
class RepeatedKeys {
public:
    // Called by the parser at each event. One frame is pushed for every object or array that opens
    // and popped when it closes, so the last frame is the container being read.
    bool operator()(int, Json::parse_event_t event, Json& parsed)
    {
        switch (event) {
        case Json::parse_event_t::object_start:
            m_frames.push_back({true, {}, {}});
            break;
        case Json::parse_event_t::array_start:
            m_frames.push_back({false, {}, {}});
            break;
        case Json::parse_event_t::object_end:
        case Json::parse_event_t::array_end:
            if (!m_frames.empty())
                m_frames.pop_back();
            break;
        case Json::parse_event_t::key:
            if (!m_frames.empty() && m_frames.back().object) {
                Frame& frame = m_frames.back();
                const std::string key = parsed.get<std::string>();
                // Only the first repeat is kept. Two "H" keys in the limits of channel 3 give
                // "channels.3.limits.H: given twice".
                if (!frame.keys.insert(key).second && m_repeated.empty()) {
                    std::string path;
                    // The outer frames give the path and the innermost is left out, since its key
                    // is added below. Arrays have no key and add nothing to the path.
                    for (std::size_t i = 0; i + 1 < m_frames.size(); ++i)
                        if (m_frames[i].object)
                            path += (path.empty() ? "" : ".") + m_frames[i].key;
                    m_repeated = (path.empty() ? std::string() : path + ".") + key + ": given twice";
                }
                // Remembered while the value is read, so that objects inside it can name their
                // path.
                frame.key = key;
            }
            break;
        case Json::parse_event_t::value:
            break;
        }
        // True keeps the value; false would make the parser discard it.
        return true;
    }

    const std::string& Repeated() const { return m_repeated; }

private:
    // The keys seen so far and the latest of them, for an object; an array gets a frame only to
    // keep the pushes and pops in step.
    struct Frame {
        bool object;
        std::set<std::string> keys;
        std::string key;
    };
    std::vector<Frame> m_frames;
    std::string m_repeated;
};

// The shortest text that reads back to the same double; whole numbers
// without a fraction.
OrderedJson NumberJson(double value)
{
    // Below 9e15 a whole double converts to a 64-bit integer exactly, so 5.0 is written as 5 and
    // not as 5.0. Larger values stay doubles, which also keeps the cast in range.
    if (value == std::floor(value) && std::fabs(value) < 9e15)
        return OrderedJson(static_cast<std::int64_t>(value));
    return OrderedJson(value);
}

}  // namespace

const char* LimitName(LimitKind kind)
{
    return kLimitKeys[static_cast<std::size_t>(kind)];
}

bool ChannelLimits::Any() const
{
    return std::any_of(limit.begin(), limit.end(), [](const std::optional<double>& l) { return l.has_value(); });
}

bool AlarmConfiguration::AnyLimits() const
{
    return std::any_of(channels.begin(), channels.end(), [](const ChannelConfiguration& c) { return c.HasLimits(); });
}

// On failure `configuration` is left as it was and `error` says where and why.
bool ParseAlarmConfiguration(std::string_view text, AlarmConfiguration& configuration, std::string& error)
{
    RepeatedKeys repeated;
    Json json;
    try {
        // std::ref is needed because the parser takes the callback by value: without it the
        // repeats would be noted in a copy and `repeated` would stay empty.
        json = Json::parse(text.begin(), text.end(), std::ref(repeated));
    } catch (const Json::exception& e) {
        error = "not JSON: " + ParserMessage(e);
        return false;
    }
    // Checked before anything is read from the tree, where only one of the repeated values is
    // left.
    if (!repeated.Repeated().empty()) {
        error = repeated.Repeated();
        return false;
    }
    const Place root{"", error};
    AlarmConfiguration read;
    if (!root.Object(json, {"channels", "stale_after"}))
        return false;
    if (json.contains("channels")) {
        const Place channels = root.At("channels");
        if (!json["channels"].is_object())
            return channels.Fail("must be an object of channels \"0\" to \"15\"");
        for (const auto& item : json["channels"].items()) {
            const int number = ChannelNumber(item.key());
            // Keys were not checked by Object here, because the valid ones are numbers;
            // ChannelNumber does that job.
            if (number < 0)
                return channels.At(item.key()).Fail("a channel is a number from 0 to 15");
            if (!ReadChannel(item.value(), channels.At(item.key()), read.channels[static_cast<std::size_t>(number)]))
                return false;
        }
    }
    if (json.contains("stale_after")) {
        const Place at = root.At("stale_after");
        double seconds = 0;
        if (!at.Number(json["stale_after"], seconds))
            return false;
        // Zero is refused; leaving the key out is the way to have no value set.
        if (!(seconds > 0) || seconds > kMaxStaleAfter)
            return at.Fail("must be a number of seconds above 0, up to 86400");
        read.staleAfter = seconds;
    }
    // Everything was read into a local, so the caller never sees a half-read configuration.
    configuration = std::move(read);
    return true;
}

bool LoadAlarmConfiguration(const std::string& path, AlarmConfiguration& configuration, std::string& error)
{
    // A FIFO or a device is refused before it is opened: never waited on.
    std::error_code failure;
    const std::filesystem::file_status status = std::filesystem::status(path, failure);
    if (failure) {
        error = path + ": " + failure.message();
        return false;
    }
    // status follows symbolic links, so a link to a regular file is accepted.
    if (!std::filesystem::is_regular_file(status)) {
        error = path + ": not a regular file";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    char block[8192];
    std::size_t got = 0;
    // Stops soon after the text passes the limit, so a huge file costs at most the limit and one
    // block of memory. A file of exactly the limit is still accepted.
    while ((got = std::fread(block, 1, sizeof block, file)) > 0 && text.size() <= kConfigurationFileLimit)
        text.append(block, got);
    const bool failed = std::ferror(file) != 0;
    // Saved at once, because fclose may change errno.
    const int readError = errno;
    std::fclose(file);
    if (failed) {
        error = path + ": " + std::strerror(readError);
        return false;
    }
    if (text.size() > kConfigurationFileLimit) {
        error = path + ": larger than " + std::to_string(kConfigurationFileLimit / 1024) + " KiB";
        return false;
    }
    std::string reason;
    // The reason goes to its own string so that the file's path can be put in front of the place
    // inside the file.
    if (!ParseAlarmConfiguration(text, configuration, reason)) {
        error = path + ": " + reason;
        return false;
    }
    return true;
}

bool CheckAlarmConfiguration(const AlarmConfiguration& configuration, std::string& error)
{
    // Through the file's own rules: what the editor makes is what a file
    // could say.
    AlarmConfiguration again;
    // Errors come out with the same dotted paths as for a file. A NaN or infinite limit is caught
    // too: it is written as null, and the reader answers "must be a number".
    return ParseAlarmConfiguration(AlarmConfigurationText(configuration, -1), again, error);
}

std::string AlarmConfigurationText(const AlarmConfiguration& configuration, int indent)
{
    // The ordered type keeps keys as inserted, so channel 10 follows 9; the sorted one would put
    // it after 1.
    OrderedJson json = OrderedJson::object();
    OrderedJson channels = OrderedJson::object();
    for (int number = 0; number < ALARM_CHANNELS; ++number) {
        const ChannelConfiguration& c = configuration.Channel(number);
        if (!c.present)
            continue;
        OrderedJson entry = OrderedJson::object();
        if (!c.name.empty())
            entry["name"] = c.name;
        if (!c.unit.empty())
            entry["unit"] = c.unit;
        switch (c.scale.kind) {
        case ChannelScale::Kind::None:
            break;
        case ChannelScale::Kind::Linear:
            // A braced list of pairs that each start with a string becomes a JSON object, not an
            // array.
            entry["scale"] = {{"gain", NumberJson(c.scale.gain)}, {"offset", NumberJson(c.scale.offset)}};
            break;
        case ChannelScale::Kind::Polynomial: {
            OrderedJson poly = OrderedJson::array();
            for (double coefficient : c.scale.coefficients)
                poly.push_back(NumberJson(coefficient));
            entry["scale"] = {{"poly", poly}};
            break;
        }
        case ChannelScale::Kind::Table: {
            OrderedJson table = OrderedJson::array();
            for (const auto& [raw, value] : c.scale.points)
                table.push_back(OrderedJson::array({NumberJson(raw), NumberJson(value)}));
            entry["scale"] = {{"table", table}};
            break;
        }
        }
        const ChannelLimits& l = c.limits;
        // Limits that are all at their defaults are left out. Otherwise deadband, delay and latch
        // are all written: a lone H of 80 also gets deadband 0, delay 1 and latch false.
        if (l.Any() || l.deadband != 0 || l.delay != 1 || l.latch) {
            OrderedJson limits = OrderedJson::object();
            for (int k = 0; k < LIMIT_KINDS; ++k)
                if (l.limit[static_cast<std::size_t>(k)])
                    limits[kLimitKeys[k]] = NumberJson(*l.limit[static_cast<std::size_t>(k)]);
            limits["deadband"] = NumberJson(l.deadband);
            limits["delay"] = l.delay;
            limits["latch"] = l.latch;
            entry["limits"] = limits;
        }
        if (!c.calibrated.empty())
            entry["calibrated"] = c.calibrated;
        if (!c.due.empty())
            entry["due"] = c.due;
        channels[std::to_string(number)] = entry;
    }
    json["channels"] = channels;
    if (configuration.staleAfter)
        json["stale_after"] = NumberJson(*configuration.staleAfter);
    // A negative indent gives one compact line without a line end, as CheckAlarmConfiguration uses
    // it.
    return json.dump(indent) + (indent >= 0 ? "\n" : "");
}

bool SaveAlarmConfiguration(const std::string& path, const AlarmConfiguration& configuration, std::string& error)
{
    const std::string text = AlarmConfigurationText(configuration);
    // Beside the target, so the rename stays within one directory and the old file is untouched
    // until then.
    const std::string temporary = path + ".saving";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot write " + temporary + ": " + std::strerror(errno);
        return false;
    }
    // fflush must come before fsync: it hands the C library's buffer to the system, and fsync can
    // only write out what the system already has.
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
#ifndef _WIN32
    // On disk before it takes the old file's name: a power cut leaves the
    // old configuration or the new, never an empty file.
    written = written && ::fsync(fileno(file)) == 0;
#endif
    const int writeError = errno;
    // fclose comes first in the condition, so the file is closed even when the write failed. Its
    // own result counts as well, since an error may show up only there.
    written = std::fclose(file) == 0 && written;
    if (!written) {
        error = "cannot write " + temporary + ": " + std::strerror(writeError != 0 ? writeError : errno);
        std::remove(temporary.c_str());
        return false;
    }
    std::error_code failure;
    // Replaces an existing file. If it fails, the old configuration is still in place and only the
    // temporary file is removed.
    std::filesystem::rename(temporary, path, failure);
    if (failure) {
        error = "cannot replace " + path + ": " + failure.message();
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// `today` must have the YYYY-MM-DD shape, as LocalDateToday gives it. A channel due today is not
// overdue yet, and one without a due date never is.
bool CalibrationOverdue(const ChannelConfiguration& channel, const std::string& today)
{
    return !channel.due.empty() && channel.due < today;
}

std::vector<std::string> CalibrationWarnings(const AlarmConfiguration& configuration, const std::string& today)
{
    std::vector<std::string> warnings;
    for (int number = 0; number < ALARM_CHANNELS; ++number) {
        const ChannelConfiguration& c = configuration.Channel(number);
        // The text starts with the same path as the parser's errors, as in "channels.3 (Inlet):
        // calibration was due on ...", and the brackets are left out for a channel without a name.
        if (CalibrationOverdue(c, today))
            warnings.push_back("channels." + std::to_string(number) + (c.name.empty() ? "" : " (" + c.name + ")") +
                               ": calibration was due on " + c.due);
    }
    return warnings;
}

std::string LocalDateToday()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    // The two platforms take these arguments in opposite order. Both fill the caller's struct,
    // where std::localtime would use one shared by all threads.
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}
