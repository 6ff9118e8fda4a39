// The trends presenter: lanes, value scales and their fit, the ticks of
// both axes, the mapping between time or value and pixels, the view's
// commands with their limits, the channel under the pointer and the
// cursor's readout, on a model fed as the reader feeds it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "present/LocalTime.h"
#include "present/NumberText.h"
#include "present/TrendsPresenter.h"

namespace {

// A full-HD plot's area and the plot inside its axes.
const PixelRect kArea{0, 0, 1900, 1000};
const PixelRect kPlot = TrendsPlotArea(kArea);

TrendsViewState ShowingOnly(std::uint32_t channels, bool stacked = true)
{
    TrendsViewState view;
    view.channels = channels;
    view.stacked = stacked;
    return view;
}

TEST(TrendsScale, ThePlotSitsInsideItsAxesAndTimeAndPixelsMapBothWays)
{
    EXPECT_EQ(kPlot, (PixelRect{100, 22, 1900 - 100 - 30, 1000 - 22 - 22}));
    TrendsViewState view;
    view.from = -600;
    view.to = 0;
    EXPECT_DOUBLE_EQ(XOfTime(kPlot, view, -600), kPlot.left);
    EXPECT_DOUBLE_EQ(XOfTime(kPlot, view, 0), kPlot.left + kPlot.width);
    for (const double x : {100.0, 300.5, 1869.0})
        EXPECT_NEAR(XOfTime(kPlot, view, TimeAtX(kPlot, view, x)), x, 1e-9);

    const TrendLane lane{3, {0, 100, 50, 201}, 1000, 3000};
    EXPECT_DOUBLE_EQ(YOfValue(lane, 1000), lane.rect.Bottom()) << "the low value on the bottom row";
    EXPECT_DOUBLE_EQ(YOfValue(lane, 3000), lane.rect.top) << "the high value on the top row";
    EXPECT_DOUBLE_EQ(YOfValue(lane, 2000), 200);
    const TrendLane flat{3, {0, 100, 50, 201}, 5, 5};
    EXPECT_TRUE(std::isfinite(YOfValue(flat, 7))) << "an empty range does not divide by zero";
}

TEST(TrendsScale, LanesAtOneAndSixteenChannelsStackedOrInOnePlot)
{
    // One channel: a strip of the whole plot but a pixel above and below.
    const std::vector<TrendLane> one = TrendLanes(kPlot, ShowingOnly(1u << 9));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].channel, 9);
    EXPECT_EQ(one[0].rect, (PixelRect{kPlot.left, kPlot.top + 1, kPlot.width, kPlot.height - 2}));

    // Sixteen: in channel order, top to bottom, the same height within a
    // pixel, apart from each other and inside the plot.
    TrendsViewState all = ShowingOnly(0xFFFFu);
    all.laneLow[4] = -7;
    all.laneHigh[4] = 70;
    const std::vector<TrendLane> sixteen = TrendLanes(kPlot, all);
    ASSERT_EQ(sixteen.size(), 16u);
    std::set<int> heights;
    for (std::size_t i = 0; i < sixteen.size(); ++i) {
        const PixelRect& strip = sixteen[i].rect;
        EXPECT_EQ(sixteen[i].channel, static_cast<int>(i));
        EXPECT_GE(strip.top, kPlot.top + 1);
        EXPECT_LE(strip.Bottom(), kPlot.Bottom());
        if (i > 0) {
            EXPECT_GT(strip.top, sixteen[i - 1].rect.Bottom() + 1) << "a free row between strips";
        }
        heights.insert(strip.height);
    }
    EXPECT_LE(*heights.rbegin() - *heights.begin(), 1);
    EXPECT_EQ(sixteen[4].low, -7);
    EXPECT_EQ(sixteen[4].high, 70) << "each strip on its own axis";

    // Hidden channels take no strip; in one plot every lane is the plot.
    EXPECT_EQ(TrendLanes(kPlot, ShowingOnly(0b1000'0000'0000'0101u)).size(), 3u);
    TrendsViewState together = ShowingOnly(0xFFFFu, false);
    together.valueLow = 10;
    together.valueHigh = 20;
    for (const TrendLane& lane : TrendLanes(kPlot, together)) {
        EXPECT_EQ(lane.rect, kPlot);
        EXPECT_EQ(lane.low, 10);
        EXPECT_EQ(lane.high, 20);
    }
}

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

TEST(TrendsScale, AutoscaleFitsEachLaneAndTheOnePlotToWhatIsInView)
{
    std::vector<TrendChannelColumns> columns(3);
    // A flat trace: in the middle of a range of two, widened by a tenth.
    columns[0].channel = 2;
    columns[0].columns = {Column(500, 500, 490, 510), Column(500, 500, 495, 505)};
    // A trace from 1000 to 2000 with an empty column between.
    columns[1].channel = 5;
    columns[1].columns = {Column(1000, 1200, 900, 1300), TrendColumn{}, Column(1800, 2000, 1700, 2100)};
    // Nothing in view: its axis stays.
    columns[2].channel = 7;
    columns[2].columns = {TrendColumn{}, TrendColumn{}};

    TrendsViewState view;
    view.laneLow[7] = 3;
    view.laneHigh[7] = 4;
    FitValuesToColumns(columns, view);
    EXPECT_DOUBLE_EQ(view.laneLow[2], 500 - 1.1);
    EXPECT_DOUBLE_EQ(view.laneHigh[2], 500 + 1.1);
    EXPECT_DOUBLE_EQ(view.laneLow[5], 1500 - 550);
    EXPECT_DOUBLE_EQ(view.laneHigh[5], 1500 + 550);
    EXPECT_EQ(view.laneLow[7], 3);
    EXPECT_EQ(view.laneHigh[7], 4);
    EXPECT_DOUBLE_EQ(view.valueLow, 1250 - 1500 * 0.55) << "the one plot spans all of them";
    EXPECT_DOUBLE_EQ(view.valueHigh, 1250 + 1500 * 0.55);

    // With the bands shown the fit takes them in.
    view.band = true;
    FitValuesToColumns(columns, view);
    EXPECT_DOUBLE_EQ(view.laneLow[2], 500 - 11);
    EXPECT_DOUBLE_EQ(view.laneHigh[5], 1500 + 1200 * 0.55);
}

TEST(TrendsScale, NiceValueStepsAreOneTwoOrFiveTimesAPowerOfTen)
{
    const struct {
        double range;
        int ticks;
        double step;
    } cases[] = {
        {65535, 10, 10000}, {100, 10, 10}, {100, 9, 20}, {2.2, 20, 0.2}, {1500, 4, 500}, {7, 1, 10}, {3, 0, 5},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(NiceValueStep(c.range, c.ticks), c.step) << c.range << " in " << c.ticks;
}

TEST(TrendsScale, ValueTicksIncludeBothEndsOfTheRangeAndWriteZeroWithoutASign)
{
    TrendsViewState view;
    view.valueLow = 0;
    view.valueHigh = 100;
    const PixelRect plot{58, 18, 800, 450};  // 10 ticks' room
    std::vector<ValueTick> ticks = PlotValueTicks(plot, view);
    ASSERT_EQ(ticks.size(), 11u);
    EXPECT_EQ(ticks.front().text, "0");
    EXPECT_DOUBLE_EQ(ticks.front().y, plot.Bottom());
    EXPECT_EQ(ticks.back().text, "100");
    EXPECT_DOUBLE_EQ(ticks.back().y, plot.top);

    // Just below zero the first tick is 0, not -0; an empty range has none.
    view.valueLow = -0.5;
    view.valueHigh = 9.5;
    ticks = PlotValueTicks(plot, view);
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.front().text, "0");
    EXPECT_EQ(ticks.back().text, "9");
    view.valueHigh = view.valueLow;
    EXPECT_TRUE(PlotValueTicks(plot, view).empty());

    const LaneEdgeTexts edges = LaneEdges({0, plot, 989.5, 1210.5});
    EXPECT_EQ(edges.low, "990") << "a tie rounds away from zero";
    EXPECT_EQ(edges.high, "1211");
}

TEST(TrendsScale, TimeTicksStepOnTheLocalClockAndStayInsideTheView)
{
    // The step keeps ticks 110 pixels apart at least.
    const struct {
        double span;
        int width;
        double step;
    } steps[] = {
        {0.05, 1100, 0.005}, {1, 1100, 0.1}, {600, 1816, 60}, {86400, 1816, 7200}, {90000, 100, 21600},
    };
    for (const auto& c : steps)
        EXPECT_DOUBLE_EQ(TimeTickStep(c.span, c.width), c.step) << c.span << " s on " << c.width;

    // Zero of the time line at 12:00:00 UTC, an hour behind the local clock.
    const double utcAtZero = 1'700'000'000 - 1'700'000'000 % 3600;
    TrendsViewState view;
    view.from = 0;  // a whole minute: on a tick
    view.to = 600;  // a whole minute too: left out, the view ends before it
    std::vector<TimeTick> ticks = TimeTicks(kPlot, view, utcAtZero, 3600);
    ASSERT_EQ(ticks.size(), 10u);
    EXPECT_DOUBLE_EQ(ticks.front().seconds, 0);
    EXPECT_DOUBLE_EQ(ticks.front().x, kPlot.left);
    EXPECT_DOUBLE_EQ(ticks.back().seconds, 540);
    for (const TimeTick& tick : ticks)
        EXPECT_EQ(tick.clock, ClockText::Minutes);

    // Hourly ticks on a local clock half an hour off UTC: on its hours.
    view.from = 0;
    view.to = 3600 * 16;
    ticks = TimeTicks(kPlot, view, utcAtZero, 1800);
    ASSERT_EQ(ticks.size(), 16u);
    EXPECT_DOUBLE_EQ(ticks[0].seconds, 1800);
    EXPECT_DOUBLE_EQ(ticks[1].seconds, 1800 + 3600);

    // Below a second, milliseconds; whole seconds, seconds.
    view.to = 0.5;
    EXPECT_EQ(TimeTicks(kPlot, view, utcAtZero, 0).front().clock, ClockText::Millis);
    view.to = 20;
    EXPECT_EQ(TimeTicks(kPlot, view, utcAtZero, 0).front().clock, ClockText::Seconds);
}

TEST(NumberText, TiesRoundAwayFromZeroAndZeroHasNoSign)
{
    const struct {
        double value;
        int digits;
        const char* fixed;
        const char* general;
    } cases[] = {
        {0.5, 0, "1", "0.5"},
        {2.5, 0, "3", "3"},
        {-2.5, 0, "-3", "-3"},
        {2.25, 1, "2.3", "2"},
        {-0.0, 1, "0.0", "0"},
        {-0.04, 1, "-0.0", "-0.04"},
        {123456.5, 6, "123456.500000", "123457"},
        {1100.5, 4, "1100.5000", "1101"},
        {0.15, 1, "0.1", "0.1"},  // 0.1499999…: no tie
        {1e6, 6, "1000000.000000", "1e+06"},
        {0.000123456, 6, "0.000123", "0.000123456"},
        {65535, 6, "65535.000000", "65535"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FixedText(c.value, c.digits), c.fixed) << c.value;
        EXPECT_EQ(GeneralText(c.value, c.digits == 0 ? 1 : c.digits), c.general) << c.value;
    }
}

#ifndef _WIN32
// The local clock under a time zone of the test's choosing.
class LocalZone {
public:
    explicit LocalZone(const char* zone)
    {
        const char* before = std::getenv("TZ");
        m_had = before != nullptr;
        if (m_had)
            m_before = before;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~LocalZone()
    {
        if (m_had)
            ::setenv("TZ", m_before.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    bool m_had = false;
    std::string m_before;
};

TEST(LocalTime, ClockTextsAndTheZonesLead)
{
    const std::int64_t noon = 1'700'049'600'000;  // 2023-11-15 12:00:00 UTC
    {
        const LocalZone zone("UTC0");
        EXPECT_EQ(LocalClockText(noon + 3'723'045, ClockText::Millis), "13:02:03.045");
        EXPECT_EQ(LocalClockText(noon + 3'723'045, ClockText::Seconds), "13:02:03");
        EXPECT_EQ(LocalClockText(noon + 3'723'045, ClockText::Minutes), "13:02");
        EXPECT_EQ(LocalOffsetSeconds(noon), 0);
    }
    {
        const LocalZone zone("XST-5:30");
        EXPECT_EQ(LocalClockText(noon, ClockText::Seconds), "17:30:00");
        EXPECT_EQ(LocalOffsetSeconds(noon), 5 * 3600 + 1800);
    }
    {
        const LocalZone zone("YST10");
        EXPECT_EQ(LocalClockText(noon - 1, ClockText::Millis), "01:59:59.999") << "rounded down, a day back";
        EXPECT_EQ(LocalOffsetSeconds(noon), -10 * 3600);
    }
}
#endif

// A model fed value reports as the reader feeds them: a read, then its
// report. Channel c reads 1000 + 1000 c, and a wiggle unless steady.
class FedModel {
public:
    FedModel() : m_start(std::chrono::steady_clock::now()), m_utcStart(std::chrono::sys_seconds(std::chrono::seconds(1'700'049'600))) {}

    void Feed(int reports, double interval, std::uint32_t channels = 0xFFFFu, double at = 0, bool steady = false)
    {
        for (int r = 0; r < reports; ++r) {
            ValueReport report;
            report.seqNr = static_cast<std::uint8_t>(r);
            for (int channel = 0; channel < 16; ++channel)
                if ((channels >> channel) & 1u)
                    report.groups.push_back({static_cast<std::uint8_t>(channel),
                                             static_cast<std::uint16_t>(1000 + 1000 * channel + (steady ? 0 : r % 7)), 1});
            Report(at + r * interval, report);
        }
    }

    void Report(double seconds, const ValueReport& report)
    {
        const std::uint8_t byte = 0;
        const auto offset = std::chrono::microseconds(static_cast<long long>(seconds * 1e6 + 0.5));
        model.OnChunkRead({&byte, 1, m_start + offset, m_utcStart + offset});
        model.OnValueReport({&report, 0});
    }

    TrendsModel model;

private:
    std::chrono::steady_clock::time_point m_start;
    std::chrono::system_clock::time_point m_utcStart;
};

TEST(TrendsPresenter, ZoomKeepsItsAnchorWithinTheLimitsAndFollowsTheRightEdge)
{
    FedModel fed;
    fed.Feed(100, 0.1);
    TrendsPresenter trends(fed.model);
    trends.SetRange(0, 100);
    ASSERT_FALSE(trends.View().follow);

    // About an anchor: the anchor keeps its place in the view.
    trends.ZoomBy(0.5, 25);
    EXPECT_DOUBLE_EQ(trends.View().from, 12.5);
    EXPECT_DOUBLE_EQ(trends.View().to, 62.5);
    // Far in: no narrower than MIN_SPAN; far out: no wider than MAX_SPAN.
    trends.ZoomBy(1e-9, 25);
    EXPECT_NEAR(trends.View().Span(), TrendsPresenter::MIN_SPAN, 1e-12);
    EXPECT_NEAR(trends.View().from, 25 - TrendsPresenter::MIN_SPAN / 4, 1e-9);
    trends.ZoomBy(1e12, 25);
    EXPECT_NEAR(trends.View().Span(), TrendsPresenter::MAX_SPAN, 1e-6);
    // A zoom step is about the cursor when it shows, else the middle.
    trends.SetRange(0, 100);
    trends.SetCursor(true, 80, 3);
    trends.ZoomStep(0.5);
    EXPECT_DOUBLE_EQ(trends.View().from, 40);
    EXPECT_DOUBLE_EQ(trends.View().to, 90);
    trends.SetCursor(false, 0, -1);
    trends.ZoomStep(2);
    EXPECT_DOUBLE_EQ(trends.View().from, 15);
    EXPECT_DOUBLE_EQ(trends.View().to, 115);

    // Following, the right edge stays put whatever the anchor.
    ASSERT_TRUE(trends.SetFollow(true));
    EXPECT_FALSE(trends.SetFollow(true)) << "no change";
    EXPECT_TRUE(trends.FollowNewest());
    const double horizon = fed.model.Span().horizon;
    EXPECT_DOUBLE_EQ(trends.View().to, horizon + trends.View().Span() * TrendsPresenter::FOLLOW_HEADROOM);
    const double right = trends.View().to;
    trends.ZoomBy(0.5, 0);
    EXPECT_DOUBLE_EQ(trends.View().to, right);
    trends.FollowNewest();  // the headroom of the new span
    EXPECT_FALSE(trends.FollowNewest()) << "nothing new: nothing moves";

    // A pan or a drag stops following; a drag by no pixel does not.
    trends.DragBy(trends.View().from, 0, kPlot.width);
    EXPECT_TRUE(trends.View().follow);
    const double from = trends.View().from;
    trends.DragBy(from, 100, kPlot.width);
    EXPECT_FALSE(trends.View().follow);
    EXPECT_NEAR(trends.View().from, from - 100 * trends.View().Span() / kPlot.width, 1e-9);
    trends.PanBy(5);
    EXPECT_NEAR(trends.View().from, from - 100 * trends.View().Span() / kPlot.width + 5, 1e-9);

    // The whole history, following again; the range never narrower than allowed.
    ASSERT_TRUE(trends.ShowWholeHistory());
    EXPECT_TRUE(trends.View().follow);
    EXPECT_LE(trends.View().from, fed.model.Span().oldest);
    EXPECT_GE(trends.View().to, fed.model.Span().horizon);
    trends.SetRange(10, 10);
    EXPECT_NEAR(trends.View().Span(), TrendsPresenter::MIN_SPAN, 1e-12);

    // Nothing in the model: the whole history changes nothing.
    TrendsModel empty;
    TrendsPresenter none(empty);
    EXPECT_FALSE(none.ShowWholeHistory());
    EXPECT_FALSE(none.FollowNewest());
}

TEST(TrendsPresenter, CursorByKeysStaysInViewSkipsHiddenChannelsAndOutlivesThePointer)
{
    FedModel fed;
    fed.Feed(100, 0.1);
    TrendsPresenter trends(fed.model);
    trends.SetRange(0, 10);
    trends.SetChannelShown(0, false);
    trends.SetChannelShown(15, false);
    EXPECT_FALSE(trends.SetChannelShown(16, false));

    // The first key shows it in the middle, on the first shown channel.
    trends.MoveCursorBy(1, 1000);
    EXPECT_TRUE(trends.View().cursorShown);
    EXPECT_DOUBLE_EQ(trends.View().cursorTime, 5);
    EXPECT_EQ(trends.View().cursorChannel, 1);
    trends.MoveCursorBy(1, 1000);
    EXPECT_DOUBLE_EQ(trends.View().cursorTime, 5.01);
    trends.MoveCursorBy(100000, 1000);
    EXPECT_DOUBLE_EQ(trends.View().cursorTime, 10 - 0.01) << "the last column, not past the view";
    trends.MoveCursorBy(-100000, 1000);
    EXPECT_DOUBLE_EQ(trends.View().cursorTime, 0);

    // Channel steps wrap round and pass the hidden ones.
    trends.StepCursorChannel(-1);
    EXPECT_EQ(trends.View().cursorChannel, 14);
    trends.StepCursorChannel(1);
    EXPECT_EQ(trends.View().cursorChannel, 1);
    // Hiding the channel read out leaves the cursor on none.
    trends.SetChannelShown(1, false);
    EXPECT_EQ(trends.View().cursorChannel, -1);

    // Placed by keys, the cursor stays when the pointer leaves; placed by
    // the pointer, it goes.
    EXPECT_FALSE(trends.PointerLeft());
    EXPECT_TRUE(trends.View().cursorShown);
    trends.PointAt(kPlot, kPlot.left + 10, kPlot.top + 10);
    EXPECT_TRUE(trends.PointerLeft());
    EXPECT_FALSE(trends.View().cursorShown);
    EXPECT_FALSE(trends.PointerLeft());
}

TEST(TrendsPresenter, TheChannelNearestThePointerIsItsStripOrTheTracePassingClosest)
{
    FedModel fed;
    fed.Feed(200, 0.05, 0b0000'0000'0010'0101u);
    TrendsPresenter trends(fed.model);
    trends.SetRange(0, 10);
    trends.Decimate(kPlot);
    const std::vector<TrendLane> lanes = trends.Lanes(kPlot);
    ASSERT_EQ(lanes.size(), 16u);
    // Stacked: the strip under the pointer, its edges' pixel of space included.
    EXPECT_EQ(trends.ChannelNearest(kPlot, 500, lanes[5].rect.top + 3), 5);
    EXPECT_EQ(trends.ChannelNearest(kPlot, 500, lanes[5].rect.Bottom() + 1), 5);
    EXPECT_EQ(trends.ChannelNearest(kPlot, 500, kPlot.Bottom() + 40), -1);

    // In one plot: the trace passing nearest, 0 at 1000, 2 at 3000, 5 at 6000.
    trends.SetStacked(false);
    trends.Decimate(kPlot);
    const TrendLane whole = trends.Lanes(kPlot).front();
    const double x = kPlot.left + kPlot.width / 2.0;
    EXPECT_EQ(trends.ChannelNearest(kPlot, x, YOfValue(whole, 1200)), 0);
    EXPECT_EQ(trends.ChannelNearest(kPlot, x, YOfValue(whole, 3300)), 2);
    EXPECT_EQ(trends.ChannelNearest(kPlot, x, YOfValue(whole, 9000)), 5);
    // Beyond the readings, nothing is near.
    EXPECT_EQ(trends.ChannelNearest(kPlot, kPlot.Right() - 1, YOfValue(whole, 3000)), -1);

    // The pointer in the plot moves the cursor there, onto that channel.
    trends.PointAt(kPlot, x, YOfValue(whole, 3000));
    EXPECT_EQ(trends.View().cursorChannel, 2);
    EXPECT_NEAR(trends.View().cursorTime, 5, 1e-9);
}

#ifndef _WIN32
TEST(TrendsPresenter, ReadoutStatusAndTheDrawnMarks)
{
    const LocalZone zone("UTC0");
    FedModel fed;
    fed.Feed(1, 0.1, 1u << 4, 0, true);  // one reading: no deviation yet
    fed.Feed(25, 0.1, 0xFFFFu, 0.1, true);
    fed.Feed(25, 0.1, 0xFFFFu, 6.0, true);  // after a silence
    TrendsPresenter trends(fed.model);
    trends.SetRange(0, 10);
    EXPECT_EQ(trends.ReadoutText(kPlot), "") << "no cursor, no readout";

    trends.SetCursor(true, 2.0, 5);
    EXPECT_EQ(trends.ReadoutText(kPlot), "12:00:02.000  A/D-5  reading 6000  deviation 0");
    trends.SetCursor(true, 0.0, 4);
    EXPECT_EQ(trends.ReadoutText(kPlot), "12:00:00.000  A/D-4  reading 5000  deviation none yet");
    trends.SetCursor(true, 4.0, 5);
    EXPECT_EQ(trends.ReadoutText(kPlot), "12:00:04.000  A/D-5: no reading here");
    trends.SetCursor(true, 8.25, -1);
    EXPECT_EQ(trends.ReadoutText(kPlot), "12:00:08.250  (no channel near)");

    // The cursor's ring on the reading read out, in its lane.
    trends.SetCursor(true, 2.0, 5);
    trends.Decimate(kPlot);
    const std::vector<TrendLane> lanes = trends.Lanes(kPlot);
    const TrendCursorMark cursor = trends.Cursor(kPlot, lanes);
    EXPECT_TRUE(cursor.shown);
    EXPECT_TRUE(cursor.ring);
    EXPECT_DOUBLE_EQ(cursor.ringX, XOfTime(kPlot, trends.View(), 2.0));
    EXPECT_DOUBLE_EQ(cursor.ringY, YOfValue(lanes[5], 6000));
    trends.SetCursor(true, 10.0, 5);
    EXPECT_FALSE(trends.Cursor(kPlot, lanes).shown) << "the view's end is outside it";

    // Each channel's number where its trace ends, inside its strip.
    const std::vector<TrendEndLabel> labels = trends.EndLabels(lanes);
    ASSERT_EQ(labels.size(), 16u);
    for (const TrendEndLabel& label : labels) {
        EXPECT_GE(label.y, lanes[static_cast<std::size_t>(label.channel)].rect.top);
        EXPECT_LE(label.y, lanes[static_cast<std::size_t>(label.channel)].rect.Bottom());
    }

    // Time ticks with the local clock's texts; the status line.
    const std::vector<TimeTick> ticks = trends.TimeTicks(kPlot);
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.front().text, "12:00:00");
    EXPECT_EQ(trends.StatusText(), "10 s in view");
    fed.model.SetPaused(true);
    EXPECT_EQ(trends.StatusText(), "10 s in view, paused");
    EXPECT_EQ(trends.PausedText(), "PAUSED: readings keep arriving");
    ASSERT_EQ(trends.Markers(kPlot).size(), 1u);
    EXPECT_STREQ(trends.Markers(kPlot)[0].label, "paused");
    fed.model.SetPaused(false);
    trends.SetFollow(true);
    EXPECT_EQ(trends.StatusText(), "10 s in view, following");
}

TEST(TrendsPresenter, OlderThanTheHourTheReadoutIsTheSecondsMeanAndRange)
{
    const LocalZone zone("UTC0");
    FedModel fed;
    fed.Feed(430, 10.0, 1u << 5);  // every 10 s for 71 minutes
    TrendsPresenter trends(fed.model);
    trends.SetRange(0, 600);
    trends.SetCursor(true, 60.0, 5);
    const std::string readout = trends.ReadoutText(kPlot);
    EXPECT_EQ(readout.rfind("12:01:00  A/D-5  mean 6006.0 (6006..6006 in this second)  deviation ", 0), 0u)
        << readout;
}
#endif

TEST(TrendsPresenter, SpanTextsAndTheRepaintPace)
{
    const struct {
        double seconds;
        const char* text;
    } spans[] = {{0.05, "50 ms"}, {0.9995, "1000 ms"}, {2.25, "2.3 s"}, {59, "59 s"}, {600, "10 min"},
                 {90000, "25.0 h"}};
    for (const auto& s : spans)
        EXPECT_EQ(TrendsPresenter::SpanText(s.seconds), s.text) << s.seconds;

    TrendsModel model;
    TrendsPresenter trends(model);
    trends.SetRange(0, 600);
    // A pixel's time, no sooner than REFRESH_MS, no later than PACE_MAX_MS,
    // and slower when painting takes long.
    EXPECT_EQ(trends.RepaintPaceMs(1200, 0), 500);
    EXPECT_EQ(trends.RepaintPaceMs(100000, 0), TrendsPresenter::REFRESH_MS);
    EXPECT_EQ(trends.RepaintPaceMs(10, 0), TrendsPresenter::PACE_MAX_MS);
    EXPECT_EQ(trends.RepaintPaceMs(100000, 20), 20 * TrendsPresenter::PAINT_SHARE);
}

}  // namespace
