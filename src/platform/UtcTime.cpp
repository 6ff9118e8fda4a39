/*
 * Turns a system_clock instant into UTC calendar fields or ISO text, rounded down to the
 * millisecond. IsoUtcMillis fills a fixed template through PutDigits for years 0 to 9999; other
 * years go through SplitUtc and snprintf.
 */
#include "platform/UtcTime.h"

#include <cstdio>

UtcFields SplitUtc(std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    const long long sinceEpoch = floor<milliseconds>(when).time_since_epoch().count();
    std::time_t seconds = static_cast<std::time_t>(sinceEpoch / 1000);
    long long millis = sinceEpoch % 1000;
    // Division truncates toward zero, so an instant before 1970 can leave a negative remainder: -1
    // ms gives second 0 and -1, corrected here to second -1 and 999.
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    UtcFields fields;
    gmtime_r(&seconds, &fields.utc);
    fields.millis = static_cast<int>(millis);
    return fields;
}

namespace {

// Writes from the last digit back, padding with zeros; higher digits that do not fit are dropped,
// and no NUL is added.
void PutDigits(char* at, int value, int digits)
{
    for (int i = digits - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

}  // namespace

std::string IsoUtcMillis(std::chrono::system_clock::time_point when)
{
    // The calendar by arithmetic, without gmtime and printf: the reader
    // writes one for every value report it publishes and every alarm.
    using namespace std::chrono;
    const auto millis = floor<milliseconds>(when);
    const auto day = floor<days>(millis);
    const year_month_day date{day};
    const int year = static_cast<int>(date.year());
    if (year >= 0 && year <= 9999) {
        const long long ms = (millis - day).count();
        // ms counts from midnight: 47655123 gives second 47655, written as 13:14:15, and .123 from
        // the remainder.
        const int second = static_cast<int>(ms / 1000);
        char text[] = "0000-00-00T00:00:00.000Z";
        PutDigits(text, year, 4);
        PutDigits(text + 5, static_cast<int>(static_cast<unsigned>(date.month())), 2);
        PutDigits(text + 8, static_cast<int>(static_cast<unsigned>(date.day())), 2);
        PutDigits(text + 11, second / 3600, 2);
        PutDigits(text + 14, second / 60 % 60, 2);
        PutDigits(text + 17, second % 60, 2);
        PutDigits(text + 20, static_cast<int>(ms % 1000), 3);
        // Leaves out the literal's terminating NUL.
        return std::string(text, sizeof text - 1);
    }
    const UtcFields f = SplitUtc(when);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", f.utc.tm_year + 1900,
                  f.utc.tm_mon + 1, f.utc.tm_mday, f.utc.tm_hour, f.utc.tm_min, f.utc.tm_sec, f.millis);
    return text;
}
