// Whether a reading box still shows the line's news: a channel that has not
// reported for a while keeps its last value in the box (its text never
// changes), but the box looks stale, and its hint says for how long.
#pragma once

#include <optional>
#include <string>

// A channel as the column headings name it: A/D-0 … A/D-9, A/D-A … A/D-F.
std::string ChannelName(int channel);

// A channel is stale once no value report has carried it for this long: the
// instrument reports every channel several times a second when it streams.
inline constexpr double kStaleReadingSeconds = 5.0;

struct ReadingLook {
    bool stale = false;
    // For the box's hover text: "A/D-B: no report for 12 s"; empty while fresh.
    std::string hint;
};

// channel 0..15; age: seconds since a value report carried it (none: never,
// and the box still shows its start value, which is not stale news).
ReadingLook LookOfReading(int channel, std::optional<double> age);
