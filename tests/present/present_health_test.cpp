// The line-health presenter: the counter rows with their names and three
// figures, the buffered bytes, the driver's counters or that it keeps none,
// the verdict's word and colour, and the history's bars scaled to the
// busiest minute.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

#include "present/HealthPresenter.h"

namespace {

// Gives every counter shown as a row its own value, base plus its place in the table counted from
// 1. A row that reads the wrong counter then shows a wrong number. Keep these in the order of the
// rows when adding a counter, because the test below works out its expected figures from the row
// index.
LineCounters Counting(std::uint64_t base)
{
    LineCounters counters;
    counters.bytesRead = base + 1;
    counters.frames = {base + 2, base + 3, base + 4, base + 5};
    counters.correctedCodewords = base + 6;
    counters.unreadableCodewords = base + 7;
    counters.junkBytes = base + 8;
    counters.interruptedFrames = base + 9;
    counters.interruptedBytes = base + 10;
    counters.overflowBytes = base + 11;
    counters.overlongFrames = base + 12;
    counters.seqGaps = base + 13;
    counters.seqRepeats = base + 14;
    counters.seqCorrupted = base + 15;
    counters.failedReads = base + 16;
    counters.failedWrites = base + 17;
    counters.resetBytes = 999;  // not a row of its own
    return counters;
}

TEST(HealthPresenter, EachCounterRowShowsThisConnectionTheTotalAndTheLastMinute)
{
    LineHealth::Snapshot snapshot;
    // Three bases far enough apart that a mixed-up column shows as clearly as a mixed-up row. The
    // codewords corrected, sixth in the table, must read 106, 1006 and 6.
    snapshot.connection = Counting(100);
    snapshot.total = Counting(1000);
    snapshot.lastMinute = Counting(0);
    snapshot.bufferedBytes = 77;
    snapshot.verdict = HealthVerdict::Correcting;
    snapshot.reason = "3 codewords corrected in the last minute";
    const HealthView health = PresentHealth(snapshot, KernelLineCounters{}, LineHealth::Clock::time_point{});

    const std::vector<std::string> names = HealthCounterNames();
    const std::vector<std::string> identifiers = HealthCounterIdentifiers();
    // The 17 counters listed below plus the buffer's row at the end. The sizes are asserted, not
    // just expected, because the loop indexes all three lists by the same row.
    ASSERT_EQ(health.counters.size(), 18u);
    ASSERT_EQ(names.size(), health.counters.size());
    ASSERT_EQ(identifiers.size(), health.counters.size());
    // The rows in an operator's words, each beside the name velmora-cli's
    // line and the JSON give it (none for the window's own counter).
    const std::pair<const char*, const char*> expected[] = {
        {"bytes read", "bytes_read"},
        {"frames E", "frames E"},
        {"frames O", "frames O"},
        {"frames V", "frames V"},
        {"frames C", "frames C"},
        {"codewords corrected", "corrected_codewords"},
        {"codewords unreadable", "unreadable_codewords"},
        {"bytes before a frame (noise)", "junk_bytes"},
        {"frames cut off by the next", "interrupted_frames"},
        {"bytes of frames cut off", "interrupted_bytes"},
        {"bytes dropped, buffer full", "overflow_bytes"},
        {"frames too long, passed over", "overlong_frames"},
        {"reports missing", "seq_gaps"},
        {"reports repeated", "seq_repeats"},
        {"report numbers corrupted", ""},
        {"reads failed", "failed_reads"},
        {"writes failed", "failed_writes"},
    };
    // All counters are zero here because only the field names in the line are looked for, not
    // their values.
    const std::string line = HealthLine(LineCounters{}, 0);
    for (std::size_t row = 0; row < std::size(expected); ++row) {
        const auto& [name, identifier] = expected[row];
        SCOPED_TRACE(name);
        const HealthCounterRow& counter = health.counters[row];
        EXPECT_EQ(counter.name, name);
        EXPECT_EQ(names[row], name);
        EXPECT_EQ(counter.identifier, identifier);
        EXPECT_EQ(identifiers[row], identifier);
        // Every identifier is one the CLI prints.
        const std::string field = std::string(identifier).substr(0, std::string(identifier).find(' '));
        // The identifier is cut at its first blank, so "frames E" is searched as "frames="; one
        // without a blank stays whole. An empty identifier is skipped because a bare equals sign
        // would match any field.
        if (!field.empty()) {
            EXPECT_NE(line.find(field + "="), std::string::npos) << line;
        }
        // The row index starts at 0 and the values at base + 1, hence the extra one.
        EXPECT_EQ(counter.connection, std::to_string(100 + row + 1));
        EXPECT_EQ(counter.total, std::to_string(1000 + row + 1));
        EXPECT_EQ(counter.lastMinute, std::to_string(row + 1));
    }
    // The buffer's fill is a single figure in the snapshot, with no share per connection or per
    // minute, so only the total column is filled and the other two stay blank.
    const HealthCounterRow& buffered = health.counters.back();
    EXPECT_EQ(buffered.name, "bytes waiting in the buffer");
    EXPECT_EQ(buffered.identifier, "buffered_bytes");
    EXPECT_EQ(buffered.connection, "");
    EXPECT_EQ(buffered.total, "77");
    EXPECT_EQ(buffered.lastMinute, "");
    EXPECT_EQ(HealthCounterHeaders(), (std::vector<std::string>{"counter", "this connection", "total", "last minute"}));

    EXPECT_EQ(health.verdict, "correcting");
    EXPECT_EQ(health.reason, snapshot.reason);
    EXPECT_EQ(health.verdictColour, (Rgb{0xE6, 0x9F, 0x00}));
}

// The snapshots hold no counts at all, only a verdict. The presenter must therefore show the
// verdict it is given and not work out one of its own: Losing reads losing even with every counter
// at zero.
TEST(HealthPresenter, VerdictsHaveColoursThatStayApart)
{
    const struct {
        HealthVerdict verdict;
        const char* word;
        Rgb colour;
        Rgb text;
    } cases[] = {
        {HealthVerdict::Clean, "clean", {0x00, 0x72, 0xB2}, {0xFF, 0xFF, 0xFF}},
        {HealthVerdict::Correcting, "correcting", {0xE6, 0x9F, 0x00}, {0x00, 0x00, 0x00}},
        {HealthVerdict::Losing, "losing", {0xCC, 0x00, 0x66}, {0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        LineHealth::Snapshot snapshot;
        snapshot.verdict = c.verdict;
        const HealthView health = PresentHealth(snapshot, KernelLineCounters{}, LineHealth::Clock::time_point{});
        EXPECT_EQ(health.verdict, c.word);
        EXPECT_EQ(health.verdictColour, c.colour) << c.word;
        EXPECT_EQ(health.verdictTextColour, c.text) << c.word;
        // The banner's text reads on its background for low vision too.
        EXPECT_GE(ContrastRatio(health.verdictTextColour, health.verdictColour), LEGIBLE_CONTRAST) << c.word;
    }
}

// The ratio is the lighter luminance plus 0.05 over the darker plus 0.05. Black and white give
// 1.05 / 0.05 = 21, and equal colours give 1.
TEST(HealthPresenter, ContrastIsWcagsRatioOfRelativeLuminances)
{
    const struct {
        Rgb first;
        Rgb second;
        double ratio;
    } cases[] = {
        {{0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}, 21.0},
        {{0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00}, 21.0},  // order does not matter
        {{0x77, 0x77, 0x77}, {0x77, 0x77, 0x77}, 1.0},
        {{0x77, 0x77, 0x77}, {0xFF, 0xFF, 0xFF}, 4.48},  // the grey just short of 4.5:1
        {{0xE6, 0x9F, 0x00}, {0xFF, 0xFF, 0xFF}, 2.25},  // white on the orange: why its text is black
    };
    // The expected ratios are rounded to two decimals, which the tolerance allows for.
    for (const auto& c : cases)
        EXPECT_NEAR(ContrastRatio(c.first, c.second), c.ratio, 0.01);
    // Full red has a linear value of 1 and the other two channels add nothing, so what is left is
    // red's weight alone.
    EXPECT_NEAR(RelativeLuminance({0xFF, 0x00, 0x00}), 0.2126, 1e-4);
}

TEST(HealthPresenter, TheDriversCountersOrThatItKeepsNone)
{
    // Distinct counts in the order of the names, so the row index plus one gives the expected
    // figure and a swapped pair would show.
    KernelLineCounters kernel;
    kernel.framing = 1;
    kernel.parity = 2;
    kernel.overrun = 3;
    kernel.bufferOverrun = 4;
    kernel.breaks = 5;
    const std::vector<std::string> names{"framing", "parity", "overrun", "buffer overrun", "breaks"};
    EXPECT_EQ(DriverCounterNames(), names);

    // The flag that says the device keeps counters is still unset, so the words must appear even
    // though the counts are not zero. An operator could otherwise take a figure nobody keeps for a
    // real one.
    const HealthView none = PresentHealth({}, kernel, {});
    ASSERT_EQ(none.driver.size(), 5u);
    for (const DriverCounterRow& row : none.driver)
        EXPECT_EQ(row.value, "not kept by this device");

    // Only the flag changes; the same counts now appear as numbers.
    kernel.kept = true;
    const HealthView kept = PresentHealth({}, kernel, {});
    for (std::size_t row = 0; row < kept.driver.size(); ++row) {
        EXPECT_EQ(kept.driver[row].name, names[row]);
        EXPECT_EQ(kept.driver[row].value, std::to_string(row + 1));
    }
}

TEST(HealthPresenter, HistoryBarsScaleToTheBusiestMinuteNewestOnTheRight)
{
    // The extra 30 seconds check that the minute is cut off and not rounded: it must come out as
    // 1000, not 1001.
    const LineHealth::Clock::time_point now{std::chrono::minutes(1000) + std::chrono::seconds(30)};
    LineHealth::Snapshot snapshot;
    // Each entry is a minute, the count drawn upwards and the count drawn downwards.
    snapshot.history = {{940, 50, 0}, {941, 40, 0}, {990, 10, 20}, {1000, 0, 5}};
    const HealthView health = PresentHealth(snapshot, {}, now);
    EXPECT_EQ(health.nowMinute, 1000);

    // 60 slots of 2 pixels ending at 130, scaled to the busiest minute the
    // history holds (50 corrected); the minute 60 ago is out of the hour.
    const std::vector<HealthHistoryBar> bars = HealthHistoryBars(health.history, health.nowMinute, 130, 120, 20);
    // Of the four minutes 940 is left out, being 60 before now, while 941 at 59 before is the
    // oldest one drawn.
    ASSERT_EQ(bars.size(), 3u);
    // A bar starts at the right edge less two pixels for each minute back, counting the present
    // one. For 941 that is 1000 - 941 + 1 = 60 slots, so x is 130 - 120 = 10.
    EXPECT_DOUBLE_EQ(bars[0].x, 130 - 60 * 2);
    // 40 of the busiest 50 fills 16 of the 20 pixels. Scaled to the visible minutes only, this bar
    // would be the full 20 high.
    EXPECT_DOUBLE_EQ(bars[0].up, 20 * 40.0 / 50);
    EXPECT_DOUBLE_EQ(bars[1].x, 130 - 11 * 2);
    // Both directions share one scale, so the halves can be compared: 10 upwards gives 4 pixels
    // and 20 downwards gives 8.
    EXPECT_DOUBLE_EQ(bars[1].up, 20 * 10.0 / 50);
    EXPECT_DOUBLE_EQ(bars[1].down, 20 * 20.0 / 50);
    EXPECT_DOUBLE_EQ(bars[2].x, 130 - 2) << "this minute, at the right edge";
    EXPECT_DOUBLE_EQ(bars[2].slot, 2);
    EXPECT_DOUBLE_EQ(bars[2].down, 20 * 5.0 / 50);

    // A quiet hour: no division by nothing.
    const std::vector<HealthHistoryBar> quiet = HealthHistoryBars({{999, 0, 0}}, 1000, 130, 120, 20);
    // A minute without counts still gets its bar, with no height. Dividing zero by zero would give
    // a NaN, which fails the comparison with 0 below.
    ASSERT_EQ(quiet.size(), 1u);
    EXPECT_EQ(quiet[0].up, 0);
}

}  // namespace
