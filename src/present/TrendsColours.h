// The trends plot's colours as 0xRRGGBB, for every window that draws it.
// The sixteen channels' are fixed, so a channel keeps its colour from run to
// run, and chosen to stay apart for colour-blind readers too (the Okabe-Ito
// set for channels 0-7, Paul Tol's muted set for 8-15, the lightest
// darkened to read on white). Colour is never the only clue: the legend,
// the number at each trace's end and the cursor readout name the channel.
#pragma once

#include <cstdint>

std::uint32_t TrendChannelRgb(int channel);

// The plot's other colours.
inline constexpr std::uint32_t TRENDS_BACKGROUND_RGB = 0xFFFFFF;
inline constexpr std::uint32_t TRENDS_GRID_RGB = 0xE4E4E4;
inline constexpr std::uint32_t TRENDS_AXIS_TEXT_RGB = 0x404040;
inline constexpr std::uint32_t TRENDS_RESET_RGB = 0x555555;
inline constexpr std::uint32_t TRENDS_PAUSE_RGB = 0xB2182B;  // no channel has it
inline constexpr std::uint32_t TRENDS_CURSOR_RGB = 0x000000;
