/*
 * Wraps a trends channel's RGB value as a fully opaque QColor.
 */
#include "view/TrendsPalette.h"

#include "present/TrendsColours.h"

QColor TrendChannelColour(int channel)
{
    return QColor::fromRgb(TrendChannelRgb(channel));
}
