/*
 * Keeps one small state machine for each channel's limits and staleness and one for the line, and
 * reports changes by appending to the caller's transition list. OnReading, CheckStale and
 * OnLineVerdict decide when a condition comes or goes; Raise and Clear then set the state and add
 * the transition. OnReading also stores the time that CheckStale later measures against, so both
 * must be given seconds from the same clock. Acknowledging changes states without adding a
 * transition, and State and Snapshot only read.
 */
#include "alarms/AlarmEngine.h"

namespace {

constexpr LimitKind kLimitOrder[LIMIT_KINDS] = {LimitKind::HH, LimitKind::H, LimitKind::L, LimitKind::LL};

// The cast holds only while HH, H, L and LL have the same numbers, 0 to 3, in both enums;
// reordering one of them would file alarms under the wrong kind.
AlarmKind KindOf(LimitKind limit)
{
    return static_cast<AlarmKind>(static_cast<int>(limit));
}

// A returned, unacknowledged alarm counts as not active, so its limit is counted again and can
// raise it anew before anyone acknowledges it.
bool IsActive(AlarmState state)
{
    return state == AlarmState::Active || state == AlarmState::ActiveAcknowledged;
}

}  // namespace

const char* AlarmKindName(AlarmKind kind)
{
    switch (kind) {
    case AlarmKind::HH:
        return "HH";
    case AlarmKind::H:
        return "H";
    case AlarmKind::L:
        return "L";
    case AlarmKind::LL:
        return "LL";
    case AlarmKind::Stale:
        return "stale";
    case AlarmKind::Line:
        return "losing";
    }
    return "?";
}

const char* AlarmStateName(AlarmState state)
{
    switch (state) {
    case AlarmState::Normal:
        return "normal";
    case AlarmState::Active:
        return "active";
    case AlarmState::ActiveAcknowledged:
        return "acknowledged";
    case AlarmState::ReturnedUnacknowledged:
        return "returned";
    }
    return "?";
}

AlarmEngine::AlarmEngine(const AlarmConfiguration& configuration, double seconds)
    : m_configuration(configuration)
{
    // Channels count as seen at the start; left at zero, a clock already at a large value would
    // make them stale at the first check.
    m_lastSeen.fill(seconds);
    for (int channel = 0; channel < ALARM_CHANNELS; ++channel)
        m_hasLimits[static_cast<std::size_t>(channel)] = m_configuration.Channel(channel).HasLimits();
}

AlarmEngine::Alarm* AlarmEngine::Find(int channel, AlarmKind kind)
{
    // Line must be handled before the array is indexed: its number, 5, is one past the last of a
    // channel's KINDS slots.
    if (kind == AlarmKind::Line)
        return channel == -1 ? &m_line : nullptr;
    if (channel < 0 || channel >= ALARM_CHANNELS)
        return nullptr;
    return &m_alarms[static_cast<std::size_t>(channel)][static_cast<std::size_t>(kind)];
}

const AlarmEngine::Alarm* AlarmEngine::Find(int channel, AlarmKind kind) const
{
    return const_cast<AlarmEngine*>(this)->Find(channel, kind);
}

void AlarmEngine::Raise(Alarm& alarm, int channel, AlarmKind kind, std::optional<int> seq, std::optional<double> value,
                        std::vector<AlarmTransition>& transitions)
{
    alarm.state = AlarmState::Active;
    alarm.seq = seq;
    alarm.value = value;
    transitions.push_back({channel, kind, true, seq, value});
}

// Called only on active alarms. Stale and line alarms pass latch as false and so go straight to
// Normal.
void AlarmEngine::Clear(Alarm& alarm, bool latch, int channel, AlarmKind kind, std::optional<int> seq,
                        std::optional<double> value, std::vector<AlarmTransition>& transitions)
{
    // An acknowledged alarm has been seen: nothing left to latch.
    alarm.state = latch && alarm.state == AlarmState::Active ? AlarmState::ReturnedUnacknowledged : AlarmState::Normal;
    alarm.seq = seq;
    alarm.value = value;
    transitions.push_back({channel, kind, false, seq, value});
}

