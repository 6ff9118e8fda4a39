// The trends model against a plain computation: every reading kept at full
// resolution for an hour and folded into seconds after it, pixel columns
// that hold each column's extremes, the console's own deviation and its
// resets, pause, and a memory bound that holds whatever arrives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include "support/ConsoleProbe.h"
#include "console/ClientDlg.h"
#include "support/Frames.h"
#include "support/SeededRandom.h"
#include "trends/TrendsCsv.h"
#include "trends/TrendsModel.h"
#include "workers/ReaderThread.h"
#include "workers/ReceiveContext.h"

namespace {

using velmoratest::SeededRandom;

constexpr std::uint32_t ALL_CHANNELS = 0xFFFFu;
constexpr std::int64_t UTC_BASE_MICROS = 1'797'000'000'000'000;  // late 2026

// One reading as the plain computation keeps it.
struct PlainReading {
    TrendMicros time;
    std::uint16_t value;
    float deviation;
};

// Feeds a model the events of the reader pass with times of our choosing,
// and keeps what the model should hold in plain lists beside it.
struct TrendsRig {
    TrendsModel model;
    std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
    ChannelStats stats;
    std::map<int, std::vector<PlainReading>> plain;
    std::uint8_t seq = 0;

    // The model's time line starts with the first read it sees: this one.
    TrendsRig()
    {
        const std::uint8_t byte = 0;
        model.OnChunkRead({&byte, 1, origin,
                           std::chrono::system_clock::time_point(std::chrono::microseconds(UTC_BASE_MICROS))});
    }

    // A report of these (channel, value) groups completed by a read at `micros`.
    void Report(TrendMicros micros, const std::vector<std::pair<int, std::uint16_t>>& groups)
    {
        const std::uint8_t byte = 0;
        const auto utc = std::chrono::system_clock::time_point(
            std::chrono::microseconds(UTC_BASE_MICROS + micros));
        model.OnChunkRead({&byte, 1, origin + std::chrono::microseconds(micros), utc});
        ValueReport report;
        report.seqNr = seq++;
        for (const auto& [channel, value] : groups) {
            report.groups.push_back({static_cast<std::uint8_t>(channel), value,
                                     static_cast<std::uint8_t>(channel % 4 + 1)});
            if (channel < CHANNEL_COUNT) {
                AddReading(stats, channel, value);
                const double divisor = stats.count[channel] - 1;
                plain[channel].push_back(
                    {micros, value, static_cast<float>(std::sqrt(stats.sumSqDev[channel] / divisor))});
            }
        }
        model.OnValueReport({&report, 0});
    }

