// The trends plot's colours as Qt's: the present module's palette
// (present/TrendsPalette.h), which the Win32 window shares.
#pragma once

#include <QColor>

#include <cstdint>

QColor TrendChannelColour(int channel);
QColor TrendsColour(std::uint32_t rgb);
