// Times as the console writes them: UTC, to the millisecond.
#pragma once

#include <chrono>
#include <ctime>
#include <string>

// The UTC calendar fields of `when` and its milliseconds, rounded down, so an
// instant before 1970 still gets 0..999 milliseconds.
struct UtcFields {
    std::tm utc{};
    int millis = 0;
};
UtcFields SplitUtc(std::chrono::system_clock::time_point when);

// "2026-12-16T13:14:15.123Z"
std::string IsoUtcMillis(std::chrono::system_clock::time_point when);
