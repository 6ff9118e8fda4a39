// When each channel last reported: a follower of the typed stream that keeps,
// per channel, the time of the last value report that carried it, so a view
// can show a reading that has not been renewed for a while as stale (its
// text stays what the console shows). Lock-free: one atomic a channel,
// written on the reader thread, read on any.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include "workers/LineEvents.h"

class ChannelFreshness : public LineObserver {
public:
    using Clock = std::chrono::steady_clock;

    void OnValueReport(const ValueReportSeen& event) override;

    // Seconds since a report carried the channel, or none when none has.
    std::optional<double> AgeOf(int channel, Clock::time_point now = Clock::now()) const;
    std::array<std::optional<double>, 16> Ages(Clock::time_point now = Clock::now()) const;

private:
    // Nanoseconds of the steady clock; 0 for never.
    std::array<std::atomic<std::int64_t>, 16> m_lastSeen{};
};
