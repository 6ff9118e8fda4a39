/*
 * Turns a line health snapshot and the driver's counts into display texts, colours and the
 * measures of the history's bars. One table drives the counters: PresentHealth and the lists of
 * names and identifiers walk it in the same order and add the buffer's row last, so a row number
 * means the same counter in each. Text colours are worked out from the background by contrast, not
 * listed. Nothing is kept between calls; the current time comes in as an argument.
 */
#include "present/HealthPresenter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>

namespace {

// Each row in an operator's words, beside the name velmora-cli's line and
// the JSON give the same counter (none: a counter of the window alone).
struct CounterRow {
    const char* name;
    const char* identifier;
    // A plain function pointer, so the table's lambdas can't capture. PresentHealth calls it once
    // for each of the three sets of counters: connection, total and last minute.
    std::uint64_t (*value)(const LineCounters&);
};

// The order here is the order of the rows shown, and a new entry appears in the names, the
// identifiers and the view alike.
const CounterRow kCounterRows[] = {
    {"bytes read", "bytes_read", [](const LineCounters& c) { return c.bytesRead; }},
    {"frames E", "frames E", [](const LineCounters& c) { return c.frames[0]; }},
    {"frames O", "frames O", [](const LineCounters& c) { return c.frames[1]; }},
    {"frames V", "frames V", [](const LineCounters& c) { return c.frames[2]; }},
    {"frames C", "frames C", [](const LineCounters& c) { return c.frames[3]; }},
    {"codewords corrected", "corrected_codewords", [](const LineCounters& c) { return c.correctedCodewords; }},
    {"codewords unreadable", "unreadable_codewords", [](const LineCounters& c) { return c.unreadableCodewords; }},
    {"bytes before a frame (noise)", "junk_bytes", [](const LineCounters& c) { return c.junkBytes; }},
    {"frames cut off by the next", "interrupted_frames", [](const LineCounters& c) { return c.interruptedFrames; }},
    {"bytes of frames cut off", "interrupted_bytes", [](const LineCounters& c) { return c.interruptedBytes; }},
    {"bytes dropped, buffer full", "overflow_bytes", [](const LineCounters& c) { return c.overflowBytes; }},
    {"frames too long, passed over", "overlong_frames", [](const LineCounters& c) { return c.overlongFrames; }},
    {"reports missing", "seq_gaps", [](const LineCounters& c) { return c.seqGaps; }},
    {"reports repeated", "seq_repeats", [](const LineCounters& c) { return c.seqRepeats; }},
    {"report numbers corrupted", "", [](const LineCounters& c) { return c.seqCorrupted; }},
    {"reads failed", "failed_reads", [](const LineCounters& c) { return c.failedReads; }},
    {"writes failed", "failed_writes", [](const LineCounters& c) { return c.failedWrites; }},
};
// Below the counters: what the receive buffer holds now, a figure without
// a connection's or a minute's share.
constexpr const char* kBufferedName = "bytes waiting in the buffer";
constexpr const char* kBufferedIdentifier = "buffered_bytes";

// In the order of the values array in PresentHealth, which is matched to these names by index.
const char* const kDriverNames[] = {"framing", "parity", "overrun", "buffer overrun", "breaks"};

}  // namespace

// The alarm tones use these colours too, so a change here reaches beyond the line health.
Rgb VerdictColour(HealthVerdict verdict)
{
    switch (verdict) {
    case HealthVerdict::Clean:
        return {0x00, 0x72, 0xB2};
    case HealthVerdict::Correcting:
        return {0xE6, 0x9F, 0x00};
    case HealthVerdict::Losing:
        return {0xCC, 0x00, 0x66};
    }
    return {0xA0, 0xA0, 0xA4};  // grey
}

Rgb VerdictTextColour(HealthVerdict verdict)
{
    return TextColourOn(VerdictColour(verdict));
}

// Takes white or black, whichever contrasts more, and white on a tie. On the orange E6 9F 00 white
// reaches about 2.3 and black about 9.3, so the text is black; on the blue 00 72 B2 it is about
// 5.2 against 4.1, so white.
Rgb TextColourOn(const Rgb& background)
{
    constexpr Rgb white{0xFF, 0xFF, 0xFF};
    constexpr Rgb black{0x00, 0x00, 0x00};
    return ContrastRatio(background, white) >= ContrastRatio(background, black) ? white : black;
}

