// The Line health window's content without its widgets: the verdict's word,
// reason and colours, the counter table (this connection, total, last
// minute, the bytes buffered), the driver's own counters (or that the
// device keeps none), and the history's bars scaled to their area.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "health/LineHealth.h"
#include "serial/KernelLineCounters.h"

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Colours that stay apart for colour-blind readers too: blue, orange, and a
// red-purple. The banner's text on each is the one of white and black that
// reads at a contrast of 4.5:1 or more (white on blue and red-purple, black
// on orange, where white would be about 2:1).
Rgb VerdictColour(HealthVerdict verdict);
Rgb VerdictTextColour(HealthVerdict verdict);
// The one of white and black that reads better on a background (the same
// rule for every toned cell: the alarm states, the channels' rows).
Rgb TextColourOn(const Rgb& background);

// WCAG's relative luminance (0 black .. 1 white) of an sRGB colour, and the
// contrast ratio of two colours (1 .. 21, the lighter's over the darker's).
double RelativeLuminance(const Rgb& colour);
double ContrastRatio(const Rgb& first, const Rgb& second);
inline constexpr double LEGIBLE_CONTRAST = 4.5;

// One row of the counter table: its name in an operator's words, the name
// velmora-cli and the JSON give it (empty: the window's alone), and its
// three figures (empty where the row has none).
struct HealthCounterRow {
    std::string name;
    std::string identifier;
    std::string connection;
    std::string total;
    std::string lastMinute;
};

// One row of the driver's counters.
struct DriverCounterRow {
    std::string name;
    std::string value;  // "not kept by this device" where the driver keeps none
};

struct HealthView {
    std::string verdict;  // "clean", "correcting", "losing"
    std::string reason;
    Rgb verdictColour;
    Rgb verdictTextColour;
    std::vector<HealthCounterRow> counters;
    std::vector<DriverCounterRow> driver;
    std::vector<LineHealth::MinuteTally> history;
    std::int64_t nowMinute = 0;  // the minute `now` falls in, as the history counts them
};

HealthView PresentHealth(const LineHealth::Snapshot& snapshot, const KernelLineCounters& kernel,
                         LineHealth::Clock::time_point now);

// The tables' headers and their first columns, fixed from the start.
std::vector<std::string> HealthCounterHeaders();
std::vector<std::string> HealthCounterNames();
// The same rows' names in velmora-cli's line and the JSON.
std::vector<std::string> HealthCounterIdentifiers();
std::vector<std::string> DriverCounterHeaders();
std::vector<std::string> DriverCounterNames();

// The history's minutes as bars, newest on the right: corrected up from
// the middle line, lost down from it, the busiest minute reaching
// halfHeight. A minute's slot starts at x and is `slot` wide.
struct HealthHistoryBar {
    double x = 0;
    double slot = 0;
    double up = 0;
    double down = 0;
};
std::vector<HealthHistoryBar> HealthHistoryBars(const std::vector<LineHealth::MinuteTally>& history,
                                                std::int64_t nowMinute, double right, double width,
                                                double halfHeight);
inline constexpr const char* HEALTH_HISTORY_CAPTION = "per minute, last hour: corrected (up), lost (down)";
