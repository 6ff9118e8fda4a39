/*
 * Turns a channel number and the age of its last report into a stale flag and a hover hint, with
 * the age cut down to whole units.
 */
#include "present/ReadingFreshness.h"

#include <cmath>

std::string ChannelName(int channel)
{
    return std::string("A/D-") + "0123456789ABCDEF"[channel & 0xF];
}

ReadingLook LookOfReading(int channel, std::optional<double> age)
{
    ReadingLook look;
    if (!age || *age < kStaleReadingSeconds)
        return look;
    look.stale = true;
    const double seconds = std::floor(*age);
    std::string howLong;
    // 119.9 s reads "119 s", 120 s "2 min", 7200 s "2 h".
    if (seconds < 120)
        howLong = std::to_string(static_cast<long long>(seconds)) + " s";
    else if (seconds < 7200)
        howLong = std::to_string(static_cast<long long>(seconds / 60)) + " min";
    else
        howLong = std::to_string(static_cast<long long>(seconds / 3600)) + " h";
    look.hint = ChannelName(channel) + ": no report for " + howLong;
    return look;
}
