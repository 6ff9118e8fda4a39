// The alarms as the recorder's transitions file and the broker's alarms
// topics carry them, one JSON object each, on one line without spaces
// (written by hand, as the reader writes one for every transition it finds;
// names and units are the lab's UTF-8 text, kept as it is):
//   {"channel":3,"name":"Inlet pressure","unit":"kPa","kind":"H",
//    "state":"active","seq":17,"value":512.34,"time":"2026-12-16T12:18:19.116Z"}
// channel is null for the line's alarm; name and unit are the channel's in
// the configuration ("" where it has none); state is the alarm's right after
// the transition (active, normal, or returned when it is latched; in the
// list also acknowledged); seq and value are null unless a report caused it;
// value is the shortest text that reads back to the same double (null
// where JSON has none); time is the read that brought the report (for stale
// and the line, when it was found).
#pragma once

#include <string>
#include <vector>

#include "session/AlarmWatch.h"

// One transition, as above.
std::string AlarmEventJson(const AlarmConfiguration* configuration, const TimedAlarmTransition& transition);
// Every alarm not normal, as a list of the same objects (state, seq, value
// and time of each one's last transition): "[]" when none.
std::string ActiveAlarmsJson(const AlarmConfiguration* configuration, const std::vector<TimedAlarmStatus>& active);
// A new configuration, for the transitions file:
//   {"time": "...", "configuration": {...}}  (null: the alarms went off)
std::string ConfigurationChangeJson(const AlarmConfiguration* configuration, std::chrono::system_clock::time_point utc);
// The configuration as a JSON object (AlarmConfigurationText), for the
// recording's metadata.
std::string ConfigurationJson(const AlarmConfiguration& configuration);
