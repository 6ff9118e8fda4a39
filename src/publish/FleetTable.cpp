/*
 * Builds a text table of instruments from the messages they publish under velmora/<name>/. Apply
 * checks a message, turns it into changes to one row, and decides who keeps a place when the table
 * is full; Render prints the rows. Both use Rank, so the rows listed last are also the first to
 * give way. Names without a place go to m_leftOut with their last status, which they get back if
 * they return.
 */
#include "publish/FleetTable.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <tuple>
#include <vector>

namespace {

using json = nlohmann::json;

constexpr std::size_t kMaxText = 32;
// The largest payload read: a values payload of the longest frame is about 11 KiB.
constexpr std::size_t kMaxPayload = 64 * 1024;

// Only ASCII from space to tilde passes, so a line break or an escape byte from a message cannot
// disturb the printed table. Empty text passes, UTF-8 beyond ASCII does not.
bool Printable(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            return false;
    return true;
}

// The payload as a JSON object, or a discarded value.
json ObjectOf(std::string_view payload)
{
    if (payload.size() > kMaxPayload)
        return json(json::value_t::discarded);
    // With false as the third argument a syntax error yields a discarded value, not an exception,
    // so callers need only one check.
    json parsed = json::parse(payload, nullptr, false);
    return parsed.is_object() ? parsed : json(json::value_t::discarded);
}

std::optional<std::string> ShortText(const json& value)
{
    if (!value.is_string())
        return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    if (text.size() > kMaxText || !Printable(text))
        return std::nullopt;
    return text;
}

// The parser stores 7 as unsigned, but -1 as signed and 7.0 as floating point, so those two fail,
// as does a missing key.
bool WholeNumber(const json& object, const char* key, std::uint64_t most)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_number_unsigned() && found->get<std::uint64_t>() <= most;
}

}  // namespace

std::optional<std::string> JsonShortString(std::string_view payload, std::string_view key)
{
    const json object = ObjectOf(payload);
    if (object.is_discarded())
        return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end())
        return std::nullopt;
    return ShortText(*found);
}

std::optional<std::array<std::string, 16>> JsonStringArray16(std::string_view payload, std::string_view key)
{
    const json object = ObjectOf(payload);
    if (object.is_discarded())
        return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array() || found->size() != 16)
        return std::nullopt;
    std::array<std::string, 16> texts;
    // All or nothing: one entry that is no short printable string rejects the whole array, so a
    // row never mixes old and new readings.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::optional<std::string> text = ShortText((*found)[i]);
        if (!text)
            return std::nullopt;
        texts[i] = std::move(*text);
    }
    return texts;
}

bool IsValuesPayload(std::string_view payload)
{
    const json object = ObjectOf(payload);
    if (object.is_discarded())
        return false;
    const auto t = object.find("t");
    const auto groups = object.find("groups");
    if (t == object.end() || !ShortText(*t) || !WholeNumber(object, "seq", 255) || groups == object.end() ||
        !groups->is_array())
        return false;
    // An empty groups array passes, since all_of is true for no elements: a report without groups
    // still counts as a sign of life.
    return std::all_of(groups->begin(), groups->end(), [](const json& group) {
        return group.is_object() && WholeNumber(group, "channel", 255) && WholeNumber(group, "value", 65535) &&
               WholeNumber(group, "aux", 255);
    });
}

// Lower is better: 0 reporting and online, 1 reporting only, 2 online only, 3 neither. The rank
// depends on now and sinks without any message once the last report is kRecent old, so it is
// computed afresh, not stored.
int FleetTable::Rank(const Row& row, Clock::time_point now)
{
    const bool reporting = row.lastReport && now - *row.lastReport < kRecent;
    const bool online = row.status == "online";
    return reporting ? (online ? 0 : 1) : (online ? 2 : 3);
}

std::map<std::string, FleetTable::Row>::iterator FleetTable::Weakest(Clock::time_point now)
{
    // Of equal rank the name last in order gives way, so the rows kept do
    // not depend on the order the broker hands the names over in.
    auto weakest = m_rows.end();
    // Below every rank, so the first row is always taken; the result is end() only for an empty
    // table.
    int weakestRank = -1;
    for (auto row = m_rows.begin(); row != m_rows.end(); ++row) {
        const int rank = Rank(row->second, now);
        if (rank >= weakestRank) {
            weakest = row;
            weakestRank = rank;
        }
    }
    return weakest;
}

// A name already held is updated even when the map is full. A new one is then only noted in
// m_bLeftOutMore, and its status is lost.
void FleetTable::LeaveOut(const std::string& name, const std::string& status)
{
    if (m_leftOut.size() < kMaxLeftOut || m_leftOut.count(name) != 0)
        m_leftOut[name] = status;
    else
        m_bLeftOutMore = true;
}

