// velmora-cli monitor --csv: one row per value group, written as each value
// report is taken off the line.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "workers/LineEvents.h"

// "2026-12-15T13:14:15.123Z": UTC, milliseconds.
std::string IsoUtcMillis(std::chrono::system_clock::time_point when);

// Follows the reader's typed stream; every row of one report carries the
// moment the report reached the writer.
class ValueCsvWriter : public LineObserver {
public:
    // Writes the header line at once; the seconds column counts from here.
    explicit ValueCsvWriter(std::FILE* out);

    void OnValueReport(const ValueReportSeen& event) override;

private:
    std::FILE* m_out;
    std::chrono::steady_clock::time_point m_start;
};
