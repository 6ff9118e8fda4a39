// The "Trends" window on Windows: the sixteen channels against time, a
// top-level window owned by the console's dialog, as the Qt window is
// beside dialog 102. Buttons (each with a key) to pause, follow the newest
// readings, stack the channels in strips or draw them in one plot,
// autoscale, show the deviation bands, show the cursor, zoom, show the whole
// day, and save what is in view as CSV or PNG; the plot (wheel: zoom about
// the pointer, drag: pan, a cursor under the pointer or the keys); a legend
// of channels to show or hide; the cursor's readout and the view's status.
// What each of those does to the view is the TrendsPresenter's, and the
// pixels of the traces are the present layer's, as in the Qt window; this
// class turns Win32 messages into its commands and draws with GDI.
//
// Keys, as in the Qt window: P or Pause, F or End, S, A, D, C toggle the
// buttons; + and - zoom, Left and Right pan, Home shows the whole day;
// Shift+Left and Shift+Right move the cursor (Ctrl for larger steps), Up
// and Down pick the channel it reads out; Ctrl+S saves CSV, Ctrl+Shift+S
// PNG; Escape closes the window.
#pragma once

// The console's headers first: <windows.h> defines IDOK and IDCANCEL as
// macros, which the console declares as constants of its own.
#include "session/Session.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

#include "present/TrendsPresenter.h"
#include "winview/TrendsCanvas.h"

// The buttons, in their order on the window.
enum class TrendsButton { Pause, Follow, Stacked, Autoscale, Band, Cursor, ZoomIn, ZoomOut, WholeDay, SaveCsv, SavePng };
inline constexpr int TRENDS_BUTTON_COUNT = 11;

class CTrendsWindowWin32 {
public:
    explicit CTrendsWindowWin32(Session& session);
    ~CTrendsWindowWin32();  // destroys a window still up
    CTrendsWindowWin32(const CTrendsWindowWin32&) = delete;
    CTrendsWindowWin32& operator=(const CTrendsWindowWin32&) = delete;

    // Makes the window the first time (owned by `owner`: above it, and
    // gone with it), shows it and brings it to the front. nullptr when it
    // could not be made.
    HWND Show(HWND owner);
    // Hides it: closed, it costs nothing; the model fills on without it.
    void Close();

    HWND Window() const { return m_hWnd; }
    HWND Plot() const { return m_hPlot; }
    HWND Readout() const { return m_hReadout; }
    HWND Status() const { return m_hStatus; }
    HWND ToolTips() const { return m_hToolTips; }
    HWND Button(TrendsButton button) const { return m_buttons[static_cast<std::size_t>(button)]; }
    HWND ChannelBox(int channel) const { return m_channelBoxes[static_cast<std::size_t>(channel)]; }
    const TrendsViewState& View() const { return m_presenter.View(); }
    // The view's commands as the window gives them (tests and benchmarks
    // set a range with it); after a change, Repaint.
    TrendsPresenter& Presenter() { return m_presenter; }
    // The plot drawn and on the screen now, and the buttons and readout
    // brought up to date.
    void Repaint();
    // The plot's rectangle inside the plot window's client area.
    PixelRect PlotRect() const;
    // The picture of the last paint, as it went to the screen.
    const CTrendsCanvas& Canvas() const { return m_canvas; }

    // A key as the window takes it (from the plot, a button or a box);
    // false when it is not one of the window's.
    bool OnKey(UINT key, bool shift, bool control);
    // A button pressed, as a click or its key does.
    void Press(TrendsButton button);

    // Saves the readings in view (shown channels, time range) with the
    // columns of velmora-cli monitor --csv; false with the reason in error.
    bool ExportCsv(const std::wstring& path, std::wstring& error) const;
    // Saves the plot as it is drawn, as a PNG of the plot window's size.
    bool ExportPng(const std::wstring& path, std::wstring& error);

    // Follows the model: the newest readings into view (while following)
    // and a repaint when anything changed.
    void Refresh();
    // The timer's call: Refresh once a pixel's time has passed since the
    // last paint (a repaint sooner would draw the same pixels).
    void Tick();
    // The last paint's time, in milliseconds.
    double PaintMs() const { return m_paintMs; }

private:
    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK PlotProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK ControlKeys(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnPlotMessage(UINT message, WPARAM wParam, LPARAM lParam);

    bool Make(HWND owner);
    void Layout();
    void PaintPlot();
    void OnCommand(int id, int code);
    void Changed();
    void SyncWithView();
    void SetText(HWND control, const std::wstring& text);
    void AskAndExportCsv();
    void AskAndExportPng();
    bool AskForPath(const wchar_t* title, const wchar_t* name, const wchar_t* filter, const wchar_t* extension,
                    std::wstring& path);
    void Complain(const std::wstring& path, const std::wstring& error);

    Session& m_session;
    TrendsPresenter m_presenter;
    CTrendsCanvas m_canvas;
    HWND m_hWnd = nullptr;
    HWND m_hPlot = nullptr;
    HWND m_hReadout = nullptr;
    HWND m_hStatus = nullptr;
    HWND m_hToolTips = nullptr;
    std::array<HWND, TRENDS_BUTTON_COUNT> m_buttons{};
    std::array<std::wstring, TRENDS_BUTTON_COUNT> m_toolTipTexts;
    std::array<HWND, CHANNEL_COUNT> m_channelBoxes{};
    std::array<HWND, CHANNEL_COUNT> m_swatches{};
    std::array<HBRUSH, CHANNEL_COUNT> m_swatchBrushes{};
    HFONT m_font = nullptr;
    int m_scale100 = 100;  // the screen's pixels per 96 dots, in hundredths
    bool m_bShown = false;

    LARGE_INTEGER m_frequency{};
    LARGE_INTEGER m_lastPaint{};  // 0: not painted yet
    double m_paintMs = 0;
    std::uint64_t m_paintedVersion = ~std::uint64_t{0};
    bool m_bDragging = false;
    bool m_bTrackingLeave = false;
    double m_dragStartX = 0;
    double m_dragStartFrom = 0;
};
