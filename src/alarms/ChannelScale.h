// A channel's conversion from the raw reading (the number the console shows
// for it, 0 to 65535) to the lab's units: none (the raw reading itself), a
// gain and an offset, a polynomial, or a table of points joined by straight
// lines whose end segments go on past the table's ends. Plain arithmetic on
// doubles, called on the reader thread for every reading of a configured
// channel, so nothing here allocates.
#pragma once

#include <optional>
#include <utility>
#include <vector>

struct ChannelScale {
    enum class Kind { None, Linear, Polynomial, Table };

    Kind kind = Kind::None;
    double gain = 1;    // Linear: gain * raw + offset
    double offset = 0;
    std::vector<double> coefficients;               // Polynomial: c0 + c1 raw + c2 raw^2 ...
    std::vector<std::pair<double, double>> points;  // Table: (raw, value), raw strictly increasing, two at least

    // The value in units of a raw reading.
    double Apply(double raw) const;
    // How fast the value moves with the raw reading at raw (units per
    // count): a deviation in counts times this is one in units. For a table,
    // the slope of the segment raw falls in.
    double Slope(double raw) const;
    // The raw reading in [low, high] that gives value, where the scale goes
    // one way only over that range (always, for none and a gain other than
    // 0); none otherwise, or when value lies outside what the range gives.
    // A trend drawn in counts places a limit given in units with it.
    std::optional<double> RawFor(double value, double low = 0, double high = 65535) const;

    friend bool operator==(const ChannelScale&, const ChannelScale&) = default;
};
