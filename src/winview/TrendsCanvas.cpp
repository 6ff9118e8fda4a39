/*
 * Paints the trends plot into a bitmap held in memory, which can then be copied to a device
 * context or read back as pixels. Paint sizes the bitmap, clears it and has the presenter prepare
 * its data, then draws from back to front: axes, markers, traces, limits, cursor, frame and paused
 * badge. GDI and the trace layer write to the same memory, so GDI's queued drawing is flushed
 * before that memory is touched directly. SetFont comes before the first Paint, since text
 * positions depend on the metrics it stores. Helpers that select another font, pen or brush put
 * the usual one back, because the next step draws with whatever is selected.
 */
#include "winview/TrendsCanvas.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "present/TrendsPalette.h"

namespace {

// A COLORREF has red in its lowest byte, the reverse of the palette's order: 0x112233 becomes
// 0x332211. The bitmap's own pixels are 0xRRGGBB and need no such swap.
COLORREF ColourOf(std::uint32_t rgb)
{
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// Halves go up on both sides of zero, 2.5 to 3 and -2.5 to -2, so positions shifted by whole
// pixels keep their spacing.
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
    // MultiByteToWideChar treats a length of zero as an error, so empty text is answered here.
    if (text.empty())
        return std::wstring();
    // The first call only measures. As the length is given explicitly, no terminating null is
    // counted; a failure gives 0 and so an empty string.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

CTrendsCanvas::CTrendsCanvas()
{
    m_dc = CreateCompatibleDC(nullptr);
    // Texts are drawn without a background box, so the grid behind them stays visible.
    SetBkMode(m_dc, TRANSPARENT);
}

CTrendsCanvas::~CTrendsCanvas()
{
    // A bitmap cannot be deleted while it is selected into a device context, so the original one
    // goes back first.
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
    // The font is borrowed, never deleted here: the caller has to keep it alive as long as the
    // canvas draws with it. Only the small font made from it belongs to this class.
    m_font = font;
    if (m_smallFont != nullptr)
        DeleteObject(m_smallFont);
    m_smallFont = nullptr;
    LOGFONTW logFont = {};
    if (font != nullptr && GetObjectW(font, sizeof logFont, &logFont) != 0) {
        // The sign is kept: a height of -15, meaning character height, becomes -12.
        logFont.lfHeight = static_cast<LONG>(std::lround(logFont.lfHeight * 0.8));
        m_smallFont = CreateFontIndirectW(&logFont);
    }
    SelectObject(m_dc, m_font != nullptr ? static_cast<HGDIOBJ>(m_font) : GetStockObject(DEFAULT_GUI_FONT));
    // These metrics belong to the main font; code that draws in the small one has to measure for
    // itself.
    GetTextMetricsW(m_dc, &m_metrics);
}

bool CTrendsCanvas::Resize(int width, int height)
{
    // The same size reuses the bitmap, old picture included; Paint clears it.
    if (width == m_width && height == m_height && m_bitmap != nullptr)
        return true;
    if (m_oldBitmap != nullptr)
        SelectObject(m_dc, m_oldBitmap);
    if (m_bitmap != nullptr)
        DeleteObject(m_bitmap);
    m_oldBitmap = nullptr;
    m_bitmap = nullptr;
    m_bits = nullptr;
    // The size stays zero until the new bitmap exists, so after a failure CopyTo draws nothing and
    // Rgba returns no bytes.
    m_width = 0;
    m_height = 0;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down, as the layer's rows
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a row needs no padding, so pixel (x, y) is at y * m_width + x; RgbAt, Rgba and
    // PaintTraces rely on this.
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
    // GDI may still hold queued drawing; without the flush the memory could lack the latest
    // strokes.
    GdiFlush();
    SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(m_width), static_cast<DWORD>(m_height), 0, 0, 0,
                      static_cast<UINT>(m_height), m_bits, &info, DIB_RGB_COLORS);
}

// Needs a painted picture and a point inside it; neither is checked. In a picture 100 wide, (5, 2)
// is element 205. The mask drops the unused fourth byte.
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
        // 0x00112233 is written as the bytes 11 22 33 FF, independent of the machine's byte order.
        rgba[4 * i] = static_cast<unsigned char>(pixel >> 16);
        rgba[4 * i + 1] = static_cast<unsigned char>(pixel >> 8);
        rgba[4 * i + 2] = static_cast<unsigned char>(pixel);
        rgba[4 * i + 3] = 0xFF;  // GDI leaves the fourth byte as it likes
    }
    return rgba;
}

