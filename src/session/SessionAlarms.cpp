// The session's engineering units and alarms: the channel file in force and
// what the alarm watch makes of the line.
#include "session/AlarmNewsJson.h"
#include "session/Session.h"

// The file is read into a local first, so a failed load leaves the configuration in force and
// `*warnings` as they were. The leading :: picks the free function; without it the name would find
// this method.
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

// An empty optional skips the check and is handed on as it is, so it takes the configuration out
// of force.
bool Session::SetAlarmConfiguration(const std::optional<AlarmConfiguration>& configuration, std::string& error)
{
    if (configuration && !CheckAlarmConfiguration(*configuration, error))
        return false;
    m_alarms.SetConfiguration(configuration);
    return true;
}

void Session::ServiceAlarms()
{
    // Leaves before Health() is asked, as there is nothing to watch without a configuration.
    if (!m_alarms.Configuration())
        return;
    m_alarms.Check(Health().verdict == HealthVerdict::Losing);
}

// Replaces the handler set before; an empty function turns the calls off, since OnAlarmNews tests
// it first.
void Session::SetAlarmNewsHandler(std::function<void(const AlarmNews&)> handler)
{
    m_alarmNewsHandler = std::move(handler);
}

void Session::AlarmOutlet::OnAlarmNews(const AlarmNews& news)
{
    // Each transition written once, the same object in the recording's file
    // and on the broker.
    std::vector<std::string> events;
    events.reserve(news.transitions.size());
    for (const TimedAlarmTransition& transition : news.transitions)
        events.push_back(AlarmEventJson(news.configuration, transition));
    Recorder& recorder = session.m_console.Recording();
    // The recorder gets the new configuration and the record of the change before the transitions
    // that came with it.
    if (news.cause == AlarmNews::Cause::Configured) {
        recorder.SetConfiguration(news.configuration != nullptr
                                      ? std::optional<std::string>(ConfigurationJson(*news.configuration))
                                      : std::nullopt);
        recorder.RecordAlarms({ConfigurationChangeJson(news.configuration, news.utc)});
    }
    if (!events.empty())
        recorder.RecordAlarms(events);
    session.PublishAlarmNews(news, events);
    if (session.m_alarmNewsHandler)
        session.m_alarmNewsHandler(news);
}
