// velmora-cli's alarms: the alarm states of a configured instrument followed
// from the reader's typed stream, each transition printed as it happens, and
// the engineering columns of the CSV rows.
//
// A transition is one line: for a person
//   [alarm] channel 3 H active seq 17 value 512.34
// or as JSON
//   {"alarm": {"channel": 3, "kind": "H", "state": "active", "seq": 17, "value": 512.34}}
// (state active or clear; seq and value where a report caused it; the
// line's alarm has no channel). Numbers are the shortest text that reads
// back to the same double.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "alarms/AlarmEngine.h"
#include "platform/LeafMutex.h"
#include "workers/LineEvents.h"

// The shortest decimal text of value that reads back to the same double.
std::string ShortestNumber(double value);

// One transition as a line (newline included); prefix goes in front of the
// JSON object's "alarm" member (monitor's "\"t\": 1.234, ").
std::string AlarmTransitionLine(const AlarmTransition& transition, bool json, const std::string& prefix = "");

// Follows the value reports on the reader thread and prints every
// transition on out as one write. CheckTime and OnLineVerdict come from
// another thread (the command's tick): the engine is kept under a leaf
// mutex of its own.
class AlarmFollower : public LineObserver {
public:
    // timed: JSON objects carry "t", the seconds since this was made.
    AlarmFollower(const AlarmConfiguration& configuration, std::FILE* out, bool json, bool timed);

    void OnValueReport(const ValueReportSeen& event) override;
    // The stale alarms as of now.
    void CheckTime();
    void OnLineVerdict(bool losing);

private:
    void Print(const std::vector<AlarmTransition>& transitions) REQUIRES(m_mutex);
    double Seconds() const;

    std::FILE* m_out;
    bool m_bJson;
    bool m_bTimed;
    std::chrono::steady_clock::time_point m_start;
    LeafMutex m_mutex;
    AlarmEngine m_engine GUARDED_BY(m_mutex);
    std::vector<AlarmTransition> m_transitions GUARDED_BY(m_mutex);
};

// The CSV's engineering columns: the header's tail ",units,unit" and each
// row's (the value in units, the unit, quoted where it holds a comma or a
// quote). A channel not configured has its raw reading and no unit.
inline constexpr const char* kUnitsCsvHeaderTail = ",units,unit";
// Appends the columns after every row of rows (one row per group of
// report, as AppendValueRows wrote them).
std::string WithUnitColumns(const std::string& rows, const ValueReport& report,
                            const AlarmConfiguration& configuration);