// LineTo leaves out the end point, so callers pass one pixel beyond the last they want drawn.
// Dashed and dotted styles work only at width 1.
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
    // The colour and alignment stay set in the device context after the call, so code that draws
    // text by other means sets its own.
    SetTextColor(m_dc, ColourOf(rgb));
    SetTextAlign(m_dc, align);
    TextOutW(m_dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

void CTrendsCanvas::Paint(TrendsPresenter& presenter, int width, int height)
{
    // An empty size leaves the previous picture as it was.
    if (width <= 0 || height <= 0 || !Resize(width, height))
        return;
    const RECT all = {0, 0, width, height};
    HBRUSH white = CreateSolidBrush(ColourOf(kTrendsBackgroundRgb));
    FillRect(m_dc, &all, white);
    DeleteObject(white);
    const PixelRect plot = TrendsPlotArea({0, 0, width, height});
    // Nothing to plot: the picture is the bare background, without axes or frame.
    if (!presenter.Drawable(plot)) {
        GdiFlush();
        return;
    }
    // Done before the lanes and ticks are asked for, since the painters below take the presenter
    // as const.
    presenter.Decimate(plot);

    const std::vector<TrendLane> lanes = presenter.Lanes(plot);
    // Boxes left from the last paint would suppress this one's labels. From here on PlaceText is
    // first come, first served, so the order of the calls below also decides which label survives
    // a collision.
    m_texts.clear();
    if (presenter.View().stacked)
        PaintLaneAxes(presenter, lanes);
    else
        PaintValueAxis(plot, presenter);
    PaintTimeAxis(plot, presenter);
    PaintMarkers(plot, presenter);
    // The limits' dashes over the traces, their names after the channels'.
    PaintTraces(plot, presenter, lanes);
    PaintLimits(plot, presenter, lanes);
    PaintCursor(plot, presenter, lanes);
    // The frame: the plot's outer pixels.
    HPEN pen = CreatePen(PS_SOLID, 1, ColourOf(kTrendsAxisTextRgb));
    HGDIOBJ oldPen = SelectObject(m_dc, pen);
    // The null brush keeps Rectangle from filling over the plot.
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
        // Centres the text on its line: with an ascent of 12 and a descent of 3 the baseline lies
        // 4 pixels below it.
        Text(plot.left - 6, y + (m_metrics.tmAscent - m_metrics.tmDescent) / 2, TA_RIGHT | TA_BASELINE,
             Wide(tick.text), kTrendsAxisTextRgb);
    }
}

bool CTrendsCanvas::PlaceText(int x, int y, UINT align, const std::wstring& text, std::uint32_t rgb)
{
    // The box the text would take, as TextOut places it by this alignment.
    SIZE size{};
    GetTextExtentPoint32W(m_dc, text.c_str(), static_cast<int>(text.size()), &size);
    TEXTMETRICW metrics{};
    // Measured afresh, since the small font may be selected.
    GetTextMetricsW(m_dc, &metrics);
    RECT box{x, y, x + size.cx, y + size.cy};
    // TA_CENTER contains the bit of TA_RIGHT, so it is compared whole and first; otherwise centred
    // text would be boxed as right-aligned.
    if ((align & TA_CENTER) == TA_CENTER)
        OffsetRect(&box, -size.cx / 2, 0);
    else if (align & TA_RIGHT)
        OffsetRect(&box, -size.cx, 0);
    if (align & TA_BASELINE)
        OffsetRect(&box, 0, -metrics.tmAscent);
    else if (align & TA_BOTTOM)
        OffsetRect(&box, 0, -size.cy);
    RECT overlap{};
    // Boxes that merely touch do not intersect: one ending at x = 40 and one starting there are
    // both drawn.
    for (const RECT& drawn : m_texts)
        if (IntersectRect(&overlap, &drawn, &box))
            return false;
    Text(x, y, align, text, rgb);
    m_texts.push_back(box);
    return true;
}

