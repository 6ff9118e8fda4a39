/*
 * Feeds readings, stale checks and the line's verdict to an alarm engine, then records and tells
 * what changed. Under the mutex the engine fills m_scratch, Keep stamps and stores those
 * transitions, and TellTransitions passes on the same ones from the end of m_recent.
 * Acknowledgements and new configurations go straight to Tell. A report's time is the one
 * OnChunkRead stored last, so that call has to come before the report's.
 */
#include "session/AlarmWatch.h"

#include <algorithm>

namespace {

std::size_t KindIndex(AlarmKind kind)
{
    return static_cast<std::size_t>(kind);
}

}  // namespace

std::chrono::system_clock::time_point& AlarmWatch::TimeOf(int channel, AlarmKind kind)
{
    // The line's alarm has no row in m_times, and this test also keeps an invalid channel from
    // indexing outside it.
    if (channel < 0 || channel >= ALARM_CHANNELS || kind == AlarmKind::Line)
        return m_lineTime;
    return m_times[static_cast<std::size_t>(channel)][KindIndex(kind)];
}

std::chrono::system_clock::time_point AlarmWatch::TimeOf(int channel, AlarmKind kind) const
{
    if (channel < 0 || channel >= ALARM_CHANNELS || kind == AlarmKind::Line)
        return m_lineTime;
    return m_times[static_cast<std::size_t>(channel)][KindIndex(kind)];
}

void AlarmWatch::Tell(AlarmNews& news)
{
    if (m_listener == nullptr)
        return;
    // The pointer comes from the engine, which the next SetConfiguration replaces, so a listener
    // must copy what it wants to keep after the call.
    news.configuration = m_engine ? &m_engine->Configuration() : nullptr;
    if (news.utc == std::chrono::system_clock::time_point())
        news.utc = std::chrono::system_clock::now();
    m_listener->OnAlarmNews(news);
}

void AlarmWatch::SetConfiguration(const std::optional<AlarmConfiguration>& configuration, Clock::time_point now)
{
    LeafLock lock(m_mutex);
    m_start = now;
    // The engine starts at 0 seconds because later times are passed as seconds since m_start: a
    // reading 2.5 s from now arrives as 2.5. The two must be set together.
    m_engine = configuration ? std::make_unique<AlarmEngine>(*configuration, 0) : nullptr;
    m_recent.clear();
    m_nTransitions = 0;
    AlarmNews news;
    news.cause = AlarmNews::Cause::Configured;
    news.listed = true;
    Tell(news);
}

std::optional<AlarmConfiguration> AlarmWatch::Configuration() const
{
    LeafLock lock(m_mutex);
    if (!m_engine)
        return std::nullopt;
    return m_engine->Configuration();
}

std::vector<TimedAlarmStatus> AlarmWatch::Active() const
{
    std::vector<TimedAlarmStatus> active;
    // There is no check for an engine here: callers must have made sure that there is one.
    for (const AlarmStatus& status : m_engine->Snapshot())
        active.push_back({TimeOf(status.channel, status.kind), status});
    return active;
}

void AlarmWatch::Keep(std::vector<AlarmTransition>& transitions, std::chrono::system_clock::time_point utc)
{
    for (const AlarmTransition& transition : transitions) {
        TimeOf(transition.channel, transition.kind) = utc;
        m_recent.push_back({utc, transition, m_engine->State(transition.channel, transition.kind)});
        // The 501st entry pushes out the oldest, while m_nTransitions goes on counting, so it can
        // exceed the length of the list.
        if (m_recent.size() > kRecentTransitions)
            m_recent.pop_front();
        ++m_nTransitions;
    }
}

void AlarmWatch::TellTransitions(bool listed)
{
    if (m_listener == nullptr)
        return;
    AlarmNews news;
    // Keep must have run on m_scratch just before, so that its transitions are the last in
    // m_recent: with three in m_scratch, the last three are copied. The min covers a batch larger
    // than the list holds.
    news.transitions.assign(m_recent.end() - static_cast<std::ptrdiff_t>(std::min(m_scratch.size(), m_recent.size())),
                            m_recent.end());
    news.listed = listed;
    if (listed)
        news.active = Active();
    Tell(news);
}

void AlarmWatch::OnChunkRead(const ChunkRead& event)
{
    m_readUtc = event.utc;
}

void AlarmWatch::OnValueReport(const ValueReportSeen& event)
{
    // Taken before the lock, so a wait for the mutex does not count towards the reading's time.
    const Clock::time_point now = Clock::now();
    LeafLock lock(m_mutex);
    if (!m_engine)
        return;
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    m_scratch.clear();
    for (const ValueGroup& group : event.report->groups)
        m_engine->OnReading(event.report->seqNr, group.channel, group.value, seconds, m_scratch);
    if (m_scratch.empty())
        return;
    Keep(m_scratch, m_readUtc);
    TellTransitions(false);
}

void AlarmWatch::Check(bool lineLosing, Clock::time_point now)
{
    LeafLock lock(m_mutex);
    if (!m_engine)
        return;
    m_scratch.clear();
    m_engine->CheckStale(std::chrono::duration<double>(now - m_start).count(), m_scratch);
    // Added to the same m_scratch as the stale alarms, so the listener hears both in one piece of
    // news.
    m_engine->OnLineVerdict(lineLosing, m_scratch);
    if (m_scratch.empty())
        return;
    // No read caused these, so they carry the present time and not m_readUtc.
    Keep(m_scratch, std::chrono::system_clock::now());
    TellTransitions(true);
}

bool AlarmWatch::Acknowledge(int channel, AlarmKind kind)
{
    LeafLock lock(m_mutex);
    // False both when alarms are off and when the engine changes nothing; the listener is told in
    // neither case.
    if (!m_engine || !m_engine->Acknowledge(channel, kind))
        return false;
    AlarmNews news;
    news.cause = AlarmNews::Cause::Acknowledged;
    news.listed = true;
    news.active = Active();
    Tell(news);
    return true;
}

int AlarmWatch::AcknowledgeAll()
{
    LeafLock lock(m_mutex);
    const int changed = m_engine ? m_engine->AcknowledgeAll() : 0;
    // However many alarms changed, the listener gets one piece of news, and none when nothing
    // changed.
    if (changed > 0) {
        AlarmNews news;
        news.cause = AlarmNews::Cause::Acknowledged;
        news.listed = true;
        news.active = Active();
        Tell(news);
    }
    return changed;
}

void AlarmWatch::WithNews(const std::function<void(const AlarmNews&)>& now)
{
    LeafLock lock(m_mutex);
    AlarmNews news;
    news.cause = AlarmNews::Cause::Configured;
    news.listed = true;
    if (m_engine) {
        news.configuration = &m_engine->Configuration();
        news.active = Active();
    }
    news.utc = std::chrono::system_clock::now();
    // The callback runs even with alarms off, then with a null configuration and an empty list. It
    // is called under the mutex, so it must not call back into the watch. The listener does not
    // hear this news.
    now(news);
}

AlarmSnapshot AlarmWatch::Snapshot() const
{
    LeafLock lock(m_mutex);
    AlarmSnapshot snapshot;
    if (!m_engine)
        return snapshot;
    snapshot.configured = true;
    // All is copied under one lock, so alarms, recent transitions and count belong to the same
    // moment.
    snapshot.alarms = m_engine->Snapshot();
    snapshot.recent.assign(m_recent.begin(), m_recent.end());
    snapshot.transitions = m_nTransitions;
    return snapshot;
}
