// Numbers as the windows write them: fixed decimals or significant digits
// with the C library's forms ("0.25", "1.5e+06"), a tie rounded away from
// zero and a zero without a sign, so that the Qt window (whose own number
// texts do both) and the Win32 window show the same characters.
#pragma once

#include <string>

// "12.3": `decimals` digits after the point.
std::string FixedText(double value, int decimals);
// "16021", "0.000123", "1.235e+08": at most `digits` significant digits,
// trailing zeros dropped, as printf's %g.
std::string GeneralText(double value, int digits);
