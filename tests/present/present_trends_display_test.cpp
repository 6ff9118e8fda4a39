// What the trends plot shows an operator beyond its traces: colours that
// read on the background and stay apart for colour-blind readers, the
// autoscale kept to what a reading can be, a scale per strip, the alarm
// limits at their rows in counts and in units, the marks of a disconnect
// that no trace is joined across, labels kept apart and the pause badge
// kept off the newest readings.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "present/TrendsPalette.h"
#include "present/TrendsPresenter.h"

namespace {

const PixelRect kArea{0, 0, 1900, 1000};
const PixelRect kPlot = TrendsPlotArea(kArea);

// --- colours ---

struct Lab {
    double l, a, b;
};

double Linear(std::uint32_t component)
{
    const double c = component / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// A colour as a reader with full protanopia, deuteranopia or tritanopia
// sees it (Machado, Oliveira and Fernandes 2009, severity 1, on linear
// RGB), in CIE Lab (D65).
using Matrix = std::array<std::array<double, 3>, 3>;
const Matrix kNormal{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
const Matrix kProtan{{{0.152286, 1.052583, -0.204868}, {0.114503, 0.786281, 0.099216}, {-0.003882, -0.048116, 1.051998}}};
const Matrix kDeutan{{{0.367322, 0.860646, -0.227968}, {0.280085, 0.672501, 0.047413}, {-0.011820, 0.042940, 0.968881}}};
const Matrix kTritan{{{1.255528, -0.076749, -0.178779}, {-0.078411, 0.930809, 0.147602}, {0.004733, 0.691367, 0.303900}}};

Lab Seen(std::uint32_t rgb, const Matrix& vision)
{
    const std::array<double, 3> linear{Linear((rgb >> 16) & 0xFF), Linear((rgb >> 8) & 0xFF), Linear(rgb & 0xFF)};
    std::array<double, 3> c{};
    for (int i = 0; i < 3; ++i)
        c[i] = std::clamp(vision[i][0] * linear[0] + vision[i][1] * linear[1] + vision[i][2] * linear[2], 0.0, 1.0);
    const double x = 0.4124 * c[0] + 0.3576 * c[1] + 0.1805 * c[2];
    const double y = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
    const double z = 0.0193 * c[0] + 0.1192 * c[1] + 0.9505 * c[2];
    const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
    const double fx = f(x / 0.95047), fy = f(y), fz = f(z / 1.08883);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

double Distance(const Lab& p, const Lab& q)
{
    return std::sqrt((p.l - q.l) * (p.l - q.l) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b));
}

TEST(TrendsPalette, EveryChannelReadsOnTheBackgroundAndEveryTwoStayApartForEveryVision)
{
    // WCAG's own examples: black on white is 21:1, a colour on itself 1:1.
    EXPECT_NEAR(ContrastRatio(0x000000, 0xFFFFFF), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(0x777777, 0x777777), 1.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(0x767676, 0xFFFFFF), 4.54, 0.01);

    std::set<std::uint32_t> distinct;
    for (int channel = 0; channel < 16; ++channel) {
        const std::uint32_t rgb = TrendChannelRgb(channel);
        distinct.insert(rgb);
        EXPECT_GE(ContrastRatio(rgb, kTrendsBackgroundRgb), 3.0) << "channel " << channel;
    }
    EXPECT_EQ(distinct.size(), 16u);
    for (const std::uint32_t rgb : {kTrendsAxisTextRgb, kTrendsResetRgb, kTrendsDisconnectRgb, kTrendsPauseRgb,
                                    kTrendsLimitOuterRgb, kTrendsLimitInnerRgb})
        EXPECT_GE(ContrastRatio(rgb, kTrendsBackgroundRgb), 3.0) << std::hex << rgb;
    EXPECT_GE(ContrastRatio(0xFFFFFF, kTrendsPauseRgb), 4.5) << "the badge's white text on its red";

    // Every two channels at least 10 apart in Lab (a difference seen at a
    // glance) for normal vision and each kind of colour blindness.
    const struct {
        const char* vision;
        const Matrix& matrix;
    } visions[] = {{"normal", kNormal}, {"protan", kProtan}, {"deutan", kDeutan}, {"tritan", kTritan}};
    for (const auto& vision : visions) {
        double closest = 1e9;
        int first = -1, second = -1;
        for (int a = 0; a < 16; ++a)
            for (int b = a + 1; b < 16; ++b) {
                const double d = Distance(Seen(TrendChannelRgb(a), vision.matrix), Seen(TrendChannelRgb(b), vision.matrix));
                if (d < closest) {
                    closest = d;
                    first = a;
                    second = b;
                }
            }
        EXPECT_GE(closest, 10.0) << vision.vision << ": channels " << first << " and " << second;
    }
}

// --- the value axes ---

TrendColumn Column(float low, float high, float bandLow, float bandHigh)
{
    TrendColumn column;
    column.low = column.first = low;
    column.high = column.last = high;
    column.bandLow = bandLow;
    column.bandHigh = bandHigh;
    column.filled = true;
    return column;
}

TEST(TrendsScale, TheAutoscaleStaysWithinWhatAReadingCanBe)
{
    const struct {
        const char* what;
        float low, high, bandLow, bandHigh;
        bool band;
        ValueBounds bounds;
        double wantLow, wantHigh;  // NAN: the unclamped fit
    } cases[] = {
        {"a band below 0 at readings near 0", 0, 20, -400, 420, true, kRawBounds, 0, NAN},
        {"a band above 65535 at readings near the top", 65500, 65535, 65000, 66100, true, kRawBounds, NAN, 65535},
        {"a flat trace at 0", 0, 0, 0, 0, false, kRawBounds, 0, 1.1},
        {"a flat trace at 65535", 65535, 65535, 65535, 65535, false, kRawBounds, 65535 - 1.1, 65535},
        {"mid-range, a band inside", 30000, 31000, 29900, 31100, true, kRawBounds, NAN, NAN},
        {"in units of -5 to 650", -5, 100, -60, 160, true, ValueBounds{-5, 650.35}, -5, NAN},
    };
    for (const auto& c : cases) {
        std::vector<TrendChannelColumns> columns(1);
        columns[0].channel = 4;
        columns[0].columns = {Column(c.low, c.high, c.bandLow, c.bandHigh)};
        TrendsViewState view;
        view.band = c.band;
        std::array<ValueBounds, 16> bounds;
        bounds.fill(kRawBounds);
        bounds[4] = c.bounds;
        FitValuesToColumns(columns, view, bounds);
        const double low = c.band ? c.bandLow : c.low;
        const double high = c.band ? c.bandHigh : c.high;
        const double range = std::max(high - low, 2.0);
        const double middle = (high + low) / 2;
        EXPECT_NEAR(view.laneLow[4], std::isnan(c.wantLow) ? middle - 0.55 * range : c.wantLow, 1e-6) << c.what;
        EXPECT_NEAR(view.laneHigh[4], std::isnan(c.wantHigh) ? middle + 0.55 * range : c.wantHigh, 1e-6) << c.what;
        // The one plot is in counts, whatever the lanes' bounds.
        EXPECT_GE(view.valueLow, 0) << c.what;
        EXPECT_LE(view.valueHigh, 65535) << c.what;
    }
}

bool IsNiceStep(double step)
{
    const double magnitude = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    const double factor = step / magnitude;
    return std::abs(factor - 1) < 1e-6 || std::abs(factor - 2) < 1e-6 || std::abs(factor - 5) < 1e-6;
}

TEST(TrendsScale, EachStripHasAScaleOfRoundNumbersWhoseLabelsStayInsideItAndApart)
{
    const struct {
        int height;
        double low, high;
        int textHeight;
        std::size_t atLeast;  // ticks
    } cases[] = {
        {58, 9990, 10210, 12, 2},     // sixteen strips on a full-HD plot
        {58, 10000, 10200, 12, 2},
        {58, -1.1, 1.1, 12, 2},       // a flat trace around 0
        {300, 0, 65535, 12, 5},       // a tall strip over the whole range
        {120, 0.0012, 0.0019, 12, 3}, // small units
        {24, 500, 520, 12, 1},        // room for one label
        {11, 500, 520, 12, 0},        // lower than a label: none
    };
    for (const auto& c : cases) {
        const TrendLane lane{3, {100, 400, 800, c.height}, c.low, c.high};
        const std::vector<ValueTick> ticks = LaneValueTicks(lane, c.textHeight);
        const std::string what = std::to_string(c.height) + " rows, " + std::to_string(c.low) + ".." + std::to_string(c.high);
        EXPECT_GE(ticks.size(), c.atLeast) << what;
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            const ValueTick& tick = ticks[i];
            EXPECT_GE(tick.value, c.low) << what;
            EXPECT_LE(tick.value, c.high) << what;
            EXPECT_NEAR(tick.y, YOfValue(lane, tick.value), 1e-6) << what;
            EXPECT_GE(tick.y - c.textHeight / 2.0, lane.rect.top - 1e-9) << what << ": the label inside the strip";
            EXPECT_LE(tick.y + c.textHeight / 2.0, lane.rect.Bottom() + 1e-9) << what;
            EXPECT_FALSE(tick.text.empty());
            if (i > 0) {
                const double step = tick.value - ticks[i - 1].value;
                EXPECT_TRUE(IsNiceStep(step)) << what << ": step " << step;
                EXPECT_GE(ticks[i - 1].y - tick.y, c.textHeight - 1e-9) << what << ": labels apart";
                EXPECT_NE(tick.text, ticks[i - 1].text) << what;
            }
        }
    }
    // Round numbers written without a stray fraction.
    const TrendLane lane{3, {100, 400, 800, 300}, -0.7, 0.7};
    for (const ValueTick& tick : LaneValueTicks(lane, 12))
        EXPECT_LE(tick.text.size(), 4u) << tick.text;
}

// --- a presenter on a model fed as the reader feeds it ---

struct FedModel {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::system_clock::time_point utcStart = std::chrono::system_clock::now();
    TrendsModel model;

    // Channel c reads `value` every 0.1 s from `at` on, for `reports` reports.
    void Feed(double at, int reports, std::uint32_t channels, std::uint16_t value)
    {
        for (int r = 0; r < reports; ++r) {
            ValueReport report;
            for (int channel = 0; channel < 16; ++channel)
                if ((channels >> channel) & 1u)
                    report.groups.push_back({static_cast<std::uint8_t>(channel), value, 1});
            const std::uint8_t byte = 0;
            const auto offset = std::chrono::microseconds(static_cast<long long>((at + r * 0.1) * 1e6 + 0.5));
            model.OnChunkRead({&byte, 1, start + offset, utcStart + offset});
            model.OnValueReport({&report, 0});
        }
    }
};

// The last column of a channel that holds readings.
TrendColumn LastFilled(const TrendChannelColumns& channel)
{
    for (auto c = channel.columns.rbegin(); c != channel.columns.rend(); ++c)
        if (c->filled)
            return *c;
    return {};
}

AlarmConfiguration InletPressure()
{
    // Channel 3 in kPa: 0.01 kPa a count, from -5 kPa.
    AlarmConfiguration configuration;
    ChannelConfiguration& channel = configuration.channels[3];
    channel.present = true;
    channel.name = "Inlet pressure";
    channel.unit = "kPa";
    channel.scale.kind = ChannelScale::Kind::Linear;
    channel.scale.gain = 0.01;
    channel.scale.offset = -5;
    channel.limits.limit = {600.0, 500.0, 50.0, 10.0};
    // Channel 6: a scale that turns back (a parabola); its limits have no
    // one place in counts.
    ChannelConfiguration& turning = configuration.channels[6];
    turning.present = true;
    turning.unit = "mm";
    turning.scale.kind = ChannelScale::Kind::Polynomial;
    turning.scale.coefficients = {0, 1, -1.0 / 65535};
    turning.limits.limit = {std::nullopt, 15000.0, std::nullopt, std::nullopt};
    return configuration;
}

TEST(TrendsPresenter, LimitLinesSitWhereTheirValuesAreInCountsOrInUnits)
{
    FedModel fed;
    fed.Feed(0, 30, (1u << 3) | (1u << 6) | (1u << 9), 20000);
    TrendsPresenter trends(fed.model);
    trends.SetRange(0, 3);
    trends.SetAutoscale(false);
    EXPECT_TRUE(trends.SetConfiguration(InletPressure()));
    EXPECT_FALSE(trends.SetConfiguration(InletPressure())) << "the same again changes nothing";
    EXPECT_EQ(trends.ConfiguredChannels(), (1u << 3) | (1u << 6));
    for (int channel = 0; channel < 16; ++channel)
        trends.SetChannelShown(channel, channel == 3 || channel == 6 || channel == 9);

    const auto lineOf = [](const std::vector<TrendLimitLine>& lines, int channel, LimitKind kind) {
        for (const TrendLimitLine& line : lines)
            if (line.channel == channel && line.kind == kind)
                return line.y;
        return -1.0;
    };
    // In counts, over the whole range: each limit at the count that gives it.
    trends.Decimate(kPlot);
    std::vector<TrendLane> lanes = trends.Lanes(kPlot);
    ASSERT_EQ(lanes.size(), 3u);
    const struct {
        LimitKind kind;
        double raw;
        const char* label;
    } counts[] = {{LimitKind::HH, 60500, "HH"}, {LimitKind::H, 50500, "H"}, {LimitKind::L, 5500, "L"}, {LimitKind::LL, 1500, "LL"}};
    std::vector<TrendLimitLine> lines = trends.LimitLines(lanes);
    for (const auto& c : counts)
        EXPECT_NEAR(lineOf(lines, 3, c.kind), YOfValue(lanes[0], c.raw), 1e-6) << c.label;
    for (const TrendLimitLine& line : lines) {
        EXPECT_NE(line.channel, 9) << "no configuration, no limits";
        EXPECT_NE(line.channel, 6) << "a scale that turns back places no limit in counts";
    }
    EXPECT_EQ(lines.size(), 4u);
    EXPECT_EQ(trends.LaneUnit(3), "counts");

    // Fitted to the flat trace at 20000, no limit is inside the strip.
    trends.SetAutoscale(true);
    trends.Decimate(kPlot);
    lanes = trends.Lanes(kPlot);
    EXPECT_TRUE(trends.LimitLines(lanes).empty()) << "all four beyond a strip fitted to 20000 +- 1";

    // Every configured channel in units: the columns in kPa and in mm.
    trends.SetUnits(true);
    EXPECT_TRUE(trends.InUnits(3));
    EXPECT_TRUE(trends.InUnits(6));
    EXPECT_FALSE(trends.InUnits(9)) << "nothing to draw it in units by";
    EXPECT_EQ(trends.LaneUnit(3), "kPa");
    trends.Decimate(kPlot);
    ASSERT_EQ(trends.Columns().size(), 3u);
    EXPECT_NEAR(LastFilled(trends.Columns()[0]).last, 195, 1e-3) << "20000 counts are 195 kPa";
    EXPECT_NEAR(LastFilled(trends.Columns()[1]).last, 20000 - 20000.0 * 20000 / 65535, 0.01);
    EXPECT_NEAR(LastFilled(trends.Columns()[2]).last, 20000, 1e-3);
    trends.SetUnits(false);
    EXPECT_FALSE(trends.InUnits(3));
}

TEST(TrendsPresenter, InUnitsTheStripIsFittedInUnitsAndTheLimitsAreAtTheirValues)
{
    FedModel fed;
    fed.Feed(0, 30, 1u << 3, 20000);  // 195 kPa
    fed.Feed(3, 30, 1u << 3, 52000);  // 515 kPa: beyond H
    TrendsPresenter trends(fed.model);
    trends.SetConfiguration(InletPressure());
    for (int channel = 0; channel < 16; ++channel)
        trends.SetChannelShown(channel, channel == 3);
    trends.SetRange(0, 6);
    trends.SetChannelUnits(3, true);
    trends.Decimate(kPlot);
    const std::vector<TrendLane> lanes = trends.Lanes(kPlot);
    ASSERT_EQ(lanes.size(), 1u);
    EXPECT_NEAR(lanes[0].low, 355 - 320 * 0.55, 1e-3) << "fitted to 195..515 kPa";
    EXPECT_NEAR(lanes[0].high, 355 + 320 * 0.55, 1e-3);
    const std::vector<TrendLimitLine> lines = trends.LimitLines(lanes);
    ASSERT_EQ(lines.size(), 1u) << "H at 500 inside 179..531; HH, L and LL beyond";
    EXPECT_EQ(lines[0].kind, LimitKind::H);
    EXPECT_EQ(lines[0].label, "H");
    EXPECT_NEAR(lines[0].y, YOfValue(lanes[0], 500), 1e-6);

    // The readout in kPa with the counts beside, named as configured.
    trends.SetCursor(true, 4.0, 3);
    const std::string readout = trends.ReadoutText(kPlot);
    EXPECT_NE(readout.find("A/D-3 (Inlet pressure)  reading 515 kPa (52000 counts)"), std::string::npos) << readout;
    trends.SetChannelUnits(3, false);
    EXPECT_NE(trends.ReadoutText(kPlot).find("A/D-3 (Inlet pressure)  reading 52000  deviation"), std::string::npos)
        << trends.ReadoutText(kPlot);

    // In one plot the channels share one axis in counts.
    trends.SetChannelUnits(3, true);
    trends.SetStacked(false);
    EXPECT_FALSE(trends.InUnits(3));
    trends.Decimate(kPlot);
    EXPECT_NEAR(LastFilled(trends.Columns()[0]).last, 52000, 1e-3);
}

TEST(TrendsPresenter, NoTraceIsJoinedAcrossADisconnectAndItsMarkSaysSo)
{
    for (const bool lost : {false, true}) {
        FedModel fed;
        fed.Feed(0, 20, 1u << 2, 3000);
        fed.model.OnLineClosed(lost);
        fed.Feed(2.5, 20, 1u << 2, 3000);  // back half a second later
        TrendsPresenter trends(fed.model);
        trends.SetRange(0, 4.5);
        const PixelRect plot{0, 0, 450, 100};  // a column each 10 ms
        const std::vector<TrendChannelColumns>& columns = trends.Decimate(plot);
        ASSERT_EQ(columns.size(), 16u);
        const std::vector<TrendColumn>& two = columns[2].columns;
        const auto at = [&two](double seconds) { return two[static_cast<std::size_t>(std::lround(seconds * 100))]; };
        EXPECT_TRUE(at(1.0).filled && at(1.0).joinsPrevious) << "joined before";
        EXPECT_TRUE(at(2.5).filled);
        EXPECT_FALSE(at(2.5).joinsPrevious) << "not joined across the gap, though shorter than the join gap";
        EXPECT_TRUE(at(2.6).joinsPrevious) << "joined after";

        const std::vector<TrendMarkerMark> marks = trends.Markers(plot);
        ASSERT_EQ(marks.size(), 1u);
        EXPECT_STREQ(marks[0].label, lost ? "line lost" : "disconnected");
        EXPECT_EQ(marks[0].kind, lost ? TrendMarkerKind::LineLost : TrendMarkerKind::Disconnect);
        EXPECT_FALSE(marks[0].reset);
        EXPECT_NEAR(marks[0].x, XOfTime(plot, trends.View(), 1.9), 0.5) << "at the last reading before";
    }
    // Closed before any reading: nothing to mark.
    FedModel empty;
    empty.model.OnLineClosed(false);
    EXPECT_TRUE(empty.model.Markers(-1e9, 1e9).empty());
}

TEST(TrendsPresenter, TheBadgeAndTheLabelsKeepOffTheReadingsAndEachOther)
{
    // The badge in the margin above the plot, at its left end.
    const PixelRect badge = TrendsPresenter::PausedBadge(kPlot, 200, 18);
    EXPECT_EQ(badge.left, kPlot.left);
    EXPECT_LT(badge.Bottom(), kPlot.top) << "above the readings, not over the newest";
    EXPECT_GE(badge.top, kArea.top);
    EXPECT_FALSE(Overlap(badge, kPlot));
    EXPECT_TRUE(Overlap(PixelRect{0, 0, 10, 10}, PixelRect{9, 9, 5, 5}));
    EXPECT_FALSE(Overlap(PixelRect{0, 0, 10, 10}, PixelRect{10, 0, 5, 5}));

    // End labels of sixteen traces at one level in one plot: spread apart,
    // each a label's height from the next, all inside the plot.
    FedModel fed;
    fed.Feed(0, 10, 0xFFFFu, 30000);
    TrendsPresenter trends(fed.model);
    trends.SetRange(0, 1);
    trends.SetStacked(false);
    trends.Decimate(kPlot);
    std::vector<TrendEndLabel> labels = trends.EndLabels(trends.Lanes(kPlot), 14);
    ASSERT_EQ(labels.size(), 16u);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        EXPECT_GE(labels[i].y - 7, kPlot.top);
        EXPECT_LE(labels[i].y + 7, kPlot.Bottom() + 1);
        if (i > 0) {
            EXPECT_GE(labels[i].y - labels[i - 1].y, 14 - 1e-9);
        }
    }
    // Stacked, in strips lower than a label, they are left out.
    trends.SetStacked(true);
    const PixelRect low{100, 22, 800, 160};  // sixteen strips of 8 rows
    trends.Decimate(low);
    EXPECT_TRUE(trends.EndLabels(trends.Lanes(low), 14).empty());
    trends.Decimate(kPlot);
    EXPECT_EQ(trends.EndLabels(trends.Lanes(kPlot), 14).size(), 16u);
}

}  // namespace
