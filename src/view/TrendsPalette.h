// The sixteen channels' colours in the trends plot: fixed, so a channel
// keeps its colour from run to run, and chosen to stay apart for colour-
// blind readers too (the Okabe-Ito set for channels 0-7, Paul Tol's muted
// set for 8-15, the lightest darkened to read on white). Colour is never
// the only clue: the legend, the number at each trace's end and the cursor
// readout name the channel.
#pragma once

#include <QColor>

QColor TrendChannelColour(int channel);
