#include "trends/TrendsCsv.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

std::string UtcMillisText(std::int64_t utcMicros)
{
    // Floor division, so an instant before 1970 still gets 0..999 milliseconds.
    std::int64_t millis = utcMicros / 1000 - (utcMicros % 1000 < 0 ? 1 : 0);
    std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    millis %= 1000;
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<long long>(millis));
    return text;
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
    const int writeErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        error = std::strerror(written ? errno : writeErrno);
        return false;
    }
    return true;
}
