#include "stats/ChannelStats.h"

#include <cmath>

void AddReading(ChannelStats& stats, int channel, std::uint16_t value)
{
    if (channel < 0 || channel >= CHANNEL_COUNT)
        return;
    const double x = value;
    // The first reading of a series replaces whatever sum was left.
    if (stats.count[channel] == 0)
        stats.sum[channel] = x;
    else
        stats.sum[channel] = x + stats.sum[channel];
    stats.count[channel] = stats.count[channel] + 1;
    // Distance of this reading from the mean as it stands now, this reading
    // included; earlier terms are never revised.
    const double d = (1.0 / stats.count[channel]) * stats.sum[channel] - x;
    stats.sumSqDev[channel] = stats.sumSqDev[channel] + d * d;
}

ChannelReadingTexts ApplyValueReport(ChannelStats& stats, const ValueReport& report)
{
    ChannelReadingTexts readings;
    for (const ValueGroup& group : report.groups) {
        if (group.channel >= CHANNEL_COUNT)
            continue;
        AddReading(stats, group.channel, group.value);
        readings[group.channel].Format("%ld", static_cast<long>(group.value));
    }
    return readings;
}

void ResetChannelStats(ChannelStats& stats)
{
    for (int channel = 0; channel < CHANNEL_COUNT; ++channel) {
        stats.sumSqDev[channel] = 0.0;
        stats.sum[channel] = 0.0;
        stats.count[channel] = 0;
    }
}

// After the first reading of a series this is 0 / 0 (not a number), and for
// a channel read in the report that performed a reset 0 / -1 (negative zero);
// the text is whatever the C library makes of them.
CString FormatDeviation(const ChannelStats& stats, int channel)
{
    CString text;
    if (channel < 0 || channel >= CHANNEL_COUNT)
        return text;
    const double divisor = static_cast<double>(stats.count[channel] - 1);
    const double deviation = std::sqrt(stats.sumSqDev[channel] / divisor);
    // A NaN's sign is printed by glibc ("-nan") but not by Windows' C
    // library: the text is glibc's everywhere.
    if (std::isnan(deviation)) {
        text = std::signbit(deviation) ? "-nan" : " nan";
        return text;
    }
    text.Format("%4.4g", deviation);
    return text;
}

void PublishChannelReadingsTo(ChannelStats& stats, std::array<CString, CHANNEL_COUNT>& readTexts,
                              std::array<CString, CHANNEL_COUNT>& stdevTexts,
                              const ChannelReadingTexts& readings)
{
    // The reset takes effect after this report's readings were added, so
    // they are discarded with the rest; the marker stays until a report
    // carries channel 0 and its deviation text replaces it.
    if (stdevTexts[0] == "-1")
        ResetChannelStats(stats);
    for (int channel = 0; channel < CHANNEL_COUNT; ++channel) {
        const auto i = static_cast<std::size_t>(channel);
        if (readings[i].IsEmpty())
            continue;
        readTexts[i] = readings[i];
        stdevTexts[i] = FormatDeviation(stats, channel);
    }
}
