/*
 * Measures the dialog font in whole pixels and scales template units by those measures, rounding
 * in integers.
 */
#include "view/DialogUnits.h"

#include <QFontMetrics>
#include <QString>

#include <cstdint>
#include <cstdlib>

int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    // Widened before multiplying, so the product cannot overflow int.
    const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    const bool negative = (product < 0) != (denominator < 0);
    const std::int64_t magnitude = std::llabs(product);
    const std::int64_t divisor = std::llabs(static_cast<std::int64_t>(denominator));
    // Works on magnitudes because integer division truncates: 7 * 6 / 4 gives (42 + 2) / 4 = 11.
    const std::int64_t rounded = (magnitude + divisor / 2) / divisor;
    return static_cast<int>(negative ? -rounded : rounded);
}

QFont DialogFont()
{
    QFont font(QStringLiteral("Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int alphabetWidth = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    DialogBaseUnits units;
    // Divides by 52 in two steps, the added 1 rounding halves up: 338 pixels give 13, then 7.
    units.avgCharWidth = (alphabetWidth / 26 + 1) / 2;
    units.charHeight = metrics.height();
    return units;
}
