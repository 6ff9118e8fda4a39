// What the trends plot shows: the time range, the value range, the
// channels, and the operator's switches. Plain data that the trends
// presenter keeps and changes, and the windows draw.
#pragma once

#include <array>
#include <cstdint>

struct TrendsViewState {
    // Seconds on the model's time line: [from, to).
    double from = -600;
    double to = 0;
    // Keeps the newest reading at the right edge as readings arrive.
    bool follow = true;
    // Each channel in a strip of its own with its own value axis, sharing
    // the time axis (sixteen channels at their own levels each show their
    // shape); off, all in one plot on one value axis.
    bool stacked = true;
    // Fits the value axes to what is in view at every repaint; off, the
    // axes stay where they were.
    bool autoscale = true;
    double valueLow = 0;  // the one plot's axis
    double valueHigh = 65535;
    std::array<double, 16> laneLow{};  // each strip's axis
    std::array<double, 16> laneHigh{};
    // Each channel's reading -/+ its running deviation, drawn under it.
    bool band = false;
    std::uint32_t channels = 0xFFFFu;  // bit n: channel n shown
    // Bit n: channel n drawn in its engineering units, where the channels'
    // configuration gives it a scale or a unit and it has a strip of its own.
    std::uint32_t unitsChannels = 0;
    // The cursor's time and the channel it reads out (-1: none near).
    bool cursorShown = false;
    double cursorTime = 0;
    int cursorChannel = -1;

    TrendsViewState()
    {
        laneLow.fill(0);
        laneHigh.fill(65535);
    }

    double Span() const { return to - from; }
    bool Shows(int channel) const { return (channels >> channel) & 1u; }
};
