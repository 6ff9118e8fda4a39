// An instrument's channels as the lab knows them: for each of the sixteen
// A/D channels its name, its unit, the scale from the raw reading to that
// unit, its alarm limits and its calibration dates; and how long a channel
// with limits may go without a reading before it is stale. One JSON file per
// instrument, written by hand or from the window:
//
//   {"channels": {
//      "3": {"name": "Inlet pressure", "unit": "kPa",
//            "scale": {"gain": 0.01, "offset": -5.0},
//            "limits": {"HH": 600, "H": 500, "L": 50, "LL": 10,
//                       "deadband": 5, "delay": 2, "latch": false},
//            "calibrated": "2026-11-02", "due": "2027-05-02"}},
//    "stale_after": 5.0}
//
// Reading is strict: an unknown or repeated key, a value of the wrong type
// or out of its range, limits out of order, is an error that names the key
// ("channels.3.scale.table: raw values must increase"), and nothing of the
// file is taken. A calibration due in the past is a warning, not an error.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alarms/ChannelScale.h"

inline constexpr int ALARM_CHANNELS = 16;

// The four limits of a channel, in the order they are evaluated.
enum class LimitKind : std::uint8_t { HH, H, L, LL };
inline constexpr int LIMIT_KINDS = 4;
// "HH", "H", "L", "LL".
const char* LimitName(LimitKind kind);
// HH and H are beyond above their value; L and LL below.
inline bool IsHighLimit(LimitKind kind)
{
    return kind == LimitKind::HH || kind == LimitKind::H;
}

struct ChannelLimits {
    // Indexed by LimitKind; none: the channel has no such limit.
    std::array<std::optional<double>, LIMIT_KINDS> limit{};
    double deadband = 0;  // in units, >= 0
    int delay = 1;        // consecutive evaluations beyond before an alarm, >= 1
    bool latch = false;   // a cleared alarm waits for its acknowledgement

    const std::optional<double>& operator[](LimitKind kind) const { return limit[static_cast<std::size_t>(kind)]; }
    bool Any() const;
    friend bool operator==(const ChannelLimits&, const ChannelLimits&) = default;
};

struct ChannelConfiguration {
    bool present = false;  // the file has an entry for the channel
    std::string name;      // UTF-8, may be empty
    std::string unit;
    ChannelScale scale;
    ChannelLimits limits;
    std::string calibrated;  // "YYYY-MM-DD" or empty
    std::string due;

    bool HasLimits() const { return limits.Any(); }
    friend bool operator==(const ChannelConfiguration&, const ChannelConfiguration&) = default;
};

struct AlarmConfiguration {
    std::array<ChannelConfiguration, ALARM_CHANNELS> channels{};
    // Seconds without a report carrying a channel with limits before it is
    // stale; none: never.
    std::optional<double> staleAfter;

    const ChannelConfiguration& Channel(int channel) const { return channels[static_cast<std::size_t>(channel)]; }
    bool AnyLimits() const;
    friend bool operator==(const AlarmConfiguration&, const AlarmConfiguration&) = default;
};

// A configuration file is small: one larger than this is refused unread.
inline constexpr std::size_t kConfigurationFileLimit = 1024 * 1024;

// Reads the JSON text of a configuration. False with the error, which names
// the key at fault; configuration is left as it was.
bool ParseAlarmConfiguration(std::string_view text, AlarmConfiguration& configuration, std::string& error);
// The same from a file: a regular file of at most kConfigurationFileLimit
// bytes. Errors start with the path.
bool LoadAlarmConfiguration(const std::string& path, AlarmConfiguration& configuration, std::string& error);
// Checks a configuration made in code (the window's editor) by the rules a
// file is read by; false with the error.
bool CheckAlarmConfiguration(const AlarmConfiguration& configuration, std::string& error);

// The configuration as JSON a person reads and edits: channels in number
// order, two spaces an indent, whole numbers without a fraction, every other
// number as the shortest text that reads back to the same double. Read
// back, it gives the same configuration.
std::string AlarmConfigurationText(const AlarmConfiguration& configuration, int indent = 2);
// Writes it to path whole or not at all (a temporary file beside it,
// renamed over it). False with the error.
bool SaveAlarmConfiguration(const std::string& path, const AlarmConfiguration& configuration, std::string& error);

// "channels.3: calibration was due on 2026-05-02" for every channel whose
// due date is before today ("YYYY-MM-DD").
std::vector<std::string> CalibrationWarnings(const AlarmConfiguration& configuration, const std::string& today);
// Whether the channel's calibration is overdue today.
bool CalibrationOverdue(const ChannelConfiguration& channel, const std::string& today);
// Today's date on the local clock, "YYYY-MM-DD".
std::string LocalDateToday();
