// The session's alarms: its instrument's channel configuration and the
// alarm states worked out from every value report, on the reader thread,
// while views take snapshots and the operator acknowledges on the front
// end's thread. Without a configuration it does nothing.
//
// Transitions are kept, newest last, up to kRecentTransitions, each with the
// UTC time it happened, for an Alarms window's "recent" list.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "alarms/AlarmEngine.h"
#include "platform/LeafMutex.h"
#include "workers/LineEvents.h"

inline constexpr std::size_t kRecentTransitions = 500;

struct TimedAlarmTransition {
    std::chrono::system_clock::time_point utc;
    AlarmTransition transition;
};

struct AlarmSnapshot {
    bool configured = false;
    std::vector<AlarmStatus> alarms;                 // every alarm not normal (AlarmEngine::Snapshot)
    std::vector<TimedAlarmTransition> recent;        // oldest first
    std::uint64_t transitions = 0;                   // since the configuration was set
};

class AlarmWatch : public LineObserver {
public:
    using Clock = std::chrono::steady_clock;

    // A new configuration: every alarm back to normal, the stale clocks
    // start now. None: alarms off.
    void SetConfiguration(const std::optional<AlarmConfiguration>& configuration, Clock::time_point now = Clock::now());
    std::optional<AlarmConfiguration> Configuration() const;

    // On the reader thread.
    void OnValueReport(const ValueReportSeen& event) override;
    // The stale alarms and the line's verdict as of now (front end's thread).
    void Check(bool lineLosing, Clock::time_point now = Clock::now());

    bool Acknowledge(int channel, AlarmKind kind);
    int AcknowledgeAll();
    AlarmSnapshot Snapshot() const;

private:
    void Keep(std::vector<AlarmTransition>& transitions) REQUIRES(m_mutex);

    mutable LeafMutex m_mutex;
    Clock::time_point m_start GUARDED_BY(m_mutex) = Clock::now();
    std::unique_ptr<AlarmEngine> m_engine GUARDED_BY(m_mutex);
    std::deque<TimedAlarmTransition> m_recent GUARDED_BY(m_mutex);
    std::uint64_t m_nTransitions GUARDED_BY(m_mutex) = 0;
    std::vector<AlarmTransition> m_scratch GUARDED_BY(m_mutex);
};
