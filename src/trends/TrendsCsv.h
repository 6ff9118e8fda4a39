// Export of trend rows as CSV with the columns velmora-cli monitor --csv
// writes (time,seconds,seq,channel,value,aux), so one reader takes both.
// Here seconds count from the model's origin (the console's first read).
// A row of a second older than the full-resolution hour has empty seq and
// aux fields and the second's rounded mean as its value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "trends/TrendsTypes.h"

inline constexpr const char* TRENDS_CSV_HEADER = "time,seconds,seq,channel,value,aux";

// "2026-12-15T13:14:15.123Z": UTC, milliseconds (floored).
std::string UtcMillisText(std::int64_t utcMicros);

// The header line and one line per row.
std::string FormatTrendRowsCsv(const std::vector<TrendRow>& rows);

// Writes the CSV to path; false with the system's reason in error.
bool SaveTrendRowsCsv(const std::string& path, const std::vector<TrendRow>& rows, std::string& error);
