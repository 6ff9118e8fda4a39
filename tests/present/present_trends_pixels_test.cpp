// The trends plot's pixel layer, shared by the Qt and the Win32 window: a
// model fed as the reader feeds it, decimated by the presenter and written
// into the layer, read back pixel by pixel: a flat line on one row, a step
// joined across its column, a deviation band around a trace, and a silence
// left as a gap; then the layer drawn over a window's white.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "present/TrendsPalette.h"
#include "present/TrendsPixels.h"
#include "present/TrendsPresenter.h"

namespace {

constexpr int kChannel = 3;
const PixelRect kArea{0, 0, 640, 320};
const PixelRect kPlot = TrendsPlotArea(kArea);

// Channel 3's readings, each second of [0, 60) ten times, as value(t).
void Feed(TrendsModel& model, const std::function<int(double)>& value, double gapFrom = 1e9, double gapTo = 1e9)
{
    const auto start = std::chrono::steady_clock::now();
    const auto utcStart = std::chrono::sys_seconds(std::chrono::seconds(1'700'049'600));
    for (int r = 0; r < 600; ++r) {
        const double seconds = r * 0.1;
        if (seconds >= gapFrom && seconds < gapTo)
            continue;
        ValueReport report;
        report.seqNr = static_cast<std::uint8_t>(r);
        report.groups.push_back({kChannel, static_cast<std::uint16_t>(value(seconds)), 1});
        const std::uint8_t byte = 0;
        const auto offset = std::chrono::microseconds(static_cast<long long>(seconds * 1e6 + 0.5));
        model.OnChunkRead({&byte, 1, start + offset, utcStart + offset});
        model.OnValueReport({&report, 0});
    }
}

// The layer of channel 3 alone over [0, 60) s, its lane and the presenter.
struct Rendered {
    explicit Rendered(const TrendsModel& model, bool band) : presenter(model)
    {
        presenter.SetFollow(false);
        for (int channel = 0; channel < 16; ++channel)
            presenter.SetChannelShown(channel, channel == kChannel);
        presenter.SetBand(band);
        presenter.SetRange(0, 60);
        presenter.Decimate(kPlot);
        lanes = presenter.Lanes(kPlot);
        pixels.Render(presenter, kPlot, lanes);
        layer = pixels.Whole();
    }

    // The layer's column at time t, and the layer's row of a value.
    int Column(double seconds) const
    {
        return static_cast<int>(XOfTime(kPlot, presenter.View(), seconds)) - kPlot.left;
    }
    int Row(double value) const { return static_cast<int>(YOfValue(lanes.at(0), value) + 0.5) - kPlot.top; }

    TrendsPresenter presenter;
    std::vector<TrendLane> lanes;
    TrendsPixels pixels;
    std::vector<std::uint32_t> layer;  // the whole layer, row by row

    std::uint32_t At(int x, int y) const { return layer[static_cast<std::size_t>(y * pixels.Width() + x)]; }
};

const std::uint32_t kTrace = 0xFF000000u | TrendChannelRgb(kChannel);
const std::uint32_t kBand = TrendsPixels::Premultiplied(TrendChannelRgb(kChannel), TrendsPixels::BAND_ALPHA);

// A column's pixels top to bottom, as letters: '.' transparent, '#' the
// trace, 'b' the band, '?' anything else.
std::string ColumnText(const Rendered& rendered, int x)
{
    std::string text;
    for (int y = 0; y < rendered.pixels.Height(); ++y) {
        const std::uint32_t pixel = rendered.At(x, y);
        text += pixel == 0 ? '.' : pixel == kTrace ? '#' : pixel == kBand ? 'b' : '?';
    }
    return text;
}

// What a column should hold: the trace from row `top` to `bottom` on
// transparent, with band rows on either side when band is set.
std::string Expected(int height, int top, int bottom)
{
    std::string text(static_cast<std::size_t>(height), '.');
    for (int y = top; y <= bottom; ++y)
        text[static_cast<std::size_t>(y)] = '#';
    return text;
}

}  // namespace

TEST(TrendsPixels, LinesStepsBandsAndGapsAsColumnsOfPixels)
{
    ASSERT_EQ(kPlot.width, 640 - 100 - 30);
    struct Probe {
        double seconds;
        int high;  // the trace's rows, from this value's
        int low;   // down to this one's; high < 0: the column is empty
        double through = -1;  // the columns up to this time's together
    };
    const struct {
        const char* name;
        std::function<int(double)> value;
        bool band;
        double gapFrom, gapTo;
        std::vector<Probe> probes;
    } cases[] = {
        {"a flat line: one row, every column", [](double) { return 1500; }, false, 1e9, 1e9,
         {{0.5, 1500, 1500}, {30, 1500, 1500}, {59.5, 1500, 1500}}},
        {"a step: joined through the column it falls in", [](double t) { return t < 30 ? 1000 : 2000; }, false, 1e9,
         1e9, {{10, 1000, 1000}, {29.85, 2000, 1000, 30.15}, {50, 2000, 2000}}},
        {"a gap: a silence longer than a join is left empty", [](double) { return 1500; }, false, 20, 40,
         {{10, 1500, 1500}, {25, -1, 0}, {35, -1, 0}, {50, 1500, 1500}}},
        {"a band: the deviation drawn around the trace", [](double t) { return (static_cast<int>(t * 10) % 2) ? 1600 : 1400; },
         true, 1e9, 1e9, {{30, 1600, 1400}, {45, 1600, 1400}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrendsModel model;
        Feed(model, c.value, c.gapFrom, c.gapTo);
        const Rendered rendered(model, c.band);
        ASSERT_EQ(rendered.pixels.Width(), kPlot.width);
        ASSERT_EQ(rendered.pixels.Height(), kPlot.height);
        ASSERT_EQ(rendered.lanes.size(), 1u);
        for (const Probe& probe : c.probes) {
            SCOPED_TRACE(probe.seconds);
            int at = rendered.Column(probe.seconds);
            if (c.band) {
                // A column a little wider than a report's 0.1 s holds one
                // report or two, by where the plot's edges fall; one that
                // holds both values keeps its joins within its trace.
                const std::vector<TrendColumn>& columns = rendered.presenter.Columns().at(0).columns;
                while (at + 1 < static_cast<int>(columns.size()) &&
                       !(columns[static_cast<std::size_t>(at)].high == probe.high &&
                         columns[static_cast<std::size_t>(at)].low == probe.low))
                    ++at;
            }
            std::string column = ColumnText(rendered, at);
            for (int x = rendered.Column(probe.seconds) + 1; x <= rendered.Column(probe.through); ++x) {
                const std::string next = ColumnText(rendered, x);
                for (std::size_t y = 0; y < column.size(); ++y)
                    if (next[y] != '.')
                        column[y] = next[y];
            }
            if (probe.high < 0) {
                EXPECT_EQ(column, std::string(static_cast<std::size_t>(kPlot.height), '.'));
                continue;
            }
            const int top = rendered.Row(probe.high);
            const int bottom = rendered.Row(probe.low);
            if (c.band) {
                // Band rows right above and below the trace, and nothing
                // but band beyond the trace up to its edges.
                ASSERT_GT(top, 0);
                EXPECT_EQ(column[static_cast<std::size_t>(top - 1)], 'b') << column;
                EXPECT_EQ(column[static_cast<std::size_t>(bottom + 1)], 'b') << column;
                for (char& pixel : column)
                    if (pixel == 'b')
                        pixel = '.';
            }
            EXPECT_EQ(column, Expected(kPlot.height, top, bottom));
        }
    }
}

TEST(TrendsPixels, TheLayerOverAWindowsWhiteKeepsTracesAndMixesBands)
{
    TrendsModel model;
    Feed(model, [](double t) { return (static_cast<int>(t * 10) % 2) ? 1600 : 1400; });
    Rendered rendered(model, true);
    TrendsPixels& layer = rendered.pixels;
    // A window's picture with a one-pixel frame around the plot.
    const int stride = layer.Width() + 2;
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(stride * (layer.Height() + 2)), 0xFFFFFFFFu);
    layer.DrawOver(picture.data() + stride + 1, stride);

    const std::uint32_t rgb = TrendChannelRgb(kChannel);
    int traces = 0;
    int bands = 0;
    for (int y = 0; y < layer.Height() + 2; ++y) {
        for (int x = 0; x < stride; ++x) {
            const std::uint32_t out = picture[static_cast<std::size_t>(y * stride + x)];
            const bool inside = x >= 1 && y >= 1 && x <= layer.Width() && y <= layer.Height();
            const std::uint32_t in = inside ? rendered.At(x - 1, y - 1) : 0;
            ASSERT_EQ(out >> 24, 0xFFu) << "opaque stays opaque";
            if (in == 0) {
                ASSERT_EQ(out, 0xFFFFFFFFu) << x << "," << y;
            } else if (in == kTrace) {
                ASSERT_EQ(out, kTrace);
                ++traces;
            } else {
                ASSERT_EQ(in, kBand);
                // The colour at 48 of 255 over white, each channel within rounding.
                for (int shift = 0; shift < 24; shift += 8) {
                    const double colour = (rgb >> shift) & 0xFF;
                    const double mixed = colour * 48 / 255 + 255.0 * (255 - 48) / 255;
                    ASSERT_NEAR(static_cast<double>((out >> shift) & 0xFF), mixed, 1.0);
                }
                ++bands;
            }
        }
    }
    EXPECT_GT(traces, kPlot.width);
    EXPECT_GT(bands, kPlot.width);
}
