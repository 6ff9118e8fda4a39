#include "present/TrendsPixels.h"

#include <algorithm>

#include "present/TrendsPalette.h"

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

// Each of the four channels of a pixel times scale / 255, rounded (as Qt
// rounds when it premultiplies and blends, so both windows' pixels agree).
std::uint32_t Scaled(std::uint32_t pixel, std::uint32_t scale)
{
    std::uint32_t rb = (pixel & 0x00FF00FFu) * scale;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu) + 0x00800080u) >> 8) & 0x00FF00FFu;
    std::uint32_t ag = ((pixel >> 8) & 0x00FF00FFu) * scale;
    ag = (ag + ((ag >> 8) & 0x00FF00FFu) + 0x00800080u) & 0xFF00FF00u;
    return rb | ag;
}

// Columns of pixels written straight into a slice of the layer's rows:
// each column one run of rows, clipped to the slice and to two rows that
// bound what may be written.
class ColumnCanvas {
public:
    // bits: the slice's first row, which is the layer's row `sliceTop`.
    ColumnCanvas(std::uint32_t* bits, int width, int sliceTop, int sliceRows)
        : m_bits(bits), m_stride(width), m_width(width), m_sliceTop(sliceTop), m_sliceBottom(sliceTop + sliceRows - 1)
    {
    }

    // Bounds in the layer's rows; false when nothing of them is in the slice.
    bool SetClip(int top, int bottom)
    {
        m_clipTop = std::max(top, m_sliceTop);
        m_clipBottom = std::min(bottom, m_sliceBottom);
        return m_clipTop <= m_clipBottom;
    }

    // Column k from row top[k] to bottom[k], both included (none when top
    // is below bottom): opaque, or over what is there when blend is set
    // (pixel premultiplied).
    void Columns(const int* top, const int* bottom, int count, std::uint32_t pixel, bool blend)
    {
        count = std::min(count, m_width);
        const std::uint32_t inverse = 255 - (pixel >> 24);
        for (int k = 0; k < count; ++k) {
            const int from = std::max(top[k], m_clipTop);
            const int to = std::min(bottom[k], m_clipBottom);
            std::uint32_t* at = m_bits + static_cast<std::ptrdiff_t>(from - m_sliceTop) * m_stride + k;
            if (blend) {
                for (int row = from; row <= to; ++row, at += m_stride)
                    *at = pixel + Scaled(*at, inverse);
            } else {
                for (int row = from; row <= to; ++row, at += m_stride)
                    *at = pixel;
            }
        }
    }

private:
    std::uint32_t* m_bits;
    std::ptrdiff_t m_stride;
    int m_width;
    int m_sliceTop;
    int m_sliceBottom;
    int m_clipTop = 0;
    int m_clipBottom = -1;
};

// A lane's values as rows of the layer (the plot's top is row 0), as
// YOfValue places them; far outside the plot is as good as just outside.
class RowMap {
public:
    RowMap(const TrendLane& lane, const PixelRect& plot)
        : m_bottom(lane.rect.Bottom()),
          m_low(lane.low),
          m_scale((lane.rect.height - 1) / std::max(lane.high - lane.low, 1e-9)),
          m_min(plot.top - 2.0),
          m_max(plot.Bottom() + 2.0),
          m_origin(plot.top)
    {
    }

    int operator()(double value) const { return Round(Exact(value)); }
    // The row before rounding, for a join to interpolate along.
    double Exact(double value) const { return std::clamp(m_bottom - (value - m_low) * m_scale, m_min, m_max); }
    int Round(double y) const { return static_cast<int>(y + 0.5) - m_origin; }  // y is positive: + 0.5 rounds

private:
    double m_bottom;
    double m_low;
    double m_scale;
    double m_min;
    double m_max;
    int m_origin;
};