void CTrendsCanvas::PaintLaneAxes(const TrendsPresenter& presenter, const std::vector<TrendLane>& lanes)
{
    // Each strip: its channel's name in its colour at the margin's left
    // (its unit below it, where there is room), and its scale in small
    // print beside the axis, each tick's line across the strip, as the Qt
    // window draws them; a text that would meet one drawn before is left out.
    TEXTMETRICW small = m_metrics;
    // A font can be measured only while selected; the main font then returns for the lane's name.
    if (m_smallFont != nullptr) {
        SelectObject(m_dc, m_smallFont);
        GetTextMetricsW(m_dc, &small);
        SelectObject(m_dc, m_font);
    }
    for (const TrendLane& lane : lanes) {
        const PixelRect& strip = lane.rect;
        // The border lines lie one pixel outside the strip.
        Line(strip.left, strip.top - 1, strip.Right() + 1, strip.top - 1, kTrendsGridRgb);
        Line(strip.left, strip.Bottom() + 1, strip.Right() + 1, strip.Bottom() + 1, kTrendsGridRgb);
        const std::vector<ValueTick> ticks = TrendsPresenter::LaneTicks(lane, small.tmHeight);
        for (const ValueTick& tick : ticks)
            Line(strip.left, Pixel(tick.y), strip.Right() + 1, Pixel(tick.y), kTrendsGridRgb);
        // Room for name, unit and one line of small print: with heights of 16 and 13 a strip needs
        // 45 pixels. In a lower strip the name is centred instead, 7 pixels down in one of 30.
        const bool twoLines = strip.height >= 2 * m_metrics.tmHeight + small.tmHeight;
        const int nameY = twoLines ? strip.top : strip.top + (strip.height - m_metrics.tmHeight) / 2;
        PlaceText(3, nameY, TA_LEFT | TA_TOP, Wide(TrendsPresenter::LaneName(lane.channel)),
                  TrendChannelRgb(lane.channel));
        SelectObject(m_dc, m_smallFont != nullptr ? m_smallFont : m_font);
        const bool inUnits = presenter.InUnits(lane.channel);
        if (twoLines && inUnits)
            PlaceText(3, strip.top + m_metrics.tmHeight, TA_LEFT | TA_TOP, Wide(presenter.LaneUnit(lane.channel)),
                      TrendChannelRgb(lane.channel));
        // In units with no room for the unit below the name, the ticks
        // carry it where it fits.
        const std::wstring suffix = !twoLines && inUnits ? L" " + Wide(presenter.LaneUnit(lane.channel)) : L"";
        for (const ValueTick& tick : ticks) {
            const int x = strip.left - 4;
            const int y = Pixel(tick.y) - small.tmHeight / 2;
            // Tried with the unit first; if that would meet another text, the shorter plain value
            // gets its own chance. Without a suffix only the plain value is tried.
            if (suffix.empty() || !PlaceText(x, y, TA_RIGHT | TA_TOP, Wide(tick.text) + suffix, kTrendsAxisTextRgb))
                PlaceText(x, y, TA_RIGHT | TA_TOP, Wide(tick.text), kTrendsAxisTextRgb);
        }
        SelectObject(m_dc, m_font);
    }
}

void CTrendsCanvas::PaintLimits(const PixelRect& plot, const TrendsPresenter& presenter,
                                const std::vector<TrendLane>& lanes)
{
    // Dashed across the lane, named in the right margin.
    SelectObject(m_dc, m_smallFont != nullptr ? m_smallFont : m_font);
    for (const TrendLimitLine& line : presenter.LimitLines(lanes)) {
        // The outermost limits get the outer colour and plain dashes, the others the inner colour
        // and dash-dot.
        const bool outer = line.kind == LimitKind::HH || line.kind == LimitKind::LL;
        const std::uint32_t rgb = outer ? kTrendsLimitOuterRgb : kTrendsLimitInnerRgb;
        const int y = Pixel(line.y);
        Line(plot.left, y, plot.Right() + 1, y, rgb, outer ? PS_DASH : PS_DASHDOT);
        PlaceText(plot.Right() + 3, y, TA_LEFT | TA_BASELINE, Wide(line.label), rgb);
    }
    // PaintPaused measures and draws with the selected font, so the main one has to be back.
    SelectObject(m_dc, m_font);
}

