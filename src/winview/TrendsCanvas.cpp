#include "winview/TrendsCanvas.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "present/TrendsPalette.h"

namespace {

COLORREF ColourOf(std::uint32_t rgb)
{
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

int Pixel(double at)
{
    return static_cast<int>(std::floor(at + 0.5));
}

std::wstring Wide(const std::string& text)
{
    return WideOfUtf8(text);
}

}  // namespace

std::wstring WideOfUtf8(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

CTrendsCanvas::CTrendsCanvas()
{
    m_dc = CreateCompatibleDC(nullptr);
    SetBkMode(m_dc, TRANSPARENT);
}

CTrendsCanvas::~CTrendsCanvas()
{
    if (m_oldBitmap != nullptr)
        SelectObject(m_dc, m_oldBitmap);
    if (m_bitmap != nullptr)
        DeleteObject(m_bitmap);
    if (m_smallFont != nullptr)
        DeleteObject(m_smallFont);
    DeleteDC(m_dc);
}

void CTrendsCanvas::SetFont(HFONT font)
{
    m_font = font;
    if (m_smallFont != nullptr)
        DeleteObject(m_smallFont);
    m_smallFont = nullptr;
    LOGFONTW logFont = {};
    if (font != nullptr && GetObjectW(font, sizeof logFont, &logFont) != 0) {
        logFont.lfHeight = static_cast<LONG>(std::lround(logFont.lfHeight * 0.8));
        m_smallFont = CreateFontIndirectW(&logFont);
    }
    SelectObject(m_dc, m_font != nullptr ? static_cast<HGDIOBJ>(m_font) : GetStockObject(DEFAULT_GUI_FONT));
    GetTextMetricsW(m_dc, &m_metrics);
}

bool CTrendsCanvas::Resize(int width, int height)
{
    if (width == m_width && height == m_height && m_bitmap != nullptr)
        return true;
    if (m_oldBitmap != nullptr)
        SelectObject(m_dc, m_oldBitmap);
    if (m_bitmap != nullptr)
        DeleteObject(m_bitmap);
    m_oldBitmap = nullptr;
    m_bitmap = nullptr;
    m_bits = nullptr;
    m_width = 0;
    m_height = 0;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down, as the layer's rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (m_bitmap == nullptr)
        return false;
    m_oldBitmap = SelectObject(m_dc, m_bitmap);
    m_bits = static_cast<std::uint32_t*>(bits);
    m_width = width;
    m_height = height;
    return true;
}

void CTrendsCanvas::CopyTo(HDC dc, int x, int y) const
{
    if (m_bits == nullptr)
        return;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = m_width;
    info.bmiHeader.biHeight = -m_height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    GdiFlush();
    SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(m_width), static_cast<DWORD>(m_height), 0, 0, 0,
                      static_cast<UINT>(m_height), m_bits, &info, DIB_RGB_COLORS);
}

std::uint32_t CTrendsCanvas::RgbAt(int x, int y) const
{
    return m_bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x)] &
           0x00FFFFFFu;
}

std::vector<unsigned char> CTrendsCanvas::Rgba() const
{
    GdiFlush();
    std::vector<unsigned char> rgba(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height) * 4);
    for (std::size_t i = 0; i < rgba.size() / 4; ++i) {
        const std::uint32_t pixel = m_bits[i];
        rgba[4 * i] = static_cast<unsigned char>(pixel >> 16);
        rgba[4 * i + 1] = static_cast<unsigned char>(pixel >> 8);
        rgba[4 * i + 2] = static_cast<unsigned char>(pixel);
        rgba[4 * i + 3] = 0xFF;  // GDI leaves the fourth byte as it likes
    }
    return rgba;
}

void CTrendsCanvas::Line(int x0, int y0, int x1, int y1, std::uint32_t rgb, int style, int width)
{
    HPEN pen = CreatePen(style, width, ColourOf(rgb));
    HGDIOBJ old = SelectObject(m_dc, pen);
    MoveToEx(m_dc, x0, y0, nullptr);
    LineTo(m_dc, x1, y1);
    SelectObject(m_dc, old);
    DeleteObject(pen);
}

