/*
 * Turns alarm transitions, lists of active alarms and configurations into one-line JSON. Single
 * events and lists both go through AppendAlarm, which appends to the caller's string, so the two
 * have the same fields in the same order. Configurations take their text from
 * AlarmConfigurationText, and the JSON library is used only to wrap one together with its time.
 */
#include "session/AlarmNewsJson.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "platform/UtcTime.h"

namespace {

using json = nlohmann::ordered_json;

// A JSON string of the lab's UTF-8 text (checked as such when the
// configuration was read): quote, backslash and control characters escaped,
// every other byte as it is.
void AppendText(std::string& out, const std::string& text)
{
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
}

// The shortest text that reads back to the same double; null where JSON has
// no number for it.
void AppendNumber(std::string& out, double value)
{
    // Infinity and NaN have no JSON form, and to_chars would write them as words that break the
    // line for a parser.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no terminating NUL, so the end comes from result.ptr. The shortest form of a
    // double takes at most 24 characters, so 32 are enough.
    out.append(text, result.ptr);
}

// Written by hand: the reader writes one for every transition it finds.
void AppendAlarm(std::string& out, const AlarmConfiguration* configuration, int channel, AlarmKind kind,
                 AlarmState state, const std::optional<int>& seq, const std::optional<double>& value,
                 std::chrono::system_clock::time_point utc)
{
    static const std::string kNone;
    // The range is checked before the configuration is asked, so the line's alarm, or any channel
    // out of range, never becomes an index; it gets null and empty texts.
    const bool ofChannel = channel >= 0 && channel < ALARM_CHANNELS;
    const ChannelConfiguration* entry =
        ofChannel && configuration != nullptr ? &configuration->Channel(channel) : nullptr;
    out += "{\"channel\":";
    out += ofChannel ? std::to_string(channel) : std::string("null");
    out += ",\"name\":";
    AppendText(out, entry != nullptr ? entry->name : kNone);
    out += ",\"unit\":";
    AppendText(out, entry != nullptr ? entry->unit : kNone);
    out += ",\"kind\":\"";
    out += AlarmKindName(kind);
    out += "\",\"state\":\"";
    out += AlarmStateName(state);
    out += "\",\"seq\":";
    out += seq ? std::to_string(*seq) : std::string("null");
    out += ",\"value\":";
    if (value)
        AppendNumber(out, *value);
    else
        out += "null";
    out += ",\"time\":\"";
    out += IsoUtcMillis(utc);
    out += "\"}";
}

std::string Dump(const json& value)
{
    // An indent of -1 keeps everything on one line. With the replace handler, invalid UTF-8
    // becomes a replacement character where the default would throw.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::string AlarmEventJson(const AlarmConfiguration* configuration, const TimedAlarmTransition& transition)
{
    const AlarmTransition& t = transition.transition;
    std::string out;
    out.reserve(160);
    AppendAlarm(out, configuration, t.channel, t.kind, transition.state, t.seq, t.value, transition.utc);
    return out;
}

std::string ActiveAlarmsJson(const AlarmConfiguration* configuration, const std::vector<TimedAlarmStatus>& active)
{
    std::string out = "[";
    for (const TimedAlarmStatus& alarm : active) {
        // Longer than "[" means an alarm is already written, so a comma goes before every entry
        // but the first.
        if (out.size() > 1)
            out += ',';
        const AlarmStatus& s = alarm.status;
        AppendAlarm(out, configuration, s.channel, s.kind, s.state, s.seq, s.value, alarm.utc);
    }
    return out + "]";
}

std::string ConfigurationJson(const AlarmConfiguration& configuration)
{
    return AlarmConfigurationText(configuration, -1);
}

std::string ConfigurationChangeJson(const AlarmConfiguration* configuration, std::chrono::system_clock::time_point utc)
{
    json object = json::object();
    object["time"] = IsoUtcMillis(utc);
    // The text is parsed again so that it nests as an object; assigned as it is, it would become
    // one quoted string.
    object["configuration"] =
        configuration != nullptr ? json::parse(AlarmConfigurationText(*configuration, -1)) : json(nullptr);
    return Dump(object);
}
