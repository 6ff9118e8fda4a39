// The trends plot's traces and deviation bands as pixels, for every window
// that draws it: a layer of the plot's size, filled from what the presenter
// last decimated (TrendsPresenter::Decimate), which the window draws over its
// grid and under its cursor. Each channel's columns are runs of rows, one a
// column and channel: its band, then its trace from its lowest to its
// highest reading and the line that joins it to the column before. The
// cost follows the plot's size, not the number of readings in view.
//
// The pixels are premultiplied 0xAARRGGBB words, rows top to bottom: bytes
// B, G, R, A in memory on the machines this runs on, which is Qt's
// ARGB32_Premultiplied and a 32-bit Windows DIB alike. Transparent where
// nothing is drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "present/TrendsPresenter.h"

class TrendsPixels {
public:
    // How strongly a deviation band covers what lies under it (of 255).
    static constexpr int BAND_ALPHA = 48;

    // The layer for `plot` (TrendsPlotArea of the window's area) and the
    // presenter's lanes there, from the columns of its last Decimate.
    void Render(const TrendsPresenter& presenter, const PixelRect& plot, const std::vector<TrendLane>& lanes);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    const std::uint32_t* Bits() const { return m_pixels.data(); }
    std::uint32_t At(int x, int y) const
    {
        return m_pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x)];
    }

    // The layer drawn over opaque pixels in the same format (a window's own
    // picture): `to` is the pixel under the layer's top-left one, `stride`
    // the pixels from one row to the next.
    void DrawOver(std::uint32_t* to, std::ptrdiff_t stride) const;

    // Premultiplied 0xAARRGGBB of an 0xRRGGBB colour and an alpha.
    static std::uint32_t Premultiplied(std::uint32_t rgb, int alpha);

private:
    void FindRuns(const TrendsPresenter& presenter, const PixelRect& plot, const std::vector<TrendLane>& lanes);

    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint32_t> m_pixels;
    // Each channel's column runs of rows (band and trace), kept between
    // renders, and the rows each channel's bands and traces reach.
    std::vector<int> m_bandTop;
    std::vector<int> m_bandBottom;
    std::vector<int> m_top;
    std::vector<int> m_bottom;
    std::vector<std::pair<int, int>> m_bandRows;
    std::vector<std::pair<int, int>> m_traceRows;
};
