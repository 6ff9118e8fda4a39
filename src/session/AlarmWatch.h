// The session's alarms: its instrument's channel configuration and the
// alarm states worked out from every value report, on the reader thread,
// while views take snapshots and the operator acknowledges on the front
// end's thread. Without a configuration it does nothing.
//
// Transitions are kept, newest last, up to kRecentTransitions, each with the
// UTC time it happened (for a reading's, the time of the read that brought
// it), for an Alarms window's "recent" list.
//
// A listener (the session's, which hands the news to the recorder, the
// publisher and the command line) hears every change as it happens: the
// transitions, an acknowledgement, a new configuration, each with the
// alarms not normal afterwards. It is called on the thread that caused the
// change (the reader for readings, the front end's for the rest), one call
// at a time and in the order of the changes: the watch's mutex is held
// across working a change out and telling it, as the line's follower slot
// holds its own (docs/architecture.md), so the listener may take leaves of
// its own but must not call back into the watch.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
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
    AlarmState state = AlarmState::Normal;  // the alarm's state right after it
};

// An alarm not normal, with the time of its last transition.
struct TimedAlarmStatus {
    std::chrono::system_clock::time_point utc;
    AlarmStatus status;
};

// A change the listener hears of.
struct AlarmNews {
    enum class Cause { Transitions, Acknowledged, Configured };
    Cause cause = Cause::Transitions;
    // In force after the change; null: alarms off (the configuration went).
    const AlarmConfiguration* configuration = nullptr;
    std::vector<TimedAlarmTransition> transitions;  // Transitions: in order
    // Every alarm not normal afterwards, where listed; the reader's news
    // leaves it out (working it out for every transition would cost the
    // reader more than the transitions): WithNews gives it.
    bool listed = false;
    std::vector<TimedAlarmStatus> active;
    std::chrono::system_clock::time_point utc;      // when it was told
};

class AlarmListener {
public:
    virtual void OnAlarmNews(const AlarmNews& news) = 0;

protected:
    ~AlarmListener() = default;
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

    // Before the reader starts; it must outlive the watch's use.
    void SetListener(AlarmListener* listener) { m_listener = listener; }

    // A new configuration: every alarm back to normal, the stale clocks
    // start now. None: alarms off.
    void SetConfiguration(const std::optional<AlarmConfiguration>& configuration, Clock::time_point now = Clock::now());
    std::optional<AlarmConfiguration> Configuration() const;

    // On the reader thread.
    void OnChunkRead(const ChunkRead& event) override;
    void OnValueReport(const ValueReportSeen& event) override;
    // The stale alarms and the line's verdict as of now (front end's thread).
    void Check(bool lineLosing, Clock::time_point now = Clock::now());

    bool Acknowledge(int channel, AlarmKind kind);
    int AcknowledgeAll();
    AlarmSnapshot Snapshot() const;

    // Runs now, between two changes, with the alarms as they stand (cause
    // Configured): a part that starts hearing the news (a publisher) takes
    // its first list here and misses nothing after it.
    void WithNews(const std::function<void(const AlarmNews&)>& now);

private:
    void Keep(std::vector<AlarmTransition>& transitions, std::chrono::system_clock::time_point utc) REQUIRES(m_mutex);
    // The alarms not normal now, for the listener.
    std::vector<TimedAlarmStatus> Active() const REQUIRES(m_mutex);
    // Tells the listener, if there is one, with the configuration in force.
    void Tell(AlarmNews& news) REQUIRES(m_mutex);
    // The transitions just kept (m_scratch), with the list where listed.
    void TellTransitions(bool listed) REQUIRES(m_mutex);
    std::chrono::system_clock::time_point& TimeOf(int channel, AlarmKind kind) REQUIRES(m_mutex);
    std::chrono::system_clock::time_point TimeOf(int channel, AlarmKind kind) const REQUIRES(m_mutex);

    AlarmListener* m_listener = nullptr;
    // The reader's alone: the time of the read the next report completes.
    std::chrono::system_clock::time_point m_readUtc = std::chrono::system_clock::now();

    // Held while the listener is told, so news leaves in the order it happened.
    mutable LeafMutex m_mutex;
    Clock::time_point m_start GUARDED_BY(m_mutex) = Clock::now();
    std::unique_ptr<AlarmEngine> m_engine GUARDED_BY(m_mutex);
    std::deque<TimedAlarmTransition> m_recent GUARDED_BY(m_mutex);
    std::uint64_t m_nTransitions GUARDED_BY(m_mutex) = 0;
    std::vector<AlarmTransition> m_scratch GUARDED_BY(m_mutex);
    // The time of each alarm's last transition: the channels' kinds, then the line.
    std::array<std::array<std::chrono::system_clock::time_point, 5>, ALARM_CHANNELS> m_times GUARDED_BY(m_mutex){};
    std::chrono::system_clock::time_point m_lineTime GUARDED_BY(m_mutex);
};
