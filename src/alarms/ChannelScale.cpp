#include "alarms/ChannelScale.h"

#include <algorithm>
#include <cmath>

namespace {

// The table's segment for raw: the first past the lower end, the last past
// the upper end, so the end segments' lines go on outside the table.
std::size_t SegmentOf(const std::vector<std::pair<double, double>>& points, double raw)
{
    const auto above = std::upper_bound(points.begin(), points.end(), raw,
                                        [](double r, const std::pair<double, double>& p) { return r < p.first; });
    std::size_t index = static_cast<std::size_t>(above - points.begin());
    index = index == 0 ? 0 : index - 1;
    return std::min(index, points.size() - 2);
}

}  // namespace

double ChannelScale::Apply(double raw) const
{
    switch (kind) {
    case Kind::None:
        return raw;
    case Kind::Linear:
        return gain * raw + offset;
    case Kind::Polynomial: {
        double value = 0;
        for (auto c = coefficients.rbegin(); c != coefficients.rend(); ++c)
            value = value * raw + *c;
        return value;
    }
    case Kind::Table: {
        if (points.size() < 2)
            return raw;
        const std::size_t i = SegmentOf(points, raw);
        const auto& [r0, v0] = points[i];
        const auto& [r1, v1] = points[i + 1];
        return v0 + (v1 - v0) * (raw - r0) / (r1 - r0);
    }
    }
    return raw;
}

double ChannelScale::Slope(double raw) const
{
    switch (kind) {
    case Kind::None:
        return 1;
    case Kind::Linear:
        return gain;
    case Kind::Polynomial: {
        double slope = 0;
        for (std::size_t k = coefficients.size(); k-- > 1;)
            slope = slope * raw + static_cast<double>(k) * coefficients[k];
        return slope;
    }
    case Kind::Table: {
        if (points.size() < 2)
            return 1;
        const std::size_t i = SegmentOf(points, raw);
        return (points[i + 1].second - points[i].second) / (points[i + 1].first - points[i].first);
    }
    }
    return 1;
}

std::optional<double> ChannelScale::RawFor(double value, double low, double high) const
{
    if (!std::isfinite(value) || !(low < high))
        return std::nullopt;
    if (kind == Kind::None)
        return value >= low && value <= high ? std::optional<double>(value) : std::nullopt;
    if (kind == Kind::Linear) {
        if (gain == 0)
            return std::nullopt;
        const double raw = (value - offset) / gain;
        return raw >= low && raw <= high ? std::optional<double>(raw) : std::nullopt;
    }
    // One way only over the range: checked at the table's points in range,
    // or at 1024 steps of a polynomial (a turn between two steps of 64
    // counts is out of reach of a plot anyway).
    std::vector<double> knots{low};
    if (kind == Kind::Table) {
        for (const auto& point : points)
            if (point.first > low && point.first < high)
                knots.push_back(point.first);
    } else {
        for (int step = 1; step < 1024; ++step)
            knots.push_back(low + (high - low) * step / 1024.0);
    }
    knots.push_back(high);
    int direction = 0;
    for (std::size_t k = 1; k < knots.size(); ++k) {
        const double rise = Apply(knots[k]) - Apply(knots[k - 1]);
        const int way = rise > 0 ? 1 : rise < 0 ? -1 : 0;
        if (way == 0 || (direction != 0 && way != direction))
            return std::nullopt;
        direction = way;
    }
    double from = low, to = high;
    const double first = Apply(from), last = Apply(to);
    if (value < std::min(first, last) || value > std::max(first, last))
        return std::nullopt;
    // Bisection: 64 halvings take the range below a double's resolution.
    for (int i = 0; i < 64; ++i) {
        const double middle = (from + to) / 2;
        if ((Apply(middle) < value) == (direction > 0))
            from = middle;
        else
            to = middle;
    }
    return (from + to) / 2;
}
