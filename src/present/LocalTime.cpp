/*
 * Turns a UTC instant in milliseconds into local clock text, or into the local clock's lead over
 * UTC at that instant. Both start from one split into whole seconds, milliseconds and the C
 * library's local fields. The lead comes from reading those fields back as if they were UTC, so
 * daylight saving is that of the instant asked about, not of today.
 */
#include "present/LocalTime.h"

#include <cstdio>
#include <ctime>

namespace {

struct LocalFields {
    std::tm local{};
    std::int64_t seconds = 0;  // since 1970 UTC, rounded down
    int millis = 0;
};

LocalFields SplitLocal(std::int64_t utcMillis)
{
    LocalFields fields;
    fields.seconds = utcMillis / 1000;
    fields.millis = static_cast<int>(utcMillis % 1000);
    // Division truncates towards zero, so -1 ms splits into 0 s and -1 ms; this makes it -1 s and
    // 999 ms.
    if (fields.millis < 0) {
        fields.millis += 1000;
        --fields.seconds;
    }
    const auto seconds = static_cast<std::time_t>(fields.seconds);
    localtime_r(&seconds, &fields.local);
    return fields;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day)
{
    // Years run from March, which puts the leap day last; January and February belong to the year
    // before.
    year -= month <= 2 ? 1 : 0;
    // Subtracting 399 rounds negative years down: year -1 falls in era -1, not 0.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

}  // namespace

std::string LocalClockText(std::int64_t utcMillis, ClockText precision)
{
    const LocalFields fields = SplitLocal(utcMillis);
    char text[32];
    switch (precision) {
    case ClockText::Minutes:
        std::snprintf(text, sizeof text, "%02d:%02d", fields.local.tm_hour, fields.local.tm_min);
        break;
    case ClockText::Seconds:
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", fields.local.tm_hour, fields.local.tm_min,
                      fields.local.tm_sec);
        break;
    case ClockText::Millis:
        std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", fields.local.tm_hour, fields.local.tm_min,
                      fields.local.tm_sec, fields.millis);
        break;
    }
    return text;
}

int LocalOffsetSeconds(std::int64_t utcMillis)
{
    const LocalFields fields = SplitLocal(utcMillis);
    const std::tm& local = fields.local;
    // Two hours ahead of UTC, the fields read as UTC give 7200 seconds more than the instant.
    const std::int64_t asIfUtc = DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) * 86400
                                 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return static_cast<int>(asIfUtc - fields.seconds);
}