void CTrendsCanvas::PaintTimeAxis(const PixelRect& plot, const TrendsPresenter& presenter)
{
    for (const TimeTick& tick : presenter.TimeTicks(plot)) {
        const int x = Pixel(tick.x);
        Line(x, plot.top, x, plot.Bottom() + 1, kTrendsGridRgb);
        // Drawn without a collision check and not recorded, so PlaceText takes no account of these
        // labels.
        Text(x, plot.Bottom() + m_metrics.tmAscent + 5, TA_CENTER | TA_BASELINE, Wide(tick.text), kTrendsAxisTextRgb);
    }
}

void CTrendsCanvas::PaintMarkers(const PixelRect& plot, const TrendsPresenter& presenter)
{
    // Newest first: where labels crowd, the latest keeps its name.
    const std::vector<TrendMarkerMark> markers = presenter.Markers(plot);
    for (auto marker = markers.rbegin(); marker != markers.rend(); ++marker) {
        const bool disconnect =
            marker->kind == TrendMarkerKind::Disconnect || marker->kind == TrendMarkerKind::LineLost;
        // A reset outranks the marker's kind, here and in the line style. The line is drawn even
        // where the label finds no room.
        const std::uint32_t rgb = marker->reset ? kTrendsResetRgb : disconnect ? kTrendsDisconnectRgb : kTrendsPauseRgb;
        const int x = Pixel(marker->x);
        Line(x, plot.top, x, plot.Bottom() + 1, rgb, marker->reset ? PS_DASH : disconnect ? PS_DOT : PS_SOLID);
        PlaceText(x, plot.top - 4, TA_CENTER | TA_BASELINE, Wide(marker->label), rgb);
    }
}

void CTrendsCanvas::PaintTraces(const PixelRect& plot, const TrendsPresenter& presenter,
                                const std::vector<TrendLane>& lanes)
{
    // The layer over the grid, in the picture's own memory: GDI's drawing
    // so far has to be in it first.
    m_pixels.Render(presenter, plot, lanes);
    GdiFlush();
    // Starts at the plot's top left pixel and steps by whole picture rows: with top 20, left 50
    // and a width of 800 that is element 16050.
    m_pixels.DrawOver(m_bits + static_cast<std::ptrdiff_t>(plot.top) * m_width + plot.left, m_width);

    // The channel's digit (as its name ends) where its trace ends in view.
    for (const TrendEndLabel& label : presenter.EndLabels(lanes, m_metrics.tmHeight))
        PlaceText(plot.Right() + 4, Pixel(label.y + m_metrics.tmAscent / 2.0 - 1), TA_LEFT | TA_BASELINE,
                  std::wstring(1, L"0123456789ABCDEF"[label.channel & 0xF]), TrendChannelRgb(label.channel));
}

void CTrendsCanvas::PaintCursor(const PixelRect& plot, const TrendsPresenter& presenter,
                                const std::vector<TrendLane>& lanes)
{
    const TrendCursorMark cursor = presenter.Cursor(plot, lanes);
    if (!cursor.shown)
        return;
    const int x = Pixel(cursor.x);
    Line(x, plot.top, x, plot.Bottom() + 1, kTrendsCursorRgb, PS_DOT);
    // The cursor can be shown without a ring; then the dotted line is all.
    if (!cursor.ring)
        return;
    HPEN pen = CreatePen(PS_SOLID, 2, ColourOf(TrendChannelRgb(cursor.channel)));
    HGDIOBJ oldPen = SelectObject(m_dc, pen);
    HGDIOBJ oldBrush = SelectObject(m_dc, GetStockObject(NULL_BRUSH));
    const int cx = Pixel(cursor.ringX);
    const int cy = Pixel(cursor.ringY);
    // Ellipse excludes its right and bottom edges, so the 5 balances the 4: at cx = 10 the ring's
    // box covers pixels 6 to 14.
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
    // The badge grows leftwards from 6 pixels inside the plot's right edge, with 6 pixels beside
    // the text and 3 above and below: a text of 60 x 16 gives 72 x 22.
    RECT badge = {right - (size.cx + 12), plot.top + 6, right, plot.top + 6 + size.cy + 6};
    HBRUSH brush = CreateSolidBrush(ColourOf(kTrendsPauseRgb));
    FillRect(m_dc, &badge, brush);
    DeleteObject(brush);
    SetTextColor(m_dc, RGB(255, 255, 255));
    // DrawTextW needs this alignment; the labels before it have left another one set.
    SetTextAlign(m_dc, TA_LEFT | TA_TOP);
    DrawTextW(m_dc, text.c_str(), static_cast<int>(text.size()), &badge, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}
