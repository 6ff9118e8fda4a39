// Dialog units, the measure the console's templates are written in, and
// their conversion to pixels the way the dialog manager of the original
// platform does it: one horizontal unit is a quarter of the dialog font's
// average character width, one vertical unit an eighth of its height.
#pragma once

#include <QFont>
#include <QRect>

// MulDiv of the original platform: number * numerator / denominator in 64
// bits, rounded half away from zero; -1 for a zero denominator.
int MulDiv(int number, int numerator, int denominator);

struct DialogBaseUnits {
    int avgCharWidth = 0;  // pixels
    int charHeight = 0;    // pixels

    int ToPixelsX(int units) const { return MulDiv(units, avgCharWidth, 4); }
    int ToPixelsY(int units) const { return MulDiv(units, charHeight, 8); }
    // Position and size convert separately, as the dialog manager does.
    QRect ToPixels(int x, int y, int width, int height) const
    {
        return QRect(ToPixelsX(x), ToPixelsY(y), ToPixelsX(width), ToPixelsY(height));
    }
};

// The font both dialogs are drawn in: the nearest sans-serif face at 8 points.
QFont DialogFont();

// Average character width as the dialog manager measures it (the width of
// the 52 Latin letters over 52, rounded) and the font's line height.
DialogBaseUnits BaseUnitsOf(const QFont& font);
