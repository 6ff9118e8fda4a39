// The sixteen channels' colours in the trends plot (present/TrendsColours.h)
// as Qt's.
#pragma once

#include <QColor>

QColor TrendChannelColour(int channel);
