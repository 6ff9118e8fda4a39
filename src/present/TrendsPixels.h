// The trends plot's traces and deviation bands as pixels, for every window
// that draws it: a layer of the plot's size, filled from what the presenter
// last decimated (TrendsPresenter::Decimate) a slice of rows at a time,
// which the window draws over its grid and under its cursor. Each channel's columns are runs of rows, one a
// column and channel: its band, then its trace from its lowest to its
// highest reading and the line that joins it to the column before. The
// cost follows the plot's size, not the number of readings in view.
//
// The pixels are premultiplied 0xAARRGGBB words, rows top to bottom: bytes
// B, G, R, A in memory on the machines this runs on, which is Qt's
// ARGB32_Premultiplied and a 32-bit Windows DIB alike. Transparent where
// nothing is drawn.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "present/TrendsPresenter.h"

class TrendsPixels {
public:
    // How strongly a deviation band covers what lies under it (of 255).
    static constexpr int BAND_ALPHA = 48;
    // Rows of the layer written at a time: a slice of a full-HD plot is a
    // quarter of a megabyte, which stays in the processor's cache while
    // every channel's runs are written into it and it is drawn, and the
    // window holds no second picture of its plot's size.
    static constexpr int SLICE_ROWS = 32;

    // The layer for `plot` (TrendsPlotArea of the window's area) and the
    // presenter's lanes there, from the columns of its last Decimate: each
    // channel's runs of rows. The pixels are written slice by slice.
    void Render(const TrendsPresenter& presenter, const PixelRect& plot, const std::vector<TrendLane>& lanes);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Rows in a slice: SLICE_ROWS, or the layer's height when lower.
    int SliceRows() const { return std::min(SLICE_ROWS, m_height); }
    // The layer's rows from `top` (a multiple of SliceRows()) to the
    // slice's end or the layer's, Width() pixels a row, valid until the
    // next call.
    const std::uint32_t* Slice(int top);

    // The layer drawn over opaque pixels in the same format (a window's own
    // picture), a slice at a time: `to` is the pixel under the layer's
    // top-left one, `stride` the pixels from one row to the next.
    void DrawOver(std::uint32_t* to, std::ptrdiff_t stride);
    // The whole layer at once, rows top to bottom (a picture to look at).
    std::vector<std::uint32_t> Whole();

    // Premultiplied 0xAARRGGBB of an 0xRRGGBB colour and an alpha.
    static std::uint32_t Premultiplied(std::uint32_t rgb, int alpha);

private:
    void FindRuns(const TrendsPresenter& presenter, const PixelRect& plot, const std::vector<TrendLane>& lanes);

    int m_width = 0;
    int m_height = 0;
    bool m_bStacked = true;
    bool m_bBand = false;
    // The channels drawn, and the rows of the layer each one's strip holds.
    std::vector<int> m_channels;
    std::vector<std::pair<int, int>> m_laneRows;
    std::vector<std::uint32_t> m_slice;
    // Each channel's column runs of rows (band and trace), kept between
    // renders, and the rows each channel's bands and traces reach.
    std::vector<int> m_bandTop;
    std::vector<int> m_bandBottom;
    std::vector<int> m_top;
    std::vector<int> m_bottom;
    std::vector<std::pair<int, int>> m_bandRows;
    std::vector<std::pair<int, int>> m_traceRows;
};
