/*
 * Stamps the channels a value report carries with steady-clock nanoseconds, and turns those stamps
 * into ages in seconds on request.
 */
#include "session/ChannelFreshness.h"

void ChannelFreshness::OnValueReport(const ValueReportSeen& event)
{
    if (event.report == nullptr)
        return;
    // One clock read a report, not a group: the line brings 720 groups a second.
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    // 0 means never seen, so a clock count of exactly 0 is stored as 1. Relaxed order is enough
    // because a stamp publishes no other data.
    for (const ValueGroup& group : event.report->groups)
        if (group.channel < m_lastSeen.size())
            m_lastSeen[group.channel].store(now == 0 ? 1 : now, std::memory_order_relaxed);
}

std::optional<double> ChannelFreshness::AgeOf(int channel, Clock::time_point now) const
{
    if (channel < 0 || channel >= static_cast<int>(m_lastSeen.size()))
        return std::nullopt;
    const std::int64_t seen = m_lastSeen[static_cast<std::size_t>(channel)].load(std::memory_order_relaxed);
    if (seen == 0)
        return std::nullopt;
    const std::int64_t nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    // Seen at 2000000000 and asked at 3500000000, the age is 1.5 seconds.
    return static_cast<double>(nowNs - seen) / 1e9;
}

// The ages share one now, but the stamps are loaded one by one, so a report arriving meanwhile may
// show in only some channels.
std::array<std::optional<double>, 16> ChannelFreshness::Ages(Clock::time_point now) const
{
    std::array<std::optional<double>, 16> ages;
    for (int channel = 0; channel < 16; ++channel)
        ages[static_cast<std::size_t>(channel)] = AgeOf(channel, now);
    return ages;
}
