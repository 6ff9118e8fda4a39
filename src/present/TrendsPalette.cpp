#include "present/TrendsPalette.h"

#include <algorithm>
#include <array>
#include <cmath>

std::uint32_t TrendChannelRgb(int channel)
{
    // Picked farthest first (CIE Lab, normal vision and simulated protan,
    // deutan and tritan), so neighbouring channels differ most.
    static constexpr std::array<std::uint32_t, 16> colours = {
        0x0072B2,  // blue
        0xD55E00,  // vermillion
        0x000000,  // black
        0x009E73,  // bluish green
        0x9900FF,  // violet
        0x774422,  // brown
        0x9977FF,  // lavender
        0x990066,  // plum
        0xFF0055,  // red
        0x6622BB,  // indigo
        0x997799,  // grey mauve
        0xDD00BB,  // magenta
        0x773388,  // purple
        0xAA5522,  // rust
        0xCC1155,  // crimson
        0x7788DD,  // periwinkle
    };
    return colours[static_cast<std::size_t>(channel) % colours.size()];
}

double RelativeLuminance(std::uint32_t rgb)
{
    const auto linear = [](std::uint32_t component) {
        const double c = component / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear((rgb >> 16) & 0xFF) + 0.7152 * linear((rgb >> 8) & 0xFF) + 0.0722 * linear(rgb & 0xFF);
}

double ContrastRatio(std::uint32_t first, std::uint32_t second)
{
    const double a = RelativeLuminance(first);
    const double b = RelativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}
