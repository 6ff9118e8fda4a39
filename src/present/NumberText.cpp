#include "present/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

std::string Printed(const char* format, int precision, double value)
{
    const int length = std::snprintf(nullptr, 0, format, precision, value);
    std::string text(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, precision, value);
    text.resize(static_cast<std::size_t>(std::max(length, 0)));
    return text;
}

// Whether the digits from `from` on are a 5 and then zeros only, up to the
// end or an exponent: the value stands exactly halfway.
bool HalfwayFrom(const std::string& digits, std::size_t from)
{
    if (from >= digits.size() || digits[from] != '5')
        return false;
    for (std::size_t i = from + 1; i < digits.size() && digits[i] != 'e'; ++i)
        if (digits[i] != '0')
            return false;
    return true;
}

// The C library rounds a tie to even; nudged a unit of the last place away
// from zero, it rounds away from zero. Spare digits show the exact value:
// a double that is not a tie differs from one within far fewer of them.
constexpr int kSpareDigits = 30;

double AwayFromZero(double value)
{
    return std::nextafter(value, value > 0 ? std::numeric_limits<double>::infinity()
                                           : -std::numeric_limits<double>::infinity());
}

}  // namespace

std::string FixedText(double value, int decimals)
{
    if (value == 0)
        value = 0;  // no "-0"
    if (std::isfinite(value)) {
        const std::string exact = Printed("%.*f", decimals + kSpareDigits, std::fabs(value));
        const std::size_t point = exact.find('.');
        if (point != std::string::npos && HalfwayFrom(exact, point + 1 + static_cast<std::size_t>(decimals)))
            value = AwayFromZero(value);
    }
    return Printed("%.*f", decimals, value);
}

std::string GeneralText(double value, int digits)
{
    if (value == 0)
        value = 0;
    digits = std::max(digits, 1);
    if (std::isfinite(value)) {
        // d.ddd…e±x: the digit after the last kept one is at digits + 1 (the point counts).
        const std::string exact = Printed("%.*e", digits - 1 + kSpareDigits, std::fabs(value));
        if (HalfwayFrom(exact, static_cast<std::size_t>(digits) + 1))
            value = AwayFromZero(value);
    }
    return Printed("%.*g", digits, value);
}