// The part of `rect` inside `plot`, in the layer's rows (first, last).
std::pair<int, int> RowsInPlot(const PixelRect& rect, const PixelRect& plot)
{
    return {std::max(rect.top, plot.top) - plot.top, std::min(rect.Bottom(), plot.Bottom()) - plot.top};
}

}  // namespace

std::uint32_t TrendsPixels::Premultiplied(std::uint32_t rgb, int alpha)
{
    const std::uint32_t a = static_cast<std::uint32_t>(std::clamp(alpha, 0, 255));
    return (a << 24) | (Scaled(rgb & 0x00FFFFFFu, a) & 0x00FFFFFFu);
}

void TrendsPixels::FindRuns(const TrendsPresenter& presenter, const PixelRect& plot,
                            const std::vector<TrendLane>& lanes)
{
    const TrendsViewState& view = presenter.View();
    const std::vector<TrendChannelColumns>& channels = presenter.Columns();
    const auto laneOf = [&lanes](int channel) -> const TrendLane& {
        for (const TrendLane& lane : lanes)
            if (lane.channel == channel)
                return lane;
        return lanes.front();
    };
    // Each channel's columns as runs of rows: its band, then its trace from
    // its highest to its lowest reading, and the line joining it to the
    // reading before, column by column over the columns the line crosses,
    // each taking the rows the line passes through within it.
    const int width = plot.width;
    const std::size_t runs = channels.size() * static_cast<std::size_t>(width);
    m_bandTop.assign(view.band ? runs : 0, 1);  // top below bottom: empty
    m_bandBottom.assign(view.band ? runs : 0, 0);
    m_top.assign(runs, 1);
    m_bottom.assign(runs, 0);
    m_bandRows.assign(channels.size(), {plot.height, -1});
    m_traceRows.assign(channels.size(), {plot.height, -1});
    for (std::size_t index = 0; index < channels.size(); ++index) {
        const TrendChannelColumns& channel = channels[index];
        const RowMap rowOf(laneOf(channel.channel), plot);
        const std::size_t base = index * static_cast<std::size_t>(width);
        int* top = m_top.data() + base;
        int* bottom = m_bottom.data() + base;
        const auto reach = [top, bottom](int k, int first, int last) {
            if (top[k] > bottom[k]) {
                top[k] = first;
                bottom[k] = last;
            } else {
                top[k] = std::min(top[k], first);
                bottom[k] = std::max(bottom[k], last);
            }
        };
        int previous = -1;
        for (int k = 0; k < std::min(static_cast<int>(channel.columns.size()), width); ++k) {
            const TrendColumn& c = channel.columns[static_cast<std::size_t>(k)];
            if (!c.filled)
                continue;
            if (view.band) {
                m_bandTop[base + static_cast<std::size_t>(k)] = rowOf(c.bandHigh);
                m_bandBottom[base + static_cast<std::size_t>(k)] = rowOf(c.bandLow);
            }
            const int high = rowOf(c.high);
            reach(k, high, std::max(rowOf(c.low), high));
            if (c.joinsPrevious && previous >= 0) {
                const double from = rowOf.Exact(channel.columns[static_cast<std::size_t>(previous)].last);
                const double to = rowOf.Exact(c.first);
                const double columns = k - previous;
                for (int x = previous; x <= k; ++x) {
                    // The line between column centres, within column x.
                    const double enter = from + (to - from) * std::max(0.0, (x - previous - 0.5) / columns);
                    const double leave = from + (to - from) * std::min(1.0, (x - previous + 0.5) / columns);
                    reach(x, rowOf.Round(std::min(enter, leave)), rowOf.Round(std::max(enter, leave)));
                }
            }
            previous = k;
        }
        for (int k = 0; k < width; ++k) {
            if (top[k] > bottom[k])
                continue;
            m_traceRows[index] = {std::min(m_traceRows[index].first, top[k]),
                                  std::max(m_traceRows[index].second, bottom[k])};
            if (view.band) {
                const std::size_t at = base + static_cast<std::size_t>(k);
                m_bandRows[index] = {std::min(m_bandRows[index].first, m_bandTop[at]),
                                     std::max(m_bandRows[index].second, m_bandBottom[at])};
            }
        }
    }
}

