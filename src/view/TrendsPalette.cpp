#include "view/TrendsPalette.h"

#include "present/TrendsPalette.h"

QColor TrendChannelColour(int channel)
{
    return QColor::fromRgb(TrendChannelRgb(channel));
}

QColor TrendsColour(std::uint32_t rgb)
{
    return QColor::fromRgb(rgb);
}