void CTrendsCanvas::Text(int x, int y, UINT align, const std::wstring& text, std::uint32_t rgb)
{
    SetTextColor(m_dc, ColourOf(rgb));
    SetTextAlign(m_dc, align);
    TextOutW(m_dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

void CTrendsCanvas::Paint(TrendsPresenter& presenter, int width, int height)
{
    if (width <= 0 || height <= 0 || !Resize(width, height))
        return;
    const RECT all = {0, 0, width, height};
    HBRUSH white = CreateSolidBrush(ColourOf(kTrendsBackgroundRgb));
    FillRect(m_dc, &all, white);
    DeleteObject(white);
    const PixelRect plot = TrendsPlotArea({0, 0, width, height});
    if (!presenter.Drawable(plot)) {
        GdiFlush();
        return;
    }
    presenter.Decimate(plot);

    const std::vector<TrendLane> lanes = presenter.Lanes(plot);
    if (presenter.View().stacked)
        PaintLaneAxes(lanes);
    else
        PaintValueAxis(plot, presenter);
    PaintTimeAxis(plot, presenter);
    PaintMarkers(plot, presenter);
    PaintTraces(plot, presenter, lanes);
    PaintCursor(plot, presenter, lanes);
    // The frame: the plot's outer pixels.
    HPEN pen = CreatePen(PS_SOLID, 1, ColourOf(kTrendsAxisTextRgb));
    HGDIOBJ oldPen = SelectObject(m_dc, pen);
    HGDIOBJ oldBrush = SelectObject(m_dc, GetStockObject(NULL_BRUSH));
    Rectangle(m_dc, plot.left, plot.top, plot.left + plot.width, plot.top + plot.height);
    SelectObject(m_dc, oldBrush);
    SelectObject(m_dc, oldPen);
    DeleteObject(pen);
    PaintPaused(plot, presenter);
    // GDI's last drawing in the memory, for whoever reads the picture.
    GdiFlush();
}

void CTrendsCanvas::PaintValueAxis(const PixelRect& plot, const TrendsPresenter& presenter)
{
    for (const ValueTick& tick : presenter.ValueTicks(plot)) {
        const int y = Pixel(tick.y);
        Line(plot.left, y, plot.Right() + 1, y, kTrendsGridRgb);
        Text(plot.left - 6, y + (m_metrics.tmAscent - m_metrics.tmDescent) / 2, TA_RIGHT | TA_BASELINE,
             Wide(tick.text), kTrendsAxisTextRgb);
    }
}

void CTrendsCanvas::PaintLaneAxes(const std::vector<TrendLane>& lanes)
{
    // Each strip: its channel in its colour on the left, the values at its
    // top and bottom edges in small print inside.
    TEXTMETRICW small = m_metrics;
    if (m_smallFont != nullptr) {
        SelectObject(m_dc, m_smallFont);
        GetTextMetricsW(m_dc, &small);
        SelectObject(m_dc, m_font);
    }
    for (const TrendLane& lane : lanes) {
        const PixelRect& strip = lane.rect;
        Line(strip.left, strip.top - 1, strip.Right() + 1, strip.top - 1, kTrendsGridRgb);
        Line(strip.left, strip.Bottom() + 1, strip.Right() + 1, strip.Bottom() + 1, kTrendsGridRgb);
        const int middle = strip.top + strip.height / 2;
        Text(strip.left - 6, middle + (m_metrics.tmAscent - m_metrics.tmDescent) / 2, TA_RIGHT | TA_BASELINE,
             Wide(TrendsPresenter::LaneName(lane.channel)), TrendChannelRgb(lane.channel));
        if (m_smallFont != nullptr && strip.height >= 2 * small.tmHeight) {
            const LaneEdgeTexts edges = LaneEdges(lane);
            SelectObject(m_dc, m_smallFont);
            Text(strip.left + 3, strip.top, TA_LEFT | TA_TOP, Wide(edges.high), kTrendsAxisTextRgb);
            Text(strip.left + 3, strip.Bottom() + 1, TA_LEFT | TA_BOTTOM, Wide(edges.low), kTrendsAxisTextRgb);
            SelectObject(m_dc, m_font);
        }
    }
}

void CTrendsCanvas::PaintTimeAxis(const PixelRect& plot, const TrendsPresenter& presenter)
{
    for (const TimeTick& tick : presenter.TimeTicks(plot)) {
        const int x = Pixel(tick.x);
        Line(x, plot.top, x, plot.Bottom() + 1, kTrendsGridRgb);
        Text(x, plot.Bottom() + m_metrics.tmAscent + 5, TA_CENTER | TA_BASELINE, Wide(tick.text), kTrendsAxisTextRgb);
    }
}

void CTrendsCanvas::PaintMarkers(const PixelRect& plot, const TrendsPresenter& presenter)
{
    for (const TrendMarkerMark& marker : presenter.Markers(plot)) {
        const std::uint32_t rgb = marker.reset ? kTrendsResetRgb : kTrendsPauseRgb;
        const int x = Pixel(marker.x);
        Line(x, plot.top, x, plot.Bottom() + 1, rgb, marker.reset ? PS_DASH : PS_SOLID);
        Text(x, plot.top - 4, TA_CENTER | TA_BASELINE, Wide(marker.label), rgb);
    }
}

void CTrendsCanvas::PaintTraces(const PixelRect& plot, const TrendsPresenter& presenter,
                                const std::vector<TrendLane>& lanes)
{
    // The layer over the grid, in the picture's own memory: GDI's drawing
    // so far has to be in it first.
    m_pixels.Render(presenter, plot, lanes);
    GdiFlush();
    m_pixels.DrawOver(m_bits + static_cast<std::ptrdiff_t>(plot.top) * m_width + plot.left, m_width);

    // The channel's number where its trace ends in view.
    for (const TrendEndLabel& label : presenter.EndLabels(lanes))
        Text(plot.Right() + 4, Pixel(label.y + m_metrics.tmAscent / 2.0 - 1), TA_LEFT | TA_BASELINE,
             std::to_wstring(label.channel), TrendChannelRgb(label.channel));
}

void CTrendsCanvas::PaintCursor(const PixelRect& plot, const TrendsPresenter& presenter,
                                const std::vector<TrendLane>& lanes)
{
    const TrendCursorMark cursor = presenter.Cursor(plot, lanes);
    if (!cursor.shown)
        return;
    const int x = Pixel(cursor.x);
    Line(x, plot.top, x, plot.Bottom() + 1, kTrendsCursorRgb, PS_DOT);
    if (!cursor.ring)
        return;
    HPEN pen = CreatePen(PS_SOLID, 2, ColourOf(TrendChannelRgb(cursor.channel)));
    HGDIOBJ oldPen = SelectObject(m_dc, pen);
    HGDIOBJ oldBrush = SelectObject(m_dc, GetStockObject(NULL_BRUSH));
    const int cx = Pixel(cursor.ringX);
    const int cy = Pixel(cursor.ringY);
    Ellipse(m_dc, cx - 4, cy - 4, cx + 5, cy + 5);
    SelectObject(m_dc, oldBrush);
    SelectObject(m_dc, oldPen);
    DeleteObject(pen);
}

void CTrendsCanvas::PaintPaused(const PixelRect& plot, const TrendsPresenter& presenter)
{
    const std::string paused = presenter.PausedText();
    if (paused.empty())
        return;
    const std::wstring text = Wide(paused);
    SIZE size = {};
    GetTextExtentPoint32W(m_dc, text.c_str(), static_cast<int>(text.size()), &size);
    const int right = plot.Right() + 1 - 6;
    RECT badge = {right - (size.cx + 12), plot.top + 6, right, plot.top + 6 + size.cy + 6};
    HBRUSH brush = CreateSolidBrush(ColourOf(kTrendsPauseRgb));
    FillRect(m_dc, &badge, brush);
    DeleteObject(brush);
    SetTextColor(m_dc, RGB(255, 255, 255));
    SetTextAlign(m_dc, TA_LEFT | TA_TOP);
    DrawTextW(m_dc, text.c_str(), static_cast<int>(text.size()), &badge, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}
