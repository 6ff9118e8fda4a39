// The value table's rows: one row per value group, as `velmora-cli monitor
// --csv` prints them and a recording stores them. One implementation for
// both, and for `velmora-cli decode --csv`, so a capture decoded with its
// read times gives the recorded table byte for byte.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/UtcTime.h"  // IsoUtcMillis, the rows' time
#include "protocol/ResponseReports.h"

inline constexpr const char* kValueCsvHeader = "time,seconds,seq,channel,value,aux\n";

// Appends one row per whole group of report: the UTC time, the seconds
// (three decimals) of nanosecondsSinceStart, seq, channel, value, aux. Both
// times are those of the read that completed the report; a report without
// whole groups appends nothing.
void AppendValueRows(std::string& out, const ValueReport& report,
                     std::chrono::system_clock::time_point utc, std::int64_t nanosecondsSinceStart);