void FleetTable::Apply(std::string_view topic, std::string_view payload, Clock::time_point arrived)
{
    constexpr std::string_view root = "velmora/";
    if (topic.substr(0, root.size()) != root)
        return;
    const std::string_view rest = topic.substr(root.size());
    const std::size_t slash = rest.find('/');
    // slash is also the length of the name, so names of 1 to 64 bytes pass.
    if (slash == std::string_view::npos || slash == 0 || slash > 64)
        return;
    const std::string name(rest.substr(0, slash));
    const std::string_view leaf = rest.substr(slash + 1);
    if (!Printable(name))
        return;

    // What the message says; one that says nothing readable is passed over.
    std::optional<std::string> status, verdict;
    std::optional<std::array<std::string, 16>> read;
    bool report = false;
    if (leaf == "status") {
        // An empty payload counts as a status too and blanks the one in the row.
        if (payload.size() <= kMaxText && Printable(payload))
            status = std::string(payload);
    } else if (leaf == "values") {
        report = IsValuesPayload(payload);
    } else if (leaf == "health") {
        verdict = JsonShortString(payload, "verdict");
    } else if (leaf == "readings") {
        read = JsonStringArray16(payload, "read");
    }
    if (!status && !verdict && !read && !report)
        return;
    auto apply = [&](Row& row) {
        if (status)
            row.status = *status;
        if (verdict)
            row.verdict = *verdict;
        if (read)
            row.read = *read;
        if (report)
            row.lastReport = arrived;
    };

    // A name with a row is updated in place and never has to compete, even if its rank gets worse.
    const auto found = m_rows.find(name);
    if (found != m_rows.end()) {
        apply(found->second);
        return;
    }
    Row row;
    // The remembered status counts in the contest below: an instrument left out as "online" that
    // now sends values ranks 0, not 1. Its verdict and readings were not kept.
    const auto left = m_leftOut.find(name);
    if (left != m_leftOut.end())
        row.status = left->second;
    apply(row);
    if (m_rows.size() >= kMaxInstruments) {
        const auto weakest = Weakest(arrived);
        // Rank decides first, then the name. Against a weakest row of rank 2 named "d", a newcomer
        // of rank 2 named "b" takes the place, while "e" is left out.
        if (std::make_tuple(Rank(row, arrived), name) >=
            std::make_tuple(Rank(weakest->second, arrived), weakest->first)) {
            LeaveOut(name, row.status);
            return;
        }
        // Has to come before the erase, which ends the life of the name and status read here.
        LeaveOut(weakest->first, weakest->second.status);
        m_rows.erase(weakest);
    }
    // Otherwise an instrument that regained a row would still be counted as not shown.
    m_leftOut.erase(name);
    m_rows.emplace(name, std::move(row));
}

std::string FleetTable::Render(Clock::time_point now) const
{
    std::vector<std::pair<int, const std::pair<const std::string, Row>*>> order;
    order.reserve(m_rows.size());
    for (const auto& entry : m_rows)
        order.push_back({Rank(entry.second, now), &entry});
    // Stable: of equal rank, name order (the map's).
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::string out;
    char line[512];
    std::snprintf(line, sizeof line, "%-24s %-8s %8s %-10s %s\n", "INSTRUMENT", "STATUS", "AGE", "HEALTH",
                  "READINGS (channels 0..15)");
    out += line;
    for (const auto& [rank, entry] : order) {
        const std::string& name = entry->first;
        const Row& row = entry->second;
        char age[32] = "-";
        // Without a report the age stays "-". Examples: 42 s prints "42.0s", 200 s prints "3m" and
        // 7200 s prints "2h".
        if (row.lastReport) {
            const double seconds = std::chrono::duration<double>(now - *row.lastReport).count();
            if (seconds < 100)
                std::snprintf(age, sizeof age, "%.1fs", seconds);
            else if (seconds < 6000)
                std::snprintf(age, sizeof age, "%.0fm", seconds / 60);
            else
                std::snprintf(age, sizeof age, "%.0fh", seconds / 3600);
        }
        std::string readings;
        for (const std::string& text : row.read) {
            char cell[40];
            std::snprintf(cell, sizeof cell, "%6s", text.empty() ? "-" : text.c_str());
            readings += cell;
        }
        std::snprintf(line, sizeof line, "%-24s %-8s %8s %-10s%s\n", name.c_str(), row.status.c_str(), age,
                      row.verdict.c_str(), readings.c_str());
        out += line;
    }
    // With m_bLeftOutMore set, the size of m_leftOut is only a lower bound, hence "over".
    if (!m_leftOut.empty() || m_bLeftOutMore) {
        std::snprintf(line, sizeof line, "%s%zu more instruments not shown (the table holds %zu: online and reporting first)\n",
                      m_bLeftOutMore ? "over " : "", m_leftOut.size(), kMaxInstruments);
        out += line;
    }
    return out;
}