void AlarmEngine::OnReading(int seq, int channel, double raw, double seconds,
                            std::vector<AlarmTransition>& transitions)
{
    if (channel < 0 || channel >= ALARM_CHANNELS || !m_hasLimits[static_cast<std::size_t>(channel)])
        return;
    const ChannelConfiguration& configuration = m_configuration.Channel(channel);
    const auto index = static_cast<std::size_t>(channel);
    // Stored before the limits are looked at, so a reading within limits also keeps the channel
    // from going stale.
    m_lastSeen[index] = seconds;
    Alarm& stale = m_alarms[index][static_cast<std::size_t>(AlarmKind::Stale)];
    if (IsActive(stale.state))
        Clear(stale, false, channel, AlarmKind::Stale, seq, std::nullopt, transitions);

    const ChannelLimits& limits = configuration.limits;
    const double value = configuration.scale.Apply(raw);
    for (LimitKind limitKind : kLimitOrder) {
        if (!limits[limitKind])
            continue;
        const double limit = *limits[limitKind];
        const bool high = IsHighLimit(limitKind);
        // Both comparisons are strict. With H at 500, deadband 5 and delay 2, readings 501 and 502
        // raise the alarm at the second; 497 and even 495 leave it active, and 494 clears it.
        const bool beyond = high ? value > limit : value < limit;
        const bool back = high ? value < limit - limits.deadband : value > limit + limits.deadband;
        const AlarmKind kind = KindOf(limitKind);
        Alarm& alarm = m_alarms[index][static_cast<std::size_t>(kind)];
        if (IsActive(alarm.state)) {
            if (back)
                Clear(alarm, limits.latch, channel, kind, seq, value, transitions);
            continue;
        }
        if (!beyond) {
            alarm.beyondCount = 0;
            continue;
        }
        if (++alarm.beyondCount >= limits.delay) {
            // Starts from zero again, so that once the alarm has cleared the full delay is needed
            // to raise it.
            alarm.beyondCount = 0;
            Raise(alarm, channel, kind, seq, value, transitions);
        }
    }
}

void AlarmEngine::CheckStale(double seconds, std::vector<AlarmTransition>& transitions)
{
    if (!m_configuration.staleAfter)
        return;
    for (int channel = 0; channel < ALARM_CHANNELS; ++channel) {
        const auto index = static_cast<std::size_t>(channel);
        if (!m_hasLimits[index])
            continue;
        Alarm& stale = m_alarms[index][static_cast<std::size_t>(AlarmKind::Stale)];
        // Reaching the time exactly is enough: last seen at 10 with staleAfter 5, a check at 15
        // raises. Requiring Normal keeps later checks from raising it again, acknowledged or not.
        if (stale.state == AlarmState::Normal && seconds - m_lastSeen[index] >= *m_configuration.staleAfter)
            Raise(stale, channel, AlarmKind::Stale, std::nullopt, std::nullopt, transitions);
    }
}

void AlarmEngine::OnLineVerdict(bool losing, std::vector<AlarmTransition>& transitions)
{
    // Only a change of verdict acts; repeating the same one adds no transition.
    if (losing && !IsActive(m_line.state))
        Raise(m_line, -1, AlarmKind::Line, std::nullopt, std::nullopt, transitions);
    else if (!losing && IsActive(m_line.state))
        Clear(m_line, false, -1, AlarmKind::Line, std::nullopt, std::nullopt, transitions);
}

bool AlarmEngine::Acknowledge(int channel, AlarmKind kind)
{
    Alarm* alarm = Find(channel, kind);
    if (alarm == nullptr)
        return false;
    if (alarm->state == AlarmState::Active) {
        alarm->state = AlarmState::ActiveAcknowledged;
        return true;
    }
    if (alarm->state == AlarmState::ReturnedUnacknowledged) {
        alarm->state = AlarmState::Normal;
        return true;
    }
    return false;
}

// The line is asked for separately because the loop over KINDS stops at Stale.
int AlarmEngine::AcknowledgeAll()
{
    int changed = Acknowledge(-1, AlarmKind::Line) ? 1 : 0;
    for (int channel = 0; channel < ALARM_CHANNELS; ++channel)
        for (int kind = 0; kind < KINDS; ++kind)
            changed += Acknowledge(channel, static_cast<AlarmKind>(kind)) ? 1 : 0;
    return changed;
}

AlarmState AlarmEngine::State(int channel, AlarmKind kind) const
{
    const Alarm* alarm = Find(channel, kind);
    // A channel or kind that has no alarm reads as Normal rather than as an error.
    return alarm == nullptr ? AlarmState::Normal : alarm->state;
}

std::vector<AlarmStatus> AlarmEngine::Snapshot() const
{
    std::vector<AlarmStatus> statuses;
    if (m_line.state != AlarmState::Normal)
        statuses.push_back({-1, AlarmKind::Line, m_line.state, m_line.seq, m_line.value});
    for (int channel = 0; channel < ALARM_CHANNELS; ++channel)
        for (int kind = 0; kind < KINDS; ++kind) {
            const Alarm& alarm = m_alarms[static_cast<std::size_t>(channel)][static_cast<std::size_t>(kind)];
            if (alarm.state != AlarmState::Normal)
                statuses.push_back({channel, static_cast<AlarmKind>(kind), alarm.state, alarm.seq, alarm.value});
        }
    return statuses;
}
