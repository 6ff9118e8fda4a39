#include "present/TrendsColours.h"

#include <array>
#include <cstddef>

std::uint32_t TrendChannelRgb(int channel)
{
    static constexpr std::array<std::uint32_t, 16> colours = {
        0x0072B2,  // blue
        0xE69F00,  // orange
        0x009E73,  // bluish green
        0xCC79A7,  // reddish purple
        0x56B4E9,  // sky blue
        0xD55E00,  // vermillion
        0xB59F00,  // yellow, darkened
        0x000000,  // black
        0x332288,  // indigo
        0x3FA7C9,  // cyan, darkened
        0x44AA99,  // teal
        0x117733,  // green
        0x999933,  // olive
        0xB89B3E,  // sand, darkened
        0xCC6677,  // rose
        0x882255,  // wine
    };
    return colours[static_cast<std::size_t>(channel) % colours.size()];
}
