// The session's engineering units and alarms: the channel file in force and
// what the alarm watch makes of the line.
#include "session/Session.h"

bool Session::LoadAlarmConfiguration(const std::string& path, std::string& error, std::vector<std::string>* warnings)
{
    AlarmConfiguration configuration;
    if (!::LoadAlarmConfiguration(path, configuration, error))
        return false;
    if (warnings != nullptr)
        *warnings = CalibrationWarnings(configuration, LocalDateToday());
    m_alarms.SetConfiguration(configuration);
    return true;
}

bool Session::SetAlarmConfiguration(const std::optional<AlarmConfiguration>& configuration, std::string& error)
{
    if (configuration && !CheckAlarmConfiguration(*configuration, error))
        return false;
    m_alarms.SetConfiguration(configuration);
    return true;
}

void Session::ServiceAlarms()
{
    if (!m_alarms.Configuration())
        return;
    m_alarms.Check(Health().verdict == HealthVerdict::Losing);
}