    // Random reports: a random subset of channels (sometimes one twice, now
    // and then one the console does not keep), values around a level per
    // channel, times apart by minGap..maxGap milliseconds.
    TrendMicros RandomReports(SeededRandom& random, TrendMicros start, int reports, int minGap, int maxGap)
    {
        TrendMicros time = start;
        for (int r = 0; r < reports; ++r) {
            std::vector<std::pair<int, std::uint16_t>> groups;
            const int count = random.Between(0, 18);
            for (int g = 0; g < count; ++g) {
                const int channel = random.Chance(0.05) ? 16 + random.Between(0, 3) : random.Between(0, 15);
                groups.push_back({channel, static_cast<std::uint16_t>(1000 + 2000 * (channel % 16) +
                                                                      random.Between(-500, 500))});
            }
            Report(time, groups);
            time += random.Between(minGap, maxGap) * 1000;
        }
        return time;
    }
};

// The plain decimation: every reading in [from, from + columns * width)
// in column (t - from) / width; width a whole number of microseconds.
std::vector<TrendColumn> PlainColumns(const std::vector<PlainReading>& readings, TrendMicros from,
                                      TrendMicros width, int columns, TrendMicros horizon)
{
    std::vector<TrendColumn> out(static_cast<std::size_t>(columns));
    for (const PlainReading& r : readings) {
        if (r.time < from || r.time >= from + width * columns || r.time > horizon)
            continue;
        TrendColumn& c = out[static_cast<std::size_t>((r.time - from) / width)];
        const float v = r.value;
        // The band: reading -/+ its deviation, none while it is not a number.
        const float spread = std::isnan(r.deviation) ? 0.0f : std::fabs(r.deviation);
        if (!c.filled)
            c = {v, v, v, v, v - spread, v + spread, true, false};
        c.low = std::min(c.low, v);
        c.high = std::max(c.high, v);
        c.last = v;
        c.bandLow = std::min(c.bandLow, v - spread);
        c.bandHigh = std::max(c.bandHigh, v + spread);
    }
    return out;
}

void ExpectColumnsEqual(const std::vector<TrendColumn>& actual, const std::vector<TrendColumn>& expected,
                        const std::string& where, bool band = false)
{
    ASSERT_EQ(actual.size(), expected.size()) << where;
    for (std::size_t k = 0; k < expected.size(); ++k) {
        ASSERT_EQ(actual[k].filled, expected[k].filled) << where << " column " << k;
        if (!expected[k].filled)
            continue;
        EXPECT_EQ(actual[k].low, expected[k].low) << where << " column " << k;
        EXPECT_EQ(actual[k].high, expected[k].high) << where << " column " << k;
        EXPECT_EQ(actual[k].first, expected[k].first) << where << " column " << k;
        EXPECT_EQ(actual[k].last, expected[k].last) << where << " column " << k;
        if (band) {
            EXPECT_FLOAT_EQ(actual[k].bandLow, expected[k].bandLow) << where << " column " << k;
            EXPECT_FLOAT_EQ(actual[k].bandHigh, expected[k].bandHigh) << where << " column " << k;
        }
    }
}

TEST(TrendsModelTest, PixelColumnsHoldTheExtremesOfEveryReadingInThem)
{
    TrendsRig rig;
    SeededRandom random(20261215);
    const TrendMicros end = rig.RandomReports(random, 0, 3000, 5, 900);

    struct View {
        TrendMicros from;
        TrendMicros width;
        int columns;
    };
    // The whole span on a narrow and a wide plot, a zoom into a few seconds
    // (columns narrower than the gap between reports), and views that start
    // before the first reading and end after the last.
    const View views[] = {{0, end / 200 + 1, 200},
                          {0, end / 1500 + 1, 1500},
                          {end / 2, 5'000, 800},
                          {-30'000'000, 1'000'000, 700},
                          {end - 10'000'000, 25'000, 1000}};
    std::vector<TrendChannelColumns> out;
    for (const View& view : views) {
        const double from = SecondsOfMicros(view.from);
        const double to = SecondsOfMicros(view.from + view.width * view.columns);
        rig.model.Decimate(ALL_CHANNELS, from, to, view.columns, false, out);
        ASSERT_EQ(out.size(), 16u);
        for (const TrendChannelColumns& channel : out) {
            const std::string where = "view from " + std::to_string(view.from) + " width " +
                                      std::to_string(view.width) + " channel " + std::to_string(channel.channel);
            ExpectColumnsEqual(channel.columns,
                               PlainColumns(rig.plain[channel.channel], view.from, view.width, view.columns,
                                            end),
                               where);
        }
    }

    // Only the channels asked for, in channel order.
    rig.model.Decimate((1u << 3) | (1u << 12), 0, SecondsOfMicros(end), 100, false, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].channel, 3);
    EXPECT_EQ(out[1].channel, 12);
}

TEST(TrendsModelTest, ColumnsJoinNearReadingsAndBandTheDeviation)
{
    TrendsRig rig;
    // Three readings a second apart, then a silence of a minute.
    rig.Report(0, {{0, 100}});
    rig.Report(1'000'000, {{0, 110}});
    rig.Report(2'000'000, {{0, 120}});
    rig.Report(62'000'000, {{0, 130}});
    std::vector<TrendChannelColumns> out;
    rig.model.Decimate(1u, 0, 64, 64, true, out);
    const std::vector<TrendColumn>& c = out.at(0).columns;
    EXPECT_FALSE(c[0].joinsPrevious) << "nothing before the first reading";
    EXPECT_TRUE(c[1].joinsPrevious);
    EXPECT_TRUE(c[2].joinsPrevious);
    EXPECT_TRUE(c[62].filled);
    EXPECT_FALSE(c[62].joinsPrevious) << "a minute of silence is a gap";
    // Band: reading -/+ the deviation the console had after it (none yet
    // after the first reading).
    const auto& d = rig.plain[0];
    EXPECT_EQ(c[0].bandLow, 100.0f);
    EXPECT_EQ(c[0].bandHigh, 100.0f);
    EXPECT_FLOAT_EQ(c[2].bandLow, 120.0f - d[2].deviation);
    EXPECT_FLOAT_EQ(c[2].bandHigh, 120.0f + d[2].deviation);
}

TEST(TrendsModelTest, WideColumnsHoldTheExtremesAndBandOfEveryReadingAcrossAgeingAndResets)
{
    // Columns of many readings each, bands on, over an hour that is ageing
    // (readings leave from the front of a block part way through) and
    // whose deviations are rewritten by resets now and then.
    TrendsRig rig;
    SeededRandom random(31337);
    TrendMicros time = 0;
    const int reports = 190'000;  // 25 ms apart: an hour and 19 minutes
    std::vector<std::pair<int, std::uint16_t>> groups;
    for (int r = 0; r < reports; ++r, time += 25'000) {
        groups.clear();
        const int count = random.Between(1, 4);
        for (int g = 0; g < count; ++g) {
            const int channel = random.Between(0, 5);
            groups.push_back({channel, static_cast<std::uint16_t>(5000 + 900 * channel + random.Between(-400, 400) +
                                                                  (r / 20'000) * 37)});
        }
        rig.Report(time, groups);
        if (r % 9'973 == 9'972) {
            // The reset takes effect in this report: its readings get the
            // deviation of no reading at all.
            rig.model.OnStatisticsReset();
            ResetChannelStats(rig.stats);
            std::map<int, int> inReport;
            for (const auto& [channel, value] : groups)
                ++inReport[channel];
            for (const auto& [channel, n] : inReport) {
                const float none = static_cast<float>(
                    std::sqrt(rig.stats.sumSqDev[channel] / (rig.stats.count[channel] - 1.0)));
                auto& plain = rig.plain[channel];
                for (int k = 0; k < n; ++k)
                    plain[plain.size() - 1 - static_cast<std::size_t>(k)].deviation = none;
            }
        }
    }
    const TrendMicros newest = time - 25'000;
    const TrendMicros hourAgo = newest - TrendsModel::FULL_RESOLUTION_MICROS;
    ASSERT_EQ(rig.model.FullResolutionCount(0),
              static_cast<std::size_t>(std::count_if(rig.plain[0].begin(), rig.plain[0].end(),
                                                     [&](const PlainReading& r) { return r.time >= hourAgo; })));

    // Few and many columns, starting anywhere within a run of readings,
    // after the second the hour's first reading shares with older seconds.
    const TrendMicros start = (hourAgo / 1'000'000 + 1) * 1'000'000;
    const struct {
        TrendMicros from;
        int columns;
    } views[] = {{start + 370'017, 7}, {start + 1'234'567, 61}, {start + 5, 997}, {newest - 600'000'000, 13}};
    std::vector<TrendChannelColumns> out;
    for (const auto& view : views) {
        const TrendMicros width = (newest + 1 - view.from) / view.columns + 1;
        const TrendMicros to = view.from + width * view.columns;
        rig.model.Decimate(ALL_CHANNELS, SecondsOfMicros(view.from), SecondsOfMicros(to), view.columns, true, out);
        for (const TrendChannelColumns& channel : out) {
            if (channel.channel > 5)
                continue;
            ExpectColumnsEqual(channel.columns,
                               PlainColumns(rig.plain[channel.channel], view.from, width, view.columns, newest),
                               "view from " + std::to_string(view.from) + " over " +
                                   std::to_string(view.columns) + " columns, channel " +
                                   std::to_string(channel.channel),
                               true);
        }
    }
}

TEST(TrendsModelTest, AfterAnHourReadingsFoldIntoSecondsOfExtremesAndMean)
{
    TrendsRig rig;
    SeededRandom random(77);
    // Two and a half hours: about 1.5 hours end up in seconds.
    const TrendMicros last = rig.RandomReports(random, 0, 30'000, 100, 500) - 1;
    const TrendSpan span = rig.model.Span();
    ASSERT_TRUE(span.any);
    const TrendMicros newest = MicrosOfSeconds(span.newest);
    ASSERT_LE(newest, last);
    const TrendMicros hourAgo = newest - TrendsModel::FULL_RESOLUTION_MICROS;

    for (int channel = 0; channel < CHANNEL_COUNT; ++channel) {
        // Plain seconds of everything older than the hour.
        struct Second {
            std::uint16_t low = 65535, high = 0;
            double sum = 0;
            int count = 0;
            float deviationMax = 0;
        };
        std::map<std::int64_t, Second> seconds;
        std::size_t recent = 0;
        for (const PlainReading& r : rig.plain[channel]) {
            if (r.time >= hourAgo) {
                ++recent;
                continue;
            }
            Second& s = seconds[r.time / 1'000'000];
            s.low = std::min(s.low, r.value);
            s.high = std::max(s.high, r.value);
            s.sum += r.value;
            ++s.count;
            if (!std::isnan(r.deviation))
                s.deviationMax = std::max(s.deviationMax, std::fabs(r.deviation));
        }
        EXPECT_EQ(rig.model.FullResolutionCount(channel), recent) << "channel " << channel;
        ASSERT_GT(seconds.size(), 1000u);
        for (std::int64_t second = 0; second * 1'000'000 < hourAgo; ++second) {
            const auto bucket = rig.model.BucketAt(channel, static_cast<double>(second) + 0.5);
            const auto it = seconds.find(second);
            ASSERT_EQ(bucket.has_value(), it != seconds.end()) << "channel " << channel << " second " << second;
            if (!bucket)
                continue;
            EXPECT_EQ(bucket->low, it->second.low) << "channel " << channel << " second " << second;
            EXPECT_EQ(bucket->high, it->second.high);
            EXPECT_FLOAT_EQ(bucket->mean, static_cast<float>(it->second.sum / it->second.count));
            EXPECT_FLOAT_EQ(bucket->deviationMax, it->second.deviationMax);
            EXPECT_EQ(bucket->utcMicros, UTC_BASE_MICROS + second * 1'000'000);
        }

        // Columns of whole seconds over the folded part hold the seconds' extremes.
        std::vector<TrendChannelColumns> out;
        const int columns = 500;
        const TrendMicros width = 7'000'000;
        rig.model.Decimate(1u << channel, 0, SecondsOfMicros(width * columns), columns, false, out);
        for (int k = 0; k < columns && (k + 1) * width <= hourAgo - 1'000'000; ++k) {
            std::uint16_t low = 65535, high = 0;
            bool filled = false;
            for (std::int64_t second = k * 7; second < (k + 1) * 7; ++second)
                if (const auto it = seconds.find(second); it != seconds.end()) {
                    low = std::min(low, it->second.low);
                    high = std::max(high, it->second.high);
                    filled = true;
                }
            const TrendColumn& c = out.at(0).columns[static_cast<std::size_t>(k)];
            ASSERT_EQ(c.filled, filled) << "channel " << channel << " column " << k;
            if (filled) {
                EXPECT_EQ(c.low, low) << "channel " << channel << " column " << k;
                EXPECT_EQ(c.high, high) << "channel " << channel << " column " << k;
            }
        }
    }
}

TEST(TrendsModelTest, TheHourBoundaryIsExact)
{
    TrendsRig rig;
    rig.Report(500'000, {{5, 1000}});
    // Exactly an hour later the first reading is still within the hour.
    rig.Report(500'000 + TrendsModel::FULL_RESOLUTION_MICROS, {{5, 2000}});
    EXPECT_EQ(rig.model.FullResolutionCount(5), 2u);
    EXPECT_FALSE(rig.model.BucketAt(5, 0.5).has_value());
    // A microsecond more and it is folded into its second.
    rig.Report(500'001 + TrendsModel::FULL_RESOLUTION_MICROS, {{6, 3000}});
    EXPECT_EQ(rig.model.FullResolutionCount(5), 1u);
    const auto bucket = rig.model.BucketAt(5, 0.5);
    ASSERT_TRUE(bucket.has_value());
    EXPECT_EQ(bucket->low, 1000);
    EXPECT_EQ(bucket->high, 1000);
    EXPECT_EQ(bucket->start, 0);

    // The cursor finds the reading, and the second, each where it is.
    const auto recent = rig.model.ReadingNear(5, 3600.4, 1.0);
    ASSERT_TRUE(recent.has_value());
    EXPECT_FALSE(recent->bucket);
    EXPECT_EQ(recent->value, 2000.0f);
    const auto old = rig.model.ReadingNear(5, 0.7, 1.0);
    ASSERT_TRUE(old.has_value());
    EXPECT_TRUE(old->bucket);
    EXPECT_EQ(old->value, 1000.0f);
    EXPECT_FALSE(rig.model.ReadingNear(5, 1800, 10).has_value()) << "nothing within reach";
}

TEST(TrendsModelTest, RowsAreTheReadingsInViewAndReadBackFromTheCsv)
{
    TrendsRig rig;
    rig.Report(0, {{0, 11}, {3, 33}});
    rig.Report(1'250'000, {{3, 34}, {0, 12}, {3, 35}});
    rig.Report(2'250'000, {{0, 13}});
    rig.Report(3'602'250'000, {{0, 14}});  // folds the first two reports

    const std::vector<TrendRow> rows = rig.model.Rows(ALL_CHANNELS, 0, 1e9);
    ASSERT_EQ(rows.size(), 6u);
    // Seconds older than the hour: one row each, no sequence number; then
    // the readings themselves, in time order.
    EXPECT_FALSE(rows[0].hasSeq);
    EXPECT_EQ(rows[0].channel, 0);
    EXPECT_EQ(rows[0].value, 11);
    EXPECT_EQ(rows[1].channel, 3);
    EXPECT_EQ(rows[2].value, 12);
    EXPECT_EQ(rows[3].channel, 3);
    EXPECT_EQ(rows[3].value, 35) << "34 and 35 in one second: mean 34.5 rounds up";
    EXPECT_FALSE(rows[3].hasSeq);
    EXPECT_TRUE(rows[4].hasSeq);
    EXPECT_EQ(rows[4].seq, 2);
    EXPECT_EQ(rows[4].aux, 1);
    EXPECT_EQ(rows[5].seq, 3);
    EXPECT_EQ(rows[5].value, 14);

    const std::string csv = FormatTrendRowsCsv(rig.model.Rows(1u, 2.0, 1e9));
    EXPECT_EQ(csv,
              "time,seconds,seq,channel,value,aux\n"
              "2026-12-11T14:40:02.250Z,2.250,2,0,13,1\n"
              "2026-12-11T15:40:02.250Z,3602.250,3,0,14,1\n");
    EXPECT_EQ(FormatTrendRowsCsv(rig.model.Rows(1u << 3, 0, 1.5)),
              "time,seconds,seq,channel,value,aux\n"
              "2026-12-11T14:40:00.000Z,0.000,,3,33,\n"
              "2026-12-11T14:40:01.000Z,1.000,,3,35,\n");
}

TEST(TrendsModelTest, DeviationsAndResetsFollowTheConsole)
{
    // The real reader pass into a real console, its trends fed by the
    // typed stream; "-1" in the first deviation box between reports.
    CClientDlg console;
    ReceiveContext context;
    context.m_pDialog = &console;
    context.m_pObserver = &ConsoleProbe(console).m_trends;
    SeededRandom random(4242);

    // Resets before reports 40, 41, 90 and 100. A reset stays pending until
    // a report carries channel 0 (its deviation text replaces the "-1"), so
    // reports 100 to 102, without channel 0, reset again each.
    const auto resetsBefore = [](int report) { return report == 40 || report == 41 || report == 90 || report == 100; };
    const auto withoutChannel0 = [](int report) { return report >= 100 && report <= 102; };
    for (int report = 0; report < 120; ++report) {
        velmoratest::Bytes message = {'V', static_cast<std::uint8_t>(report)};
        const int groups = random.Between(1, 20);
        for (int g = 0; g < groups; ++g) {
            int channel = random.Between(withoutChannel0(report) ? 1 : 0, 15);
            if (g == 0 && !withoutChannel0(report) && (resetsBefore(report) || report == 103))
                channel = 0;
            const int value = random.Between(0, 65535);
            message.insert(message.end(), {static_cast<std::uint8_t>(channel),
                                           static_cast<std::uint8_t>(value & 0xFF),
                                           static_cast<std::uint8_t>(value >> 8), 1});
        }
        if (resetsBefore(report)) {
            CSingleLock lock(&g_csDialog, true);
            ConsoleProbe(console).m_strStdev[0] = "-1";
        }
        const velmoratest::Bytes wire = velmoratest::EncodeFrame(message);
        for (std::size_t at = 0; at < wire.size(); at += 8) {
            CString log;
            ProcessReadResult(context, wire.data() + at, static_cast<int>(std::min<std::size_t>(8, wire.size() - at)), log);
        }

        // Each channel read in this report: the model's deviation of its
        // newest reading is what the console shows.
        const ValueReport parsed = ParseValueReport(message.data(), static_cast<int>(message.size()));
        const double newest = ConsoleProbe(console).m_trends.Span().newest;
        for (const ValueGroup& group : parsed.groups) {
            const auto reading = ConsoleProbe(console).m_trends.ReadingNear(group.channel, newest, 0);
            ASSERT_TRUE(reading.has_value());
            CString text;
            {
                CSingleLock lock(&g_csDialog, true);
                text = ConsoleProbe(console).m_strStdev[group.channel];
            }
            char modelText[64];
            std::snprintf(modelText, sizeof modelText, "%4.4g", static_cast<double>(reading->deviation));
            const double shown = std::strtod(text.Str().c_str(), nullptr);
            if (std::isnan(shown) || text.Str() == "  -0" || text.Str() == "   0") {
                EXPECT_EQ(text.Str(), std::string(modelText)) << "report " << report << " channel " << int{group.channel};
            } else {
                EXPECT_NEAR(reading->deviation, shown, std::fabs(shown) * 1e-3)
                    << "report " << report << " channel " << int{group.channel};
            }
        }
    }
    // One marker per report that reset the statistics, at that report.
    const std::vector<TrendMarker> markers = ConsoleProbe(console).m_trends.Markers(-1, 1e9);
    ASSERT_EQ(markers.size(), 7u);
    for (const TrendMarker& marker : markers)
        EXPECT_EQ(marker.kind, TrendMarkerKind::Reset);
    EXPECT_LE(markers[0].seconds, markers[1].seconds);
}

TEST(TrendsModelTest, PauseFreezesTheViewWhileReadingsGoOn)
{
    TrendsRig rig;
    SeededRandom random(9);
    TrendMicros time = rig.RandomReports(random, 0, 200, 10, 100);
    std::vector<TrendChannelColumns> before;
    rig.model.Decimate(ALL_CHANNELS, 0, 100, 400, true, before);
    const std::uint64_t version = rig.model.Version();

    rig.model.SetPaused(true);
    EXPECT_TRUE(rig.model.IsPaused());
    const TrendSpan paused = rig.model.Span();
    time = rig.RandomReports(random, time, 200, 10, 100);
    const TrendSpan later = rig.model.Span();
    EXPECT_EQ(later.horizon, paused.horizon) << "the view's end stays";
    EXPECT_GT(later.newest, paused.newest) << "the readings go on";

    std::vector<TrendChannelColumns> during;
    rig.model.Decimate(ALL_CHANNELS, 0, 100, 400, true, during);
    for (std::size_t channel = 0; channel < before.size(); ++channel)
        ExpectColumnsEqual(during[channel].columns, before[channel].columns, "paused");
    EXPECT_FALSE(rig.model.Rows(ALL_CHANNELS, paused.horizon + 1e-6, 1e9).size() > 0)
        << "nothing after the pause is exported";
    const std::vector<TrendMarker> markers = rig.model.Markers(0, 1e9);
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0].kind, TrendMarkerKind::Pause);
    EXPECT_EQ(markers[0].seconds, paused.horizon);
    EXPECT_NE(rig.model.Version(), version);

    rig.model.SetPaused(false);
    EXPECT_EQ(rig.model.Span().horizon, later.newest);
    std::vector<TrendChannelColumns> after;
    rig.model.Decimate(ALL_CHANNELS, 0, 100, 400, false, after);
    for (std::size_t channel = 0; channel < after.size(); ++channel)
        ExpectColumnsEqual(after[channel].columns,
                           PlainColumns(rig.plain[static_cast<int>(channel)], 0, 250'000, 400, time), "resumed");
}

TEST(TrendsModelTest, MemoryStaysWithinItsBoundWhateverArrives)
{
    EXPECT_LE(TrendsModel::MemoryBound(), std::size_t{64} << 20) << "the bound itself";

    // Far faster than any line: sixteen readings every millisecond. The
    // full-resolution readings stop at their bound, the oldest folded early.
    TrendsRig rig;
    std::vector<std::pair<int, std::uint16_t>> groups;
    for (int channel = 0; channel < CHANNEL_COUNT; ++channel)
        groups.push_back({channel, static_cast<std::uint16_t>(channel * 100)});
    const int reports = static_cast<int>(TrendsModel::MAX_FULL_RESOLUTION_READINGS / CHANNEL_COUNT) + 5000;
    const std::uint8_t byte = 0;
    ValueReport report;
    for (const auto& [channel, value] : groups)
        report.groups.push_back({static_cast<std::uint8_t>(channel), value, 0});
    for (int r = 0; r < reports; ++r) {
        rig.model.OnChunkRead({&byte, 1, rig.origin + std::chrono::milliseconds(r), {}});
        rig.model.OnValueReport({&report, 0});
    }
    std::size_t full = 0;
    for (int channel = 0; channel < CHANNEL_COUNT; ++channel)
        full += rig.model.FullResolutionCount(channel);
    EXPECT_EQ(full, TrendsModel::MAX_FULL_RESOLUTION_READINGS);
    EXPECT_TRUE(rig.model.BucketAt(0, 0.5).has_value()) << "the oldest went into seconds";
    EXPECT_LE(rig.model.MemoryBytes(), TrendsModel::MemoryBound());

    // A day and more of sparse reports: seconds older than 24 hours go.
    TrendsRig sparse;
    for (TrendMicros t = 0; t <= 26LL * 3600 * 1'000'000; t += 20'000'000)
        sparse.Report(t, groups);
    EXPECT_FALSE(sparse.model.BucketAt(0, 3600).has_value());
    EXPECT_TRUE(sparse.model.BucketAt(0, 3 * 3600).has_value());
    EXPECT_NEAR(sparse.model.Span().oldest, 2 * 3600, 1e-6);
    EXPECT_LE(sparse.model.MemoryBytes(), TrendsModel::MemoryBound());

    // A line that drops and returns without end: the markers (and the
    // disconnects' times kept beside them) stop at their bound, the
    // oldest going first, and no trace is joined across the newest.
    TrendsRig flapping;
    for (int r = 0; r < static_cast<int>(TrendsModel::MAX_MARKERS) + 500; ++r) {
        flapping.Report(r * 10'000LL, groups);  // 10 ms apart: the close comes before the next
        flapping.model.OnLineClosed(r % 2 == 0);
    }
    const std::vector<TrendMarker> markers = flapping.model.Markers(-1e9, 1e9);
    EXPECT_EQ(markers.size(), TrendsModel::MAX_MARKERS);
    const bool lastLost = (TrendsModel::MAX_MARKERS + 499) % 2 == 0;
    EXPECT_EQ(markers.back().kind, lastLost ? TrendMarkerKind::LineLost : TrendMarkerKind::Disconnect);
    EXPECT_EQ(markers[markers.size() - 2].kind, lastLost ? TrendMarkerKind::Disconnect : TrendMarkerKind::LineLost);
    EXPECT_GT(markers.front().seconds, 4.9) << "the oldest 500 went";
    EXPECT_LE(flapping.model.MemoryBytes(), TrendsModel::MemoryBound());
    std::vector<TrendChannelColumns> columns;
    const double newest = flapping.model.Span().newest;
    flapping.model.Decimate(1u, newest - 0.095, newest + 0.005, 10, false, columns);
    ASSERT_EQ(columns.size(), 1u);
    int filled = 0;
    for (const TrendColumn& column : columns[0].columns) {
        filled += column.filled ? 1 : 0;
        EXPECT_FALSE(column.filled && column.joinsPrevious) << "each reading a connection of its own";
    }
    EXPECT_EQ(filled, 10);
}

}  // namespace
