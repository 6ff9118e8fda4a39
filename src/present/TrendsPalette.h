// The trends plot's colours as 0xRRGGBB, for both windows: the sixteen
// channels, fixed so a channel keeps its colour from run to run, each at
// least 3:1 against the white background (WCAG's contrast for graphics),
// and chosen so every two stay apart under the three kinds of colour
// blindness too (tests/present works both out). Colour is never the only
// clue: the legend, the number at each trace's end and the cursor readout
// name the channel.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kTrendsBackgroundRgb = 0xFFFFFF;
inline constexpr std::uint32_t kTrendsGridRgb = 0xE4E4E4;
inline constexpr std::uint32_t kTrendsAxisTextRgb = 0x404040;
inline constexpr std::uint32_t kTrendsResetRgb = 0x555555;
inline constexpr std::uint32_t kTrendsDisconnectRgb = 0x222222;
inline constexpr std::uint32_t kTrendsPauseRgb = 0xB2182B;  // no channel has it
inline constexpr std::uint32_t kTrendsCursorRgb = 0x000000;
// The alarm limits' lines: HH and LL, H and L.
inline constexpr std::uint32_t kTrendsLimitOuterRgb = 0xB2182B;
inline constexpr std::uint32_t kTrendsLimitInnerRgb = 0x8C5000;

std::uint32_t TrendChannelRgb(int channel);

// WCAG 2's relative luminance of an sRGB colour, and the contrast ratio of
// two colours (1 to 21).
double RelativeLuminance(std::uint32_t rgb);
double ContrastRatio(std::uint32_t first, std::uint32_t second);
