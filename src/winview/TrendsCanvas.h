// Draws the trends plot as a TrendsPresenter lays it out, the Win32 way:
// into a picture of its own (a 32-bit top-down DIB section) with GDI for the
// axes, their texts, the markers, the channel numbers and the cursor, and
// the present layer (TrendsPixels) for the traces and bands, written over
// the grid straight into the picture's memory. The window copies the
// picture to the screen with SetDIBitsToDevice; a PNG is made from it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "present/TrendsPixels.h"
#include "present/TrendsPresenter.h"

// The presenter's texts (UTF-8) as the controls and GDI take them.
std::wstring WideOfUtf8(const std::string& text);

class CTrendsCanvas {
public:
    CTrendsCanvas();
    ~CTrendsCanvas();
    CTrendsCanvas(const CTrendsCanvas&) = delete;
    CTrendsCanvas& operator=(const CTrendsCanvas&) = delete;

    // The font of the plot's texts (the window's); the lanes' edge values
    // in a smaller one made from it.
    void SetFont(HFONT font);

    // Paints the presenter's view into a picture of width x height: with
    // autoscale on, the value axes fitted to what is in view first.
    void Paint(TrendsPresenter& presenter, int width, int height);
    // The picture to dc at (x, y).
    void CopyTo(HDC dc, int x, int y) const;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // 0xRRGGBB of a pixel of the last picture (Paint leaves it complete).
    std::uint32_t RgbAt(int x, int y) const;
    // The last picture as RGBA bytes, opaque, rows top to bottom.
    std::vector<unsigned char> Rgba() const;

private:
    bool Resize(int width, int height);
    void PaintValueAxis(const PixelRect& plot, const TrendsPresenter& presenter);
    void PaintLaneAxes(const TrendsPresenter& presenter, const std::vector<TrendLane>& lanes);
    void PaintLimits(const PixelRect& plot, const TrendsPresenter& presenter, const std::vector<TrendLane>& lanes);
    // Text, unless it would meet a text drawn before it in this paint.
    bool PlaceText(int x, int y, UINT align, const std::wstring& text, std::uint32_t rgb);
    void PaintTimeAxis(const PixelRect& plot, const TrendsPresenter& presenter);
    void PaintMarkers(const PixelRect& plot, const TrendsPresenter& presenter);
    void PaintTraces(const PixelRect& plot, const TrendsPresenter& presenter, const std::vector<TrendLane>& lanes);
    void PaintCursor(const PixelRect& plot, const TrendsPresenter& presenter, const std::vector<TrendLane>& lanes);
    void PaintPaused(const PixelRect& plot, const TrendsPresenter& presenter);
    void Line(int x0, int y0, int x1, int y1, std::uint32_t rgb, int style = PS_SOLID, int width = 1);
    void Text(int x, int y, UINT align, const std::wstring& text, std::uint32_t rgb);

    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_oldBitmap = nullptr;
    std::uint32_t* m_bits = nullptr;
    int m_width = 0;
    int m_height = 0;
    HFONT m_font = nullptr;  // the window's
    HFONT m_smallFont = nullptr;
    TEXTMETRICW m_metrics{};
    // The boxes of the texts drawn so far in this paint.
    std::vector<RECT> m_texts;
    TrendsPixels m_pixels;
};