void TrendsPixels::Render(const TrendsPresenter& presenter, const PixelRect& plot, const std::vector<TrendLane>& lanes)
{
    m_width = std::max(plot.width, 0);
    m_height = std::max(plot.height, 0);
    m_bStacked = presenter.View().stacked;
    m_bBand = presenter.View().band;
    m_channels.clear();
    m_laneRows.clear();
    if (m_width == 0 || m_height == 0 || lanes.empty()) {
        m_bandRows.clear();
        m_traceRows.clear();
        return;
    }
    FindRuns(presenter, plot, lanes);
    for (const TrendChannelColumns& channel : presenter.Columns()) {
        const TrendLane* lane = &lanes.front();
        for (const TrendLane& each : lanes)
            if (each.channel == channel.channel)
                lane = &each;
        m_channels.push_back(channel.channel);
        m_laneRows.push_back(RowsInPlot(m_bStacked ? lane->rect : plot, plot));
    }
}

const std::uint32_t* TrendsPixels::Slice(int sliceTop)
{
    const int sliceRows = SliceRows();
    const int rows = std::clamp(m_height - sliceTop, 0, sliceRows);
    m_slice.assign(static_cast<std::size_t>(sliceRows) * static_cast<std::size_t>(m_width), 0u);
    ColumnCanvas canvas(m_slice.data(), m_width, sliceTop, rows);
    for (int pass = m_bBand ? 0 : 1; pass < 2; ++pass) {
        for (std::size_t index = 0; index < m_channels.size(); ++index) {
            const std::pair<int, int> lane = m_laneRows[index];
            const std::pair<int, int> reach = pass == 0 ? m_bandRows[index] : m_traceRows[index];
            if (!canvas.SetClip(std::max(lane.first, reach.first), std::min(lane.second, reach.second)))
                continue;
            const std::size_t base = index * static_cast<std::size_t>(m_width);
            const std::uint32_t rgb = TrendChannelRgb(m_channels[index]);
            // Strips do not overlap, so a band there lies on nothing but the
            // empty layer: written, not blended.
            if (pass == 0)
                canvas.Columns(m_bandTop.data() + base, m_bandBottom.data() + base, m_width,
                               Premultiplied(rgb, BAND_ALPHA), !m_bStacked);
            else
                canvas.Columns(m_top.data() + base, m_bottom.data() + base, m_width, kOpaque | rgb, false);
        }
    }
    return m_slice.data();
}

void TrendsPixels::DrawOver(std::uint32_t* to, std::ptrdiff_t stride)
{
    // Source over, each slice while it is in the cache: a premultiplied
    // pixel plus what lies under it times what the pixel leaves of it.
    for (int sliceTop = 0; sliceTop < m_height; sliceTop += SliceRows()) {
        const std::uint32_t* from = Slice(sliceTop);
        const int rows = std::min(SliceRows(), m_height - sliceTop);
        std::uint32_t* row = to + static_cast<std::ptrdiff_t>(sliceTop) * stride;
        for (int y = 0; y < rows; ++y, row += stride, from += m_width) {
            for (int x = 0; x < m_width; ++x) {
                const std::uint32_t pixel = from[x];
                const std::uint32_t alpha = pixel >> 24;
                if (alpha == 255)
                    row[x] = pixel;
                else if (alpha != 0)
                    row[x] = pixel + Scaled(row[x], 255 - alpha);
            }
        }
    }
}

std::vector<std::uint32_t> TrendsPixels::Whole()
{
    // Over nothing, source over is the layer itself.
    std::vector<std::uint32_t> whole(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height), 0u);
    if (!whole.empty())
        DrawOver(whole.data(), m_width);
    return whole;
}
