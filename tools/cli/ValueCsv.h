// velmora-cli monitor --csv and decode --csv: one row per value group,
// written as each value report is taken off the line. The rows themselves
// are the recording's (format/ValueRows.h), so a live table, a
// recording's table and a decoded one are written by one piece of code.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "alarms/AlarmConfiguration.h"
#include "format/ValueRows.h"
#include "workers/LineEvents.h"

// Follows the reader's typed stream; every row of one report carries the
// times of the read that completed it.
class ValueCsvWriter : public LineObserver {
public:
    // Writes the header line at once; the seconds column counts from here.
    // With units, each row has two more columns: the value in the channel's
    // units and the unit (units must outlive the writer).
    explicit ValueCsvWriter(std::FILE* out, const AlarmConfiguration* units = nullptr);

    // The times of each read come from the caller from now on, not from
    // the read events (decode, replaying a capture with its read times).
    void SetReadTime(std::chrono::system_clock::time_point utc, std::int64_t nanosecondsSinceStart);

    void OnChunkRead(const ChunkRead& event) override;
    void OnValueReport(const ValueReportSeen& event) override;

private:
    std::FILE* m_out;
    const AlarmConfiguration* m_pUnits;
    std::chrono::steady_clock::time_point m_start;
    bool m_bTimed = false;        // a read's times are known
    bool m_bCallerTimes = false;  // they come from SetReadTime
    std::chrono::system_clock::time_point m_readUtc;
    std::int64_t m_nReadNs = 0;
};
