/*
 * Checks the running statistics of each channel and the texts published from them. A report first
 * goes through ApplyValueReport, which counts its readings, and then through
 * PublishChannelReadingsTo, which writes the reading and deviation texts; the last test does the
 * same through the dialog. A reset is requested by the text "-1" in channel 0's deviation.
 * Publication is what acts on it, so the readings of the report just applied are lost with the
 * older ones.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/ConsoleProbe.h"
#include "console/ClientDlg.h"
#include "stats/ChannelStats.h"

namespace {

using Texts = std::array<CString, CHANNEL_COUNT>;

// "%4.4g" of not-a-number: the C library writes "nan" or "-nan" depending on
// the sign bit the division left; either way four characters wide.
bool IsNotANumberText(const CString& text)
{
    return text == " nan" || text == "-nan";
}

// One value report as the reader handles it: the report applied to the
// statistics, then the publication.
void HandleReport(ChannelStats& stats, Texts& read, Texts& stdev,
                  const std::vector<std::pair<int, std::uint16_t>>& groups)
{
    ValueReport report;
    for (const auto& [channel, value] : groups)
        report.groups.push_back({static_cast<std::uint8_t>(channel), value, 0});
    // The argument is evaluated before the call, so the report is already counted when the
    // publication finds the reset marker.
    PublishChannelReadingsTo(stats, read, stdev, ApplyValueReport(stats, report));
}

// Holds the statistics and texts from one report to the next. The starting texts are the ones the
// dialog shows for a channel not yet read, so a text that changes can be told from one left alone.
struct Console {
    ChannelStats stats;
    Texts read;
    Texts stdev;
    Console()
    {
        read.fill("32768");
        stdev.fill("0");
    }
    void Report(const std::vector<std::pair<int, std::uint16_t>>& groups) { HandleReport(stats, read, stdev, groups); }
};

TEST(ChannelStats, RunningSeries)
{
    // The deviations are the texts expected after each reading in turn; sumSqDev is the total
    // after the last. Each reading adds the square of its distance from the mean that already
    // includes it: 1010 against 1005 adds 25, 1020 against 1010 adds 100, and the root of 125 / 2
    // is 7.906. A single reading gives 0 / 0, which is not a number.
    struct Case { std::vector<std::uint16_t> readings; std::vector<const char*> deviations; double sumSqDev; };
    const Case cases[] = {
        // The deviation is not the textbook one (that would be 10).
        {{1000, 1010, 1020}, {"nan", "   5", "7.906"}, 125.0},
        {{100, 110}, {"nan", "   5"}, 25.0},
        {{0, 65535}, {"nan", "3.277e+04"}, 32767.5 * 32767.5},
        {{7, 7, 7, 7}, {"nan", "   0", "   0", "   0"}, 0.0},
    };
    for (const Case& c : cases) {
        ChannelStats stats;
        double sum = 0;
        for (std::size_t i = 0; i < c.readings.size(); ++i) {
            AddReading(stats, 9, c.readings[i]);
            sum += c.readings[i];
            const CString text = FormatDeviation(stats, 9);
            if (std::string(c.deviations[i]) == "nan")
                EXPECT_TRUE(IsNotANumberText(text)) << text.Str();
            else
                EXPECT_EQ(text.Str(), c.deviations[i]) << "reading " << i;
        }
        EXPECT_EQ(stats.count[9], static_cast<int>(c.readings.size()));
        EXPECT_EQ(stats.sum[9], sum);
        EXPECT_DOUBLE_EQ(stats.sumSqDev[9], c.sumSqDev);
        // Channel 9 alone was fed, so a count anywhere else means a wrong index.
        for (int other = 0; other < CHANNEL_COUNT; ++other) {
            if (other != 9) {
                EXPECT_EQ(stats.count[other], 0);
            }
        }
    }
}

TEST(ChannelStats, FirstReadingAfterResetOverwritesTheSum)
{
    ChannelStats stats;
    AddReading(stats, 2, 500);
    AddReading(stats, 2, 700);
    ResetChannelStats(stats);
    EXPECT_EQ(stats.count[2], 0);
    EXPECT_EQ(stats.sum[2], 0.0);
    EXPECT_EQ(stats.sumSqDev[2], 0.0);
    stats.sum[2] = 12345.0;  // whatever was left is not added to
    AddReading(stats, 2, 10);
    EXPECT_EQ(stats.sum[2], 10.0);
    EXPECT_EQ(stats.count[2], 1);
    // Channels outside 0..15 change nothing.
    const ChannelStats before = stats;
    // 16 and -1 lie just outside the range. Comparing the whole structure covers the counts, sums
    // and squares of all channels at once.
    AddReading(stats, 16, 1);
    AddReading(stats, -1, 1);
    EXPECT_EQ(0, std::memcmp(&before, &stats, sizeof stats));
}

TEST(ChannelStats, DeviationTexts)
{
    ChannelStats stats;
    // count 0 after a reset: 0 / -1 is negative zero.
    EXPECT_EQ(FormatDeviation(stats, 0).Str(), "  -0");
    AddReading(stats, 0, 1);
    EXPECT_TRUE(IsNotANumberText(FormatDeviation(stats, 0)));
    // Setting the fields directly picks the result: count 3 divides by 2, so a sum of 2 * x * x
    // gives x. With four significant digits 123456 turns to exponent form, and 0.5 is padded to
    // four characters.
    stats.count[1] = 3;
    stats.sumSqDev[1] = 2.0 * 123456.0 * 123456.0;
    EXPECT_EQ(FormatDeviation(stats, 1).Str(), "1.235e+05");
    stats.sumSqDev[1] = 2.0 * 0.25;
    EXPECT_EQ(FormatDeviation(stats, 1).Str(), " 0.5");
}

TEST(ChannelStats, SameChannelTwiceInOneReport)
{
    Console console;
    // Both readings count, 10 and then 20 against a mean of 15, which gives 25 / 1 and a deviation
    // of 5. The reading text keeps only the last.
    console.Report({{3, 10}, {3, 20}});
    EXPECT_EQ(console.stats.count[3], 2);
    EXPECT_EQ(console.read[3], "20");
    EXPECT_EQ(console.stdev[3].Str(), "   5");
}

TEST(ChannelStats, OnlyTheChannelsReadChange)
{
    Console console;
    // The out-of-range groups travel with a good one, which must still be counted and published.
    console.Report({{4, 1000}, {16, 5}, {255, 6}});
    EXPECT_EQ(console.read[4], "1000");
    EXPECT_TRUE(IsNotANumberText(console.stdev[4]));
    for (int channel = 0; channel < CHANNEL_COUNT; ++channel) {
        if (channel == 4)
            continue;
        EXPECT_EQ(console.read[static_cast<std::size_t>(channel)], "32768");
        EXPECT_EQ(console.stdev[static_cast<std::size_t>(channel)], "0");
    }
    // Channels 16 and above alone: nothing at all.
    const Texts read = console.read, stdev = console.stdev;
    console.Report({{16, 5}, {200, 6}});
    EXPECT_EQ(console.read, read);
    EXPECT_EQ(console.stdev, stdev);
}

TEST(ChannelStats, ResetTakesEffectAtTheNextReport)
{
    Console console;
    console.Report({{0, 100}, {5, 100}});
    console.Report({{0, 110}, {5, 110}});
    EXPECT_EQ(console.stdev[5].Str(), "   5");

    // Reset pressed, no report yet: nothing changes, the marker shows.
    console.stdev[0] = "-1";
    EXPECT_EQ(console.stats.count[5], 2);

    // A report with channels 0 and 5: its readings are discarded with the
    // rest; both show negative zero, and the marker is gone.
    console.Report({{0, 120}, {5, 130}});
    for (int channel = 0; channel < CHANNEL_COUNT; ++channel) {
        EXPECT_EQ(console.stats.count[channel], 0);
        EXPECT_EQ(console.stats.sum[channel], 0.0);
        EXPECT_EQ(console.stats.sumSqDev[channel], 0.0);
    }
    // The reading texts still show the new values, although the readings themselves were dropped
    // from the statistics.
    EXPECT_EQ(console.read[0], "120");
    EXPECT_EQ(console.read[5], "130");
    EXPECT_EQ(console.stdev[0].Str(), "  -0");
    EXPECT_EQ(console.stdev[5].Str(), "  -0");

    // A new series starts.
    console.Report({{5, 140}});
    EXPECT_EQ(console.stats.count[5], 1);
    EXPECT_EQ(console.stats.sum[5], 140.0);
    EXPECT_TRUE(IsNotANumberText(console.stdev[5]));
}

// The marker sits in channel 0's deviation text, and a publication rewrites only the channels in
// its report. Until channel 0 is among them the marker stays, and each report is counted and then
// wiped again.
TEST(ChannelStats, ResetRepeatsUntilChannelZeroIsReported)
{
    Console console;
    console.Report({{7, 50}, {7, 60}});
    console.stdev[0] = "-1";
    for (int report = 0; report < 3; ++report) {
        console.Report({{7, static_cast<std::uint16_t>(70 + report)}, {8, 80}});
        EXPECT_EQ(console.stats.count[7], 0) << report;
        EXPECT_EQ(console.stats.count[8], 0) << report;
        EXPECT_EQ(console.stdev[7].Str(), "  -0") << report;
        EXPECT_EQ(console.stdev[8].Str(), "  -0") << report;
        EXPECT_EQ(console.stdev[0], "-1") << report;
    }
    // This publication still resets, so 90 is lost too. Channel 0's new deviation text then
    // replaces the marker, and 91 is the first reading of the new series.
    console.Report({{0, 1}, {7, 90}});
    EXPECT_EQ(console.stdev[0].Str(), "  -0");
    console.Report({{7, 91}});
    EXPECT_EQ(console.stats.count[7], 1);
    EXPECT_TRUE(IsNotANumberText(console.stdev[7]));
    // Only the exact text "-1" is the marker.
    console.stdev[0] = "-1 ";
    // The trailing space makes it no marker, so 93 is counted as the second reading after 91.
    console.Report({{7, 93}});
    EXPECT_EQ(console.stats.count[7], 2);
}

TEST(ChannelStats, PublishesIntoTheDialog)
{
    CClientDlg dialog;
    // This is a reference to the dialog's own statistics, so readings added here are the ones
    // PublishReadings formats and resets.
    ChannelStats& stats = dialog.ReaderStatistics();
    AddReading(stats, 2, 100);
    AddReading(stats, 2, 110);
    ChannelReadingTexts readings;
    // Entries left unfilled stand for channels not read, so channel 3 keeps its starting texts
    // below.
    readings[2] = "110";
    // As the reader publishes: with the dialog lock held.
    CSingleLock lock(&g_csDialog, true);
    dialog.PublishReadings(readings);
    EXPECT_EQ(ConsoleProbe(dialog).m_strRead[2], "110");
    EXPECT_EQ(ConsoleProbe(dialog).m_strStdev[2].Str(), "   5");
    EXPECT_EQ(ConsoleProbe(dialog).m_strRead[3], "32768");
    EXPECT_EQ(ConsoleProbe(dialog).m_strStdev[3], "0");

    ConsoleProbe(dialog).m_strStdev[0] = "-1";
    // Channel 0 is not among the readings, so the statistics are reset but the marker stays for
    // the next publication.
    dialog.PublishReadings(readings);
    EXPECT_EQ(stats.count[2], 0);
    EXPECT_EQ(ConsoleProbe(dialog).m_strStdev[2].Str(), "  -0");
    EXPECT_EQ(ConsoleProbe(dialog).m_strStdev[0], "-1");
}

}  // namespace