// Undoes the sRGB curve for each channel before weighting them. The weights add up to 1, so black
// gives 0 and white 1.
double RelativeLuminance(const Rgb& colour)
{
    const auto linear = [](std::uint8_t channel) {
        // Dividing by 255.0 keeps the fraction; whole-number division would give 0 for every value
        // below 255.
        const double value = channel / 255.0;
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) + 0.0722 * linear(colour.blue);
}

double ContrastRatio(const Rgb& first, const Rgb& second)
{
    const double a = RelativeLuminance(first);
    const double b = RelativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

std::vector<std::string> HealthCounterHeaders()
{
    return {"counter", "this connection", "total", "last minute"};
}

std::vector<std::string> HealthCounterNames()
{
    std::vector<std::string> names;
    for (const CounterRow& row : kCounterRows)
        names.emplace_back(row.name);
    names.emplace_back(kBufferedName);
    return names;
}

std::vector<std::string> HealthCounterIdentifiers()
{
    std::vector<std::string> identifiers;
    // An empty identifier still takes its place in the list, or the later ones would no longer
    // line up with their names.
    for (const CounterRow& row : kCounterRows)
        identifiers.emplace_back(row.identifier);
    identifiers.emplace_back(kBufferedIdentifier);
    return identifiers;
}

std::vector<std::string> DriverCounterHeaders()
{
    return {"driver counter", "since the port opened"};
}

std::vector<std::string> DriverCounterNames()
{
    return {std::begin(kDriverNames), std::end(kDriverNames)};
}

HealthView PresentHealth(const LineHealth::Snapshot& snapshot, const KernelLineCounters& kernel,
                         LineHealth::Clock::time_point now)
{
    HealthView view;
    view.verdict = VerdictWord(snapshot.verdict);
    view.reason = snapshot.reason;
    view.verdictColour = VerdictColour(snapshot.verdict);
    view.verdictTextColour = VerdictTextColour(snapshot.verdict);
    for (const CounterRow& row : kCounterRows)
        view.counters.push_back({row.name, row.identifier, std::to_string(row.value(snapshot.connection)),
                                 std::to_string(row.value(snapshot.total)),
                                 std::to_string(row.value(snapshot.lastMinute))});
    // The figure goes in the total column; the connection and last minute columns stay blank.
    view.counters.push_back(
        {kBufferedName, kBufferedIdentifier, std::string(), std::to_string(snapshot.bufferedBytes), std::string()});

    const std::uint64_t values[] = {kernel.framing, kernel.parity, kernel.overrun, kernel.bufferOverrun,
                                    kernel.breaks};
    // A device that keeps no counts gets words, because zeros would read as a line without errors.
    for (std::size_t row = 0; row < std::size(kDriverNames); ++row)
        view.driver.push_back({kDriverNames[row], kernel.kept ? std::to_string(values[row]) : "not kept by this device"});

    view.history = snapshot.history;
    // Whole minutes since the clock's epoch. HealthHistoryBars subtracts each tally's minute from
    // this number, so both must be counted from the same start.
    view.nowMinute = std::chrono::duration_cast<std::chrono::minutes>(now.time_since_epoch()).count();
    return view;
}

// Gives one bar for each tally within the time span, the newest at the right edge. Corrected and
// lost share one scale, so their heights can be compared: with a peak of 8 and a halfHeight of 40,
// 2 corrected and 8 lost give heights of 10 and 40.
std::vector<HealthHistoryBar> HealthHistoryBars(const std::vector<LineHealth::MinuteTally>& history,
                                                std::int64_t nowMinute, double right, double width,
                                                double halfHeight)
{
    std::vector<HealthHistoryBar> bars;
    // Starting at 1 keeps the divisions below from dividing by zero when every tally is zero.
    std::uint64_t peak = 1;
    for (const auto& tally : history)
        peak = std::max({peak, tally.corrected, tally.lost});
    const double slot = width / LineHealth::HISTORY_MINUTES;
    for (const auto& tally : history) {
        const double age = static_cast<double>(nowMinute - tally.minute);
        // Leaves out tallies later than nowMinute and those too old for a slot, which would fall
        // outside the width.
        if (age < 0 || age >= LineHealth::HISTORY_MINUTES)
            continue;
        // The left edge comes first: age 0 starts one slot left of right and ends at it, and each
        // further minute moves the bar one slot left.
        bars.push_back({right - (age + 1) * slot, slot,
                        halfHeight * static_cast<double>(tally.corrected) / static_cast<double>(peak),
                        halfHeight * static_cast<double>(tally.lost) / static_cast<double>(peak)});
    }
    return bars;
}
