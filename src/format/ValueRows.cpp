/*
 * Formats the groups of one report as comma-separated lines on the caller's string, each repeating
 * the report's time, seconds and number.
 */
#include "format/ValueRows.h"

#include <cstdio>
#include <ctime>

void AppendValueRows(std::string& out, const ValueReport& report,
                     std::chrono::system_clock::time_point utc, std::int64_t nanosecondsSinceStart)
{
    if (report.groups.empty())
        return;
    // One instant for the whole report: its groups arrived in one frame.
    const std::string when = IsoUtcMillis(utc);
    // 1234567890 ns is printed as 1.235.
    const double seconds = static_cast<double>(nanosecondsSinceStart) / 1e9;
    for (const ValueGroup& group : report.groups) {
        char row[96];
        const int length =
            std::snprintf(row, sizeof row, "%s,%.3f,%u,%u,%u,%u\n", when.c_str(), seconds,
                          unsigned{report.seqNr}, unsigned{group.channel}, unsigned{group.value},
                          unsigned{group.aux});
        // snprintf returns the length the full row needs, so a row beyond 95 characters is
        // appended only as far as it was stored; a negative result appends nothing.
        if (length > 0)
            out.append(row, static_cast<std::size_t>(length) < sizeof row ? static_cast<std::size_t>(length)
                                                                             : sizeof row - 1);
    }
}
