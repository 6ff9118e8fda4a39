// What velmora-cli fleet shows: every instrument the broker knows under
// velmora/+/, with its status, the age of its last value report, its
// health verdict and its sixteen readings, from the messages as they come.
// Payloads come from anyone who may publish to the broker: they are read
// with bounds and never trusted to be well formed. A broker may hold far
// more names than a table shows (retained statuses of instruments long
// gone, or made up): the table keeps kMaxInstruments rows, those online
// and reporting first, and counts the names it leaves out.
#pragma once

#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

class FleetTable {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMaxInstruments = 1000;
    // Names left out that are remembered (with their status, so one that
    // starts reporting comes in with it); beyond, only counted as "more".
    static constexpr std::size_t kMaxLeftOut = 100000;
    // A value report younger than this makes an instrument "reporting".
    static constexpr std::chrono::seconds kRecent{60};

    struct Row {
        std::string status = "?";
        std::string verdict = "?";
        std::optional<Clock::time_point> lastReport;
        std::array<std::string, 16> read;
    };

    // One message of velmora/<instrument>/<leaf>; anything else is passed over.
    void Apply(std::string_view topic, std::string_view payload, Clock::time_point arrived);

    // The table with a heading line: the instruments online and reporting
    // first, then those reporting, then those online, then the rest, each
    // group in name order; ages counted to now. Under it, when names were
    // left out, a line that says how many.
    std::string Render(Clock::time_point now) const;

    const std::map<std::string, Row>& Rows() const { return m_rows; }
    // Names seen and not in the table (at least this many when LeftOutMore).
    std::size_t LeftOut() const { return m_leftOut.size(); }
    bool LeftOutMore() const { return m_bLeftOutMore; }

    // 0 online and reporting, 1 reporting, 2 online, 3 the rest.
    static int Rank(const Row& row, Clock::time_point now);

private:
    // The row of least rank that may give way, or end().
    std::map<std::string, Row>::iterator Weakest(Clock::time_point now);
    void LeaveOut(const std::string& name, const std::string& status);

    std::map<std::string, Row> m_rows;
    std::unordered_map<std::string, std::string> m_leftOut;  // name -> its last status
    bool m_bLeftOutMore = false;
};

// The strings of the array "key": [...] at the top of a JSON object,
// exactly 16 of at most 32 printable ASCII bytes each (as readings holds);
// nothing when it is not there or not such an array, or the payload is not
// a JSON object.
std::optional<std::array<std::string, 16>> JsonStringArray16(std::string_view json, std::string_view key);
// The string "key": "..." at the top of a JSON object (printable ASCII, at
// most 32 bytes).
std::optional<std::string> JsonShortString(std::string_view json, std::string_view key);
// Whether payload is a values payload: {"t": "...", "seq": 0..255,
// "groups": [{"channel": C, "value": V, "aux": A}, ...]}.
bool IsValuesPayload(std::string_view payload);
