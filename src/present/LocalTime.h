// The local wall clock, as the windows label times with it: the trends'
// time axis and cursor readout. The system's own time zone rules (the C
// library's localtime), as Qt's local time uses them too.
#pragma once

#include <cstdint>
#include <string>

enum class ClockText {
    Minutes,  // "14:03"
    Seconds,  // "14:03:22"
    Millis,   // "14:03:22.517"
};

// The local clock at a wall-clock instant (milliseconds since 1970 UTC).
std::string LocalClockText(std::int64_t utcMillis, ClockText precision);

// How far the local clock is ahead of UTC at that instant, in seconds.
int LocalOffsetSeconds(std::int64_t utcMillis);
