// What velmora-cli fleet shows: every instrument the broker knows under
// velmora/+/, with its status, the age of its last value report, its
// health verdict and its sixteen readings, from the messages as they come.
// Payloads come from anyone who may publish to the broker: they are read
// with bounds and never trusted to be well formed.
#pragma once

#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

class FleetTable {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMaxInstruments = 1000;

    struct Row {
        std::string status = "?";
        std::string verdict = "?";
        std::optional<Clock::time_point> lastReport;
        std::array<std::string, 16> read;
    };

    // One message of velmora/<instrument>/<leaf>; anything else is passed over.
    void Apply(std::string_view topic, std::string_view payload, Clock::time_point arrived);

    // The table, one line per instrument in name order, with a heading line;
    // ages counted to now.
    std::string Render(Clock::time_point now) const;

    const std::map<std::string, Row>& Rows() const { return m_rows; }

private:
    std::map<std::string, Row> m_rows;
};

// The strings of the array "key": [...] in a JSON object, up to 16 of at most
// 32 bytes each; nothing when it is not there or not such an array.
std::optional<std::array<std::string, 16>> JsonStringArray16(std::string_view json, std::string_view key);
// The string "key": "..." (without escapes, at most 32 bytes).
std::optional<std::string> JsonShortString(std::string_view json, std::string_view key);
