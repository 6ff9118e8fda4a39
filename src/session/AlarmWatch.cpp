/*
 * Runs an alarm engine under one mutex. Value reports, stale checks and the line verdict feed it,
 * and the transitions it finds collect in m_scratch; Keep then stamps them, moves them to the
 * bounded recent list and counts them. While no configuration is set there is no engine, and these
 * calls change nothing.
 */
#include "session/AlarmWatch.h"

void AlarmWatch::SetConfiguration(const std::optional<AlarmConfiguration>& configuration, Clock::time_point now)
{
    LeafLock lock(m_mutex);
    // The engine is given times as seconds since m_start, so both are replaced together under the
    // lock.
    m_start = now;
    m_engine = configuration ? std::make_unique<AlarmEngine>(*configuration, 0) : nullptr;
    m_recent.clear();
    m_nTransitions = 0;
}

std::optional<AlarmConfiguration> AlarmWatch::Configuration() const
{
    LeafLock lock(m_mutex);
    if (!m_engine)
        return std::nullopt;
    return m_engine->Configuration();
}

void AlarmWatch::Keep(std::vector<AlarmTransition>& transitions)
{
    const auto utc = std::chrono::system_clock::now();
    for (const AlarmTransition& transition : transitions) {
        m_recent.push_back({utc, transition});
        // The 501st transition drops the oldest, while m_nTransitions goes on to 501: the count
        // can exceed what the list holds.
        if (m_recent.size() > kRecentTransitions)
            m_recent.pop_front();
        ++m_nTransitions;
    }
    // The vector is reused, so it is emptied here to keep these transitions from being recorded
    // again by the next call.
    transitions.clear();
}

void AlarmWatch::OnValueReport(const ValueReportSeen& event)
{
    const Clock::time_point now = Clock::now();
    LeafLock lock(m_mutex);
    if (!m_engine)
        return;
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    for (const ValueGroup& group : event.report->groups)
        m_engine->OnReading(event.report->seqNr, group.channel, group.value, seconds, m_scratch);
    Keep(m_scratch);
}

void AlarmWatch::Check(bool lineLosing, Clock::time_point now)
{
    LeafLock lock(m_mutex);
    if (!m_engine)
        return;
    // Both checks share one Keep, so their transitions get the same UTC time, stale ones first.
    m_engine->CheckStale(std::chrono::duration<double>(now - m_start).count(), m_scratch);
    m_engine->OnLineVerdict(lineLosing, m_scratch);
    Keep(m_scratch);
}

bool AlarmWatch::Acknowledge(int channel, AlarmKind kind)
{
    LeafLock lock(m_mutex);
    return m_engine && m_engine->Acknowledge(channel, kind);
}

int AlarmWatch::AcknowledgeAll()
{
    LeafLock lock(m_mutex);
    return m_engine ? m_engine->AcknowledgeAll() : 0;
}

AlarmSnapshot AlarmWatch::Snapshot() const
{
    LeafLock lock(m_mutex);
    AlarmSnapshot snapshot;
    if (!m_engine)
        return snapshot;
    snapshot.configured = true;
    snapshot.alarms = m_engine->Snapshot();
    snapshot.recent.assign(m_recent.begin(), m_recent.end());
    snapshot.transitions = m_nTransitions;
    return snapshot;
}
