// The Win32 "Trends" window beside dialog 102, driven in-process by the
// messages the operator's actions produce: it opens from the system menu
// and from Ctrl+T anywhere in the dialog and closes on Escape; it draws
// every channel in its colour from the shared pixel layer (read back from
// its picture and from the screen) and hides the channels unticked; the
// wheel, a drag and the keys zoom, pan, follow and move the cursor, whose
// readout is a static's text, the name a screen reader hears through the
// window's accessible object (MSAA), as it hears the plot, buttons and
// boxes by theirs; it saves what is in view as the CSV the Qt
// window writes and as a PNG that reads back to its picture.
#include "support/ConsoleProbe.h"

#include <windows.h>
#include <commctrl.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image.h>
#pragma GCC diagnostic pop

#include "dialog/ConsoleResources.h"
#include "dialog/ControlIds.h"
#include "alarms/AlarmConfiguration.h"
#include "present/TrendsPalette.h"
#include "trends/TrendsCsv.h"
#include "winview/ClientDialog.h"
#include "windows/Win32TestSupport.h"
#include "winview/TrendsWindowWin32.h"

namespace {

using namespace std::chrono_literals;

// A key pressed on a window, with the modifiers held.
void PressKey(HWND window, UINT key, bool control = false, bool shift = false)
{
    const HeldKeys held(control, shift);
    SendMessageW(window, WM_KEYDOWN, key, 1);
    SendMessageW(window, WM_KEYUP, key, 0xC0000001);
}

// A temporary folder of this test's, removed with what it holds.
class TempFolder {
public:
    TempFolder()
    {
        wchar_t base[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, base);
        m_path = std::wstring(base) + L"velmora-trends-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(m_path.c_str(), nullptr);
    }
    ~TempFolder()
    {
        for (const std::wstring& name : m_names)
            DeleteFileW(Path(name).c_str());
        RemoveDirectoryW(m_path.c_str());
    }
    std::wstring Path(const std::wstring& name)
    {
        m_names.insert(name);
        return m_path + L"\\" + name;
    }

private:
    std::wstring m_path;
    std::set<std::wstring> m_names;
};

std::string FileBytes(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::string();
    std::string bytes;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    CloseHandle(file);
    return bytes;
}

// What a screen reader hears as the name of a window: its accessible
// object's (MSAA, oleacc) name.
std::wstring AccessibleName(HWND window)
{
    static const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    (void)com;
    IAccessible* accessible = nullptr;
    // __uuidof: the IID_IAccessible that MinGW's import libraries give this
    // static program is not the GUID (its first word read 0x40ea25ff).
    const HRESULT made = AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                                    reinterpret_cast<void**>(&accessible));
    if (FAILED(made) || accessible == nullptr)
        return L"(no accessible object: " + std::to_wstring(static_cast<unsigned long>(made)) + L")";
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    std::wstring text = L"(no name)";
    if (SUCCEEDED(accessible->get_accName(self, &name)) && name != nullptr)
        text = std::wstring(name, SysStringLen(name));
    SysFreeString(name);
    accessible->Release();
    return text;
}

