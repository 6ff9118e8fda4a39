// Greys the reading and deviation boxes of a channel that has not reported
// for a while, with its age in a tooltip on hover ("A/D-B: no report for
// 12 s", the present rule's words); their texts stay as the console set
// them. Renewed on the console's tick; the console's dialog procedure hands
// it the boxes' WM_CTLCOLOREDIT and WM_CTLCOLORSTATIC.
#pragma once

#include <windows.h>

#include <array>
#include <optional>
#include <string>

class CStaleReadings {
public:
    CStaleReadings() = default;
    ~CStaleReadings();
    CStaleReadings(const CStaleReadings&) = delete;
    CStaleReadings& operator=(const CStaleReadings&) = delete;

    // The console's dialog, its boxes made: the tooltip and a tool a box.
    void Attach(HWND dialog);
    // ages: seconds since a value report carried each channel (Session::ReadingAges).
    void Show(const std::array<std::optional<double>, 16>& ages);
    // The dialog's answer to a box's colour message: a stale box's text in
    // the system's grey text colour on the box's own background, and that
    // background's brush; 0 for every other control (the dialog manager's).
    INT_PTR Colour(UINT message, HDC dc, HWND control) const;

    bool IsStale(int channel) const { return m_stale[static_cast<std::size_t>(channel & 0xF)]; }
    HWND Tooltip() const { return m_tooltip; }
    // The tooltip's text for a box, as the tooltip holds it.
    std::wstring HintOf(HWND box) const;

private:
    int ChannelOf(HWND control) const;

    HWND m_dialog = nullptr;
    HWND m_tooltip = nullptr;
    std::array<HWND, 16> m_read{};
    std::array<HWND, 16> m_stdev{};
    std::array<bool, 16> m_stale{};
    std::array<std::wstring, 16> m_hint{};
};
