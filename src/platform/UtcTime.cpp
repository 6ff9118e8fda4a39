/*
 * Splits a system-clock instant into UTC calendar fields and milliseconds, and prints them as ISO
 * text.
 */
#include "platform/UtcTime.h"

#include <cstdio>

UtcFields SplitUtc(std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    const long long sinceEpoch = floor<milliseconds>(when).time_since_epoch().count();
    std::time_t seconds = static_cast<std::time_t>(sinceEpoch / 1000);
    long long millis = sinceEpoch % 1000;
    // Division truncates towards zero, so -1 ms gives second 0 and remainder -1; the borrow turns
    // that into second -1 and 999 ms, 23:59:59.999 on the last day of 1969.
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    UtcFields fields;
    gmtime_r(&seconds, &fields.utc);
    fields.millis = static_cast<int>(millis);
    return fields;
}

std::string IsoUtcMillis(std::chrono::system_clock::time_point when)
{
    const UtcFields f = SplitUtc(when);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", f.utc.tm_year + 1900,
                  f.utc.tm_mon + 1, f.utc.tm_mday, f.utc.tm_hour, f.utc.tm_min, f.utc.tm_sec, f.millis);
    return text;
}