class TrendsWindowWin32Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialogWindow = dialog.Create();
        ASSERT_NE(dialogWindow, nullptr);
    }

    // Value reports as the reader tells them: a read, then its report.
    // Channel c reads 1000 + 3000 c and a wiggle.
    void Feed(int reports, double interval, std::uint32_t channels = 0xFFFFu)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto utcStart = std::chrono::system_clock::now();
        for (int r = 0; r < reports; ++r) {
            ValueReport report;
            report.seqNr = static_cast<std::uint8_t>(r);
            for (int channel = 0; channel < 16; ++channel)
                if ((channels >> channel) & 1u)
                    report.groups.push_back({static_cast<std::uint8_t>(channel),
                                             static_cast<std::uint16_t>(1000 + 3000 * channel + (r * 37 + channel * 11) % 200),
                                             static_cast<std::uint8_t>(1 + channel % 4)});
            const std::uint8_t byte = 0;
            const auto offset = std::chrono::microseconds(static_cast<long long>(r * interval * 1e6 + 0.5));
            session.Trends().OnChunkRead({&byte, 1, start + offset, utcStart + offset});
            session.Trends().OnValueReport({&report, 0});
        }
    }

    CTrendsWindowWin32& Open()
    {
        SendMessageW(dialogWindow, WM_SYSCOMMAND, IDM_TRENDS, 0);
        CTrendsWindowWin32& trends = dialog.ShowTrends();
        Paint(trends);
        return trends;
    }

    // A repaint now, as the plot's WM_PAINT does it.
    static void Paint(CTrendsWindowWin32& trends)
    {
        InvalidateRect(trends.Plot(), nullptr, FALSE);
        UpdateWindow(trends.Plot());
    }

    // The channels whose colour shows inside the plot's axes of a picture.
    static std::set<int> ChannelsDrawn(const std::function<std::uint32_t(int, int)>& rgbAt, const PixelRect& plot)
    {
        std::set<int> drawn;
        for (int channel = 0; channel < 16; ++channel)
            for (int y = plot.top + 1; y < plot.Bottom() && !drawn.count(channel); ++y)
                for (int x = plot.left + 1; x < plot.Right(); ++x)
                    if (rgbAt(x, y) == TrendChannelRgb(channel)) {
                        drawn.insert(channel);
                        break;
                    }
        return drawn;
    }

    static std::set<int> ChannelsDrawn(CTrendsWindowWin32& trends)
    {
        Paint(trends);
        const CTrendsCanvas& canvas = trends.Canvas();
        return ChannelsDrawn([&canvas](int x, int y) { return canvas.RgbAt(x, y); }, trends.PlotRect());
    }

    Session session{"velmora-client"};
    CClientDialog dialog{session};
    HWND dialogWindow = nullptr;
};

const std::set<int> kAllChannels = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

TEST_F(TrendsWindowWin32Test, OpensFromTheSystemMenuAndCtrlTAndClosesOnEscape)
{
    // On the system menu, with the other windows (tool_windows_win32_test
    // checks the menu's order).
    HMENU menu = GetSystemMenu(dialogWindow, FALSE);
    wchar_t item[64] = {};
    ASSERT_GT(GetMenuStringW(menu, IDM_TRENDS, item, 64, MF_BYCOMMAND), 0);
    EXPECT_EQ(std::wstring(item), L"&Trends...\tCtrl+T");

    // The menu's command opens it: a window of its own, owned by the dialog.
    SendMessageW(dialogWindow, WM_SYSCOMMAND, IDM_TRENDS, 0);
    CTrendsWindowWin32& trends = dialog.ShowTrends();
    HWND window = trends.Window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(WindowText(window), L"Trends - VelmoraClient");
    EXPECT_EQ(GetWindow(window, GW_OWNER), dialogWindow);
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD, 0);

    // Escape closes it, wherever the focus is in it; the dialog stays.
    PressKey(trends.Plot(), VK_ESCAPE);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_TRUE(IsWindowVisible(dialogWindow));
    SendMessageW(dialogWindow, WM_SYSCOMMAND, IDM_TRENDS, 0);
    ASSERT_TRUE(IsWindowVisible(window));
    PressKey(trends.Button(TrendsButton::Stacked), VK_ESCAPE);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(trends.Window(), window) << "closed, it is kept with its view";

    // Ctrl+T in a box of the dialog, through the dialog's message loop.
    HWND box = GetDlgItem(dialogWindow, IDC_CMD);
    ASSERT_NE(box, nullptr);
    SetFocus(box);
    {
        const HeldKeys held(true, false);
        PostMessageW(box, WM_KEYDOWN, 'T', 1);
        EXPECT_TRUE(PumpUntil(dialogWindow, [&] { return IsWindowVisible(window) != FALSE; }));
    }
    // T alone is the box's.
    PressKey(trends.Plot(), VK_ESCAPE);
    SetFocus(box);
    PostMessageW(box, WM_KEYDOWN, 'T', 1);
    PumpUntil(dialogWindow, [] { return false; }, 200ms);
    EXPECT_FALSE(IsWindowVisible(window));

    // The close box hides it too.
    SendMessageW(dialogWindow, WM_SYSCOMMAND, IDM_TRENDS, 0);
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindowVisible(window));
}

