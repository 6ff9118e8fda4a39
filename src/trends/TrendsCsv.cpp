/*
 * Turns trend rows into CSV text and saves that text to a file. SaveTrendRowsCsv opens the file,
 * has FormatTrendRowsCsv build the whole text in memory and writes it in one call.
 */
#include "trends/TrendsCsv.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/UtcTime.h"

std::string UtcMillisText(std::int64_t utcMicros)
{
    return IsoUtcMillis(std::chrono::system_clock::time_point(std::chrono::microseconds(utcMicros)));
}

std::string FormatTrendRowsCsv(const std::vector<TrendRow>& rows)
{
    std::string csv = TRENDS_CSV_HEADER;
    csv += '\n';
    csv.reserve(rows.size() * 48 + csv.size());
    // The rows of one instant share its time text.
    std::int64_t textFor = 0;
    std::string time;
    for (const TrendRow& row : rows) {
        // The empty check catches the first row: with utcMicros 0 it would match the initial
        // textFor and print no time.
        if (time.empty() || row.utcMicros != textFor) {
            time = UtcMillisText(row.utcMicros);
            textFor = row.utcMicros;
        }
        char line[128];
        if (row.hasSeq)
            std::snprintf(line, sizeof line, "%s,%.3f,%u,%d,%u,%u\n", time.c_str(), row.seconds,
                          unsigned{row.seq}, row.channel, unsigned{row.value}, unsigned{row.aux});
        else
            std::snprintf(line, sizeof line, "%s,%.3f,,%d,%u,\n", time.c_str(), row.seconds, row.channel,
                          unsigned{row.value});
        csv += line;
    }
    return csv;
}

bool SaveTrendRowsCsv(const std::string& path, const std::vector<TrendRow>& rows, std::string& error)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    const std::string csv = FormatTrendRowsCsv(rows);
    const bool written = std::fwrite(csv.data(), 1, csv.size(), file) == csv.size();
    // fclose may change errno, so the write's reason is kept first. Closing flushes buffered data,
    // so a full disk may show only there, and both results count.
    const int writeErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        error = std::strerror(written ? errno : writeErrno);
        return false;
    }
    return true;
}
