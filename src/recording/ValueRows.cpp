/*
 * Turns a value report into comma-separated text rows, one per group, appended to the caller's
 * string. The instant is formatted once and shared, so the rows of one report differ only in
 * channel, value and aux. An empty report adds nothing.
 */
#include "recording/ValueRows.h"

#include <cstdio>
#include <ctime>

std::string IsoUtcMillis(std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<milliseconds>(when.time_since_epoch()).count();
    // Floor division, so an instant before 1970 still gets 0..999 milliseconds.
    std::time_t seconds = static_cast<std::time_t>(sinceEpoch / 1000);
    long long millis = sinceEpoch % 1000;
    // Division truncates toward zero, so -1 ms gives 0 seconds and -1 milliseconds; the step turns
    // that into second -1 and 999, printed as 1969-12-31T23:59:59.999Z.
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
    return text;
}

void AppendValueRows(std::string& out, const ValueReport& report,
                     std::chrono::system_clock::time_point utc, std::int64_t nanosecondsSinceStart)
{
    if (report.groups.empty())
        return;
    // One instant for the whole report: its groups arrived in one frame.
    const std::string when = IsoUtcMillis(utc);
    const double seconds = static_cast<double>(nanosecondsSinceStart) / 1e9;
    for (const ValueGroup& group : report.groups) {
        char row[96];
        const int length =
            std::snprintf(row, sizeof row, "%s,%.3f,%u,%u,%u,%u\n", when.c_str(), seconds,
                          unsigned{report.seqNr}, unsigned{group.channel}, unsigned{group.value},
                          unsigned{group.aux});
        // snprintf returns the length the full row needs, which can exceed what it stored, so the
        // append is capped at 95 characters, the buffer less its final NUL.
        if (length > 0)
            out.append(row, static_cast<std::size_t>(length) < sizeof row ? static_cast<std::size_t>(length)
                                                                             : sizeof row - 1);
    }
}
