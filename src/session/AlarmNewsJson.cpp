#include "session/AlarmNewsJson.h"

#include <nlohmann/json.hpp>

#include "platform/UtcTime.h"

namespace {

using json = nlohmann::ordered_json;

std::string Dump(const json& value)
{
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

json AlarmObject(const AlarmConfiguration* configuration, int channel, AlarmKind kind, AlarmState state,
                 const std::optional<int>& seq, const std::optional<double>& value,
                 std::chrono::system_clock::time_point utc)
{
    json object = json::object();
    const bool ofChannel = channel >= 0 && channel < ALARM_CHANNELS;
    object["channel"] = ofChannel ? json(channel) : json(nullptr);
    const ChannelConfiguration* entry =
        ofChannel && configuration != nullptr ? &configuration->Channel(channel) : nullptr;
    object["name"] = entry != nullptr ? entry->name : std::string();
    object["unit"] = entry != nullptr ? entry->unit : std::string();
    object["kind"] = AlarmKindName(kind);
    object["state"] = AlarmStateName(state);
    object["seq"] = seq ? json(*seq) : json(nullptr);
    object["value"] = value ? json(*value) : json(nullptr);  // NaN and infinities are written null
    object["time"] = IsoUtcMillis(utc);
    return object;
}

}  // namespace

std::string AlarmEventJson(const AlarmConfiguration* configuration, const TimedAlarmTransition& transition)
{
    const AlarmTransition& t = transition.transition;
    return Dump(AlarmObject(configuration, t.channel, t.kind, transition.state, t.seq, t.value, transition.utc));
}

std::string ActiveAlarmsJson(const AlarmConfiguration* configuration, const std::vector<TimedAlarmStatus>& active)
{
    json list = json::array();
    for (const TimedAlarmStatus& alarm : active) {
        const AlarmStatus& s = alarm.status;
        list.push_back(AlarmObject(configuration, s.channel, s.kind, s.state, s.seq, s.value, alarm.utc));
    }
    return Dump(list);
}

std::string ConfigurationJson(const AlarmConfiguration& configuration)
{
    return AlarmConfigurationText(configuration, -1);
}

std::string ConfigurationChangeJson(const AlarmConfiguration* configuration, std::chrono::system_clock::time_point utc)
{
    json object = json::object();
    object["time"] = IsoUtcMillis(utc);
    object["configuration"] =
        configuration != nullptr ? json::parse(AlarmConfigurationText(*configuration, -1)) : json(nullptr);
    return Dump(object);
}
