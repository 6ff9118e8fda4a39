// The alarm states of an instrument's channels, worked out reading by
// reading from its configuration. Whoever follows the line hands over each
// value report's groups in order (OnReading), the time now and then
// (CheckStale) and the line-health verdict (OnLineVerdict); each call adds
// the transitions it caused to a list, in the order they happened.
//
// The rules, for each reading of a channel with limits, each limit present in
// the order HH, H, L, LL:
//  - HH and H are beyond when the value is above the limit, back when it is
//    below the limit less the deadband; L and LL beyond below the limit, back
//    above the limit plus the deadband;
//  - an alarm that is not active becomes active after `delay` consecutive
//    readings beyond; a reading not beyond starts the count again;
//  - an active alarm clears at the first reading back; between beyond and
//    back nothing changes;
//  - with latch, a cleared alarm stays "returned, unacknowledged" until it is
//    acknowledged; an active alarm acknowledged stays active, acknowledged.
// A channel with limits that no report has carried for stale_after seconds
// has a "stale" alarm, cleared by the next reading; a line that is losing
// data has an alarm of the line.
//
// Not thread-safe: the owner keeps it under a lock of its own. Nothing
// allocates per reading unless a transition is added.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "alarms/AlarmConfiguration.h"

// What an alarm is about: one of a channel's limits, the channel gone quiet,
// or the line.
enum class AlarmKind : std::uint8_t { HH, H, L, LL, Stale, Line };
// "HH", "H", "L", "LL", "stale", "losing".
const char* AlarmKindName(AlarmKind kind);

// The four states an alarm may be in.
enum class AlarmState : std::uint8_t {
    Normal,
    Active,                  // condition on, not acknowledged
    ActiveAcknowledged,      // condition on, acknowledged
    ReturnedUnacknowledged,  // condition gone, latched until acknowledged
};
// "normal", "active", "acknowledged", "returned".
const char* AlarmStateName(AlarmState state);

// The condition of an alarm came or went.
struct AlarmTransition {
    int channel = -1;  // -1: the line
    AlarmKind kind = AlarmKind::H;
    bool active = false;    // came (true) or cleared (false)
    std::optional<int> seq;  // the report's sequence number, when a report caused it
    std::optional<double> value;  // the value in units that caused it (limits only)
};

// One alarm not in the normal state.
struct AlarmStatus {
    int channel = -1;
    AlarmKind kind = AlarmKind::H;
    AlarmState state = AlarmState::Normal;
    std::optional<int> seq;       // of the last transition
    std::optional<double> value;  // of the last transition
};

class AlarmEngine {
public:
    // seconds: when following starts (any clock, in seconds), for the stale
    // alarms.
    explicit AlarmEngine(const AlarmConfiguration& configuration, double seconds = 0);

    const AlarmConfiguration& Configuration() const { return m_configuration; }

    // One group of a value report: channel and raw reading, at seconds. A
    // channel of 16 or above, or one without limits, changes nothing.
    void OnReading(int seq, int channel, double raw, double seconds, std::vector<AlarmTransition>& transitions);
    // Channels with limits not read for stale_after seconds by now.
    void CheckStale(double seconds, std::vector<AlarmTransition>& transitions);
    // The line-health verdict: losing data, or not.
    void OnLineVerdict(bool losing, std::vector<AlarmTransition>& transitions);

    // Acknowledges one alarm (channel -1: the line): an active one stays
    // active, acknowledged; a returned one goes back to normal. False when
    // there was nothing to acknowledge.
    bool Acknowledge(int channel, AlarmKind kind);
    // Every alarm; how many changed.
    int AcknowledgeAll();

    AlarmState State(int channel, AlarmKind kind) const;
    // Every alarm not normal: the line first, then by channel and kind.
    std::vector<AlarmStatus> Snapshot() const;

private:
    static constexpr int KINDS = 5;  // HH, H, L, LL, Stale per channel
    struct Alarm {
        AlarmState state = AlarmState::Normal;
        int beyondCount = 0;
        std::optional<int> seq;
        std::optional<double> value;
    };
    Alarm* Find(int channel, AlarmKind kind);
    const Alarm* Find(int channel, AlarmKind kind) const;
    // The condition came or went: the state it leads to, and the transition.
    void Raise(Alarm& alarm, int channel, AlarmKind kind, std::optional<int> seq, std::optional<double> value,
               std::vector<AlarmTransition>& transitions);
    void Clear(Alarm& alarm, bool latch, int channel, AlarmKind kind, std::optional<int> seq,
               std::optional<double> value, std::vector<AlarmTransition>& transitions);

    AlarmConfiguration m_configuration;
    // Which channels have limits, worked out once: asked for every reading.
    std::array<bool, ALARM_CHANNELS> m_hasLimits{};
    std::array<std::array<Alarm, KINDS>, ALARM_CHANNELS> m_alarms{};
    std::array<double, ALARM_CHANNELS> m_lastSeen{};
    Alarm m_line;
};