TEST_F(TrendsWindowWin32Test, DrawsEveryChannelFromTheLayerAndHidesTheOnesUnticked)
{
    Feed(600, 0.1);
    CTrendsWindowWin32& trends = Open();
    trends.Refresh();
    EXPECT_EQ(ChannelsDrawn(trends), kAllChannels);

    // What went to the screen is the picture: read back from the plot's DC.
    Paint(trends);
    const PixelRect plot = trends.PlotRect();
    const CTrendsCanvas& canvas = trends.Canvas();
    HDC screen = GetDC(trends.Plot());
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = canvas.Width();
    info.bmiHeader.biHeight = -canvas.Height();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, canvas.Width(), canvas.Height(), screen, 0, 0, SRCCOPY);
    GdiFlush();
    std::vector<std::uint32_t> read(static_cast<std::size_t>(canvas.Width()) * canvas.Height());
    ASSERT_EQ(GetDIBits(memory, bitmap, 0, static_cast<UINT>(canvas.Height()), read.data(), &info, DIB_RGB_COLORS),
              canvas.Height());
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(trends.Plot(), screen);
    const auto onScreen = [&](int x, int y) {
        return read[static_cast<std::size_t>(y) * canvas.Width() + static_cast<std::size_t>(x)] & 0xFFFFFFu;
    };
    EXPECT_EQ(ChannelsDrawn(onScreen, plot), kAllChannels);
    int differ = 0;
    for (int y = 0; y < canvas.Height(); ++y)
        for (int x = 0; x < canvas.Width(); ++x)
            differ += onScreen(x, y) != canvas.RgbAt(x, y);
    EXPECT_EQ(differ, 0) << "pixels of the screen unlike the picture";

    // Unticked in the legend, a channel is gone; ticked, back.
    HWND box = trends.ChannelBox(5);
    EXPECT_EQ(WindowText(box), L"A/D-5");
    EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
    SendMessageW(box, BM_CLICK, 0, 0);
    EXPECT_FALSE(trends.View().Shows(5));
    std::set<int> without = kAllChannels;
    without.erase(5);
    EXPECT_EQ(ChannelsDrawn(trends), without);
    SendMessageW(box, BM_CLICK, 0, 0);
    EXPECT_EQ(ChannelsDrawn(trends), kAllChannels);

    // In one plot too, with the deviation bands under the traces.
    PressKey(trends.Plot(), 'S');
    PressKey(trends.Plot(), 'D');
    EXPECT_FALSE(trends.View().stacked);
    EXPECT_TRUE(trends.View().band);
    EXPECT_EQ(SendMessageW(trends.Button(TrendsButton::Stacked), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageW(trends.Button(TrendsButton::Band), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(ChannelsDrawn(trends), kAllChannels);
}

TEST_F(TrendsWindowWin32Test, AConfiguredChannelsLimitsAreLinesAcrossItsStrip)
{
    // Channel 3 reads 10000 to 10199: an H limit inside that, an HH far
    // above it, out of the strip.
    AlarmConfiguration configuration;
    std::string error;
    ASSERT_TRUE(ParseAlarmConfiguration(R"({"channels": {"3": {"name": "Inlet", "limits": {"HH": 60000, "H": 10100}}}})",
                                        configuration, error))
        << error;
    ASSERT_TRUE(session.SetAlarmConfiguration(configuration, error)) << error;
    Feed(600, 0.1);
    CTrendsWindowWin32& trends = Open();
    trends.Refresh();
    Paint(trends);
    const PixelRect plot = trends.PlotRect();
    const CTrendsCanvas& canvas = trends.Canvas();
    const auto limitPixels = [&](int y) {
        int count = 0;
        for (int x = plot.left + 1; x < plot.Right(); ++x)
            count += canvas.RgbAt(x, y) == kTrendsLimitInnerRgb;
        return count;
    };
    int row = -1;
    for (int y = plot.top + 1; y < plot.Bottom(); ++y)
        if (limitPixels(y) > plot.width / 3)
            row = y;
    ASSERT_NE(row, -1) << "no H line";
    // Within channel 3's strip, and no line for the HH outside it.
    std::vector<TrendLane> lanes = trends.Presenter().Lanes(plot);
    const PixelRect strip = lanes.at(3).rect;
    EXPECT_GE(row, strip.top);
    EXPECT_LE(row, strip.Bottom());
    int outer = 0;
    for (int y = plot.top + 1; y < plot.Bottom(); ++y)
        for (int x = plot.left + 1; x < plot.Right(); ++x)
            outer += canvas.RgbAt(x, y) == kTrendsLimitOuterRgb;
    EXPECT_EQ(outer, 0);

    // The configuration gone, so is the line.
    ASSERT_TRUE(session.SetAlarmConfiguration(std::nullopt, error)) << error;
    trends.Refresh();
    Paint(trends);
    EXPECT_LT(limitPixels(row), plot.width / 3);
}

TEST_F(TrendsWindowWin32Test, WheelDragAndKeysZoomPanAndFollow)
{
    Feed(600, 0.1);
    CTrendsWindowWin32& trends = Open();
    HWND plotWindow = trends.Plot();
    const PixelRect plot = trends.PlotRect();
    PressKey(plotWindow, VK_HOME);
    const double whole = trends.View().Span();

    // The wheel zooms about the pointer: a notch up is 0.8 times the span.
    PressKey(plotWindow, 'F');
    ASSERT_FALSE(trends.View().follow);
    EXPECT_EQ(SendMessageW(trends.Button(TrendsButton::Follow), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    const int x = plot.left + plot.width / 2;
    const int y = plot.top + plot.height / 2;
    const double atPointer = TimeAtX(plot, trends.View(), x);
    POINT screen = {x, y};
    ClientToScreen(plotWindow, &screen);
    SendMessageW(plotWindow, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(screen.x, screen.y));
    EXPECT_NEAR(trends.View().Span(), whole * 0.8, whole * 1e-9);
    EXPECT_NEAR(TimeAtX(plot, trends.View(), x), atPointer, whole * 1e-6);

    // A drag pans and stops following.
    PressKey(plotWindow, 'F');
    ASSERT_TRUE(trends.View().follow);
    const double from = trends.View().from;
    SendMessageW(plotWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(plotWindow, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + 100, y));
    SendMessageW(plotWindow, WM_LBUTTONUP, 0, MAKELPARAM(x + 100, y));
    const double perPixel = trends.View().Span() / plot.width;
    EXPECT_NEAR(trends.View().from, from - 100 * perPixel, perPixel * 1e-6) << "dragged right shows earlier times";
    EXPECT_FALSE(trends.View().follow);
    EXPECT_EQ(SendMessageW(trends.Button(TrendsButton::Follow), BM_GETCHECK, 0, 0), BST_UNCHECKED);

    // Keys: Right pans a tenth of the span, End follows the newest again.
    const double beforeKey = trends.View().from;
    PressKey(plotWindow, VK_RIGHT);
    EXPECT_NEAR(trends.View().from, beforeKey + trends.View().Span() / 10, 1e-9);
    PressKey(plotWindow, VK_END);
    EXPECT_TRUE(trends.View().follow);
    EXPECT_NEAR(trends.View().to, session.Trends().Span().horizon + trends.View().Span() * 0.02, 1e-6);

    // + and - (on the main keys and the keypad), from a button with the focus too.
    const double followed = trends.View().Span();
    PressKey(plotWindow, VK_OEM_PLUS);
    EXPECT_NEAR(trends.View().Span(), followed / 2, 1e-9);
    PressKey(trends.Button(TrendsButton::ZoomIn), VK_SUBTRACT);
    EXPECT_NEAR(trends.View().Span(), followed, 1e-9);
    SendMessageW(trends.Button(TrendsButton::ZoomIn), BM_CLICK, 0, 0);
    EXPECT_NEAR(trends.View().Span(), followed / 2, 1e-9);
    EXPECT_EQ(Narrow(WindowText(trends.Status())), TrendsPresenter::SpanText(followed / 2) + " in view, following");

    // A, and P pauses the model: the button and the badge show it.
    PressKey(plotWindow, 'A');
    EXPECT_FALSE(trends.View().autoscale);
    PressKey(plotWindow, 'P');
    EXPECT_TRUE(session.Trends().IsPaused());
    EXPECT_EQ(SendMessageW(trends.Button(TrendsButton::Pause), BM_GETCHECK, 0, 0), BST_CHECKED);
    Paint(trends);
    int badge = 0;
    for (int bx = plot.left; bx <= plot.Right(); ++bx)
        badge += trends.Canvas().RgbAt(bx, plot.top + 10) == kTrendsPauseRgb;
    EXPECT_GT(badge, 20) << "the PAUSED badge at the plot's top right";
    PressKey(plotWindow, VK_PAUSE);
    EXPECT_FALSE(session.Trends().IsPaused());
}

TEST_F(TrendsWindowWin32Test, TheCursorsReadoutIsAStaticsText)
{
    Feed(600, 0.1);
    CTrendsWindowWin32& trends = Open();
    HWND plotWindow = trends.Plot();
    const PixelRect plot = trends.PlotRect();
    EXPECT_EQ(WindowText(trends.Readout()), L"") << "no cursor, no readout";
    EXPECT_EQ(WindowText(plotWindow), L"Trends plot");

    // By keys: Shift+Right shows and moves it, Up picks the next channel.
    PressKey(plotWindow, VK_HOME);
    PressKey(plotWindow, VK_RIGHT, false, true);
    ASSERT_TRUE(trends.View().cursorShown);
    EXPECT_EQ(SendMessageW(trends.Button(TrendsButton::Cursor), BM_GETCHECK, 0, 0), BST_CHECKED);
    const double cursor = trends.View().cursorTime;
    PressKey(plotWindow, VK_RIGHT, true, true);
    EXPECT_NEAR(trends.View().cursorTime, cursor + 10 * trends.View().Span() / plot.width, 1e-9);
    const int channel = trends.View().cursorChannel;
    PressKey(plotWindow, VK_UP);
    const int next = trends.View().cursorChannel;
    EXPECT_NE(next, channel);
    const std::string readout = Narrow(WindowText(trends.Readout()));
    EXPECT_NE(readout.find(std::string("A/D-") + "0123456789ABCDEF"[next & 0xF]), std::string::npos) << readout;
    EXPECT_NE(readout.find("  reading "), std::string::npos) << readout;
    EXPECT_NE(readout.find("  deviation "), std::string::npos) << readout;
    // A screen reader hears the readout, the plot and the buttons by their texts.
    EXPECT_EQ(AccessibleName(trends.Readout()), WindowText(trends.Readout()));
    EXPECT_EQ(AccessibleName(trends.Status()), WindowText(trends.Status()));
    EXPECT_EQ(AccessibleName(plotWindow), L"Trends plot");
    EXPECT_EQ(AccessibleName(trends.Button(TrendsButton::Cursor)), L"Cursor");
    EXPECT_EQ(AccessibleName(trends.ChannelBox(7)), L"A/D-7");

    // Each button's tool tip names its key, as the Qt window's do.
    ASSERT_NE(trends.ToolTips(), nullptr);
    EXPECT_EQ(SendMessageW(trends.ToolTips(), TTM_GETTOOLCOUNT, 0, 0), TRENDS_BUTTON_COUNT);
    const auto tipOf = [&](TrendsButton button) {
        wchar_t tip[80] = {};
        TOOLINFOW tool = {};
        tool.cbSize = sizeof tool;
        tool.hwnd = trends.Window();
        tool.uId = reinterpret_cast<UINT_PTR>(trends.Button(button));
        tool.lpszText = tip;
        SendMessageW(trends.ToolTips(), TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&tool));
        return std::wstring(tip);
    };
    EXPECT_EQ(tipOf(TrendsButton::Cursor), L"Cursor (C)");
    EXPECT_EQ(tipOf(TrendsButton::SavePng), L"Save PNG... (Ctrl+Shift+S)");

    // By the pointer: over channel 9's strip, the cursor reads channel 9.
    PressKey(plotWindow, 'C');
    EXPECT_FALSE(trends.View().cursorShown);
    EXPECT_EQ(WindowText(trends.Readout()), L"");
    const std::vector<TrendLane> lanes = TrendLanes(plot, trends.View());
    const PixelRect strip = lanes.at(9).rect;
    SendMessageW(plotWindow, WM_MOUSEMOVE, 0, MAKELPARAM(plot.left + plot.width / 2, strip.top + strip.height / 2));
    EXPECT_TRUE(trends.View().cursorShown);
    EXPECT_EQ(trends.View().cursorChannel, 9);
    EXPECT_NE(Narrow(WindowText(trends.Readout())).find("A/D-9  reading "), std::string::npos)
        << Narrow(WindowText(trends.Readout()));
}

TEST_F(TrendsWindowWin32Test, SavesWhatIsInViewAsTheQtWindowsCsvAndAsAPng)
{
    Feed(300, 0.02, 0b1010'0000'0000'0111u);
    CTrendsWindowWin32& trends = Open();
    TempFolder folder;

    // The CSV: the shown channels' readings in view, as FormatTrendRowsCsv writes them.
    PressKey(trends.Plot(), VK_HOME);
    SendMessageW(trends.ChannelBox(1), BM_CLICK, 0, 0);
    const std::wstring csvPath = folder.Path(L"trends in view.csv");
    std::wstring error;
    ASSERT_TRUE(trends.ExportCsv(csvPath, error)) << Narrow(error);
    const TrendsViewState& view = trends.View();
    const std::vector<TrendRow> rows = session.Trends().Rows(view.channels, view.from, view.to);
    EXPECT_EQ(rows.size(), 300u * 4);
    const std::string csv = FileBytes(csvPath);
    EXPECT_EQ(csv, FormatTrendRowsCsv(rows));
    EXPECT_EQ(csv.substr(0, csv.find('\n')), TRENDS_CSV_HEADER);

    // The PNG: the plot's picture, read back with stb_image.
    const std::wstring pngPath = folder.Path(L"trends.png");
    ASSERT_TRUE(trends.ExportPng(pngPath, error)) << Narrow(error);
    const std::string png = FileBytes(pngPath);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    int width = 0;
    int height = 0;
    int channels = 0;
    unsigned char* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()),
                                                  static_cast<int>(png.size()), &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
    RECT client;
    GetClientRect(trends.Plot(), &client);
    EXPECT_EQ(width, client.right);
    EXPECT_EQ(height, client.bottom);
    const CTrendsCanvas& canvas = trends.Canvas();
    int differ = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = pixels + 4 * (static_cast<std::size_t>(y) * width + x);
            const std::uint32_t rgb = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
            differ += rgb != canvas.RgbAt(x, y) || p[3] != 0xFF;
        }
    stbi_image_free(pixels);
    EXPECT_EQ(differ, 0);
    std::set<int> drawn = ChannelsDrawn([&canvas](int x, int y) { return canvas.RgbAt(x, y); }, trends.PlotRect());
    EXPECT_EQ(drawn, (std::set<int>{0, 2, 13, 15}));

    // A folder that is not there: the system's reason, and no file.
    const std::wstring nowhere = folder.Path(L"no such folder") + L"\\trends.csv";
    error.clear();
    EXPECT_FALSE(trends.ExportCsv(nowhere, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(trends.ExportPng(nowhere, error));
    EXPECT_EQ(GetFileAttributesW(nowhere.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
