#include "publish/FleetTable.h"

#include <cstdio>

namespace {

constexpr std::size_t kMaxText = 32;

bool Printable(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            return false;
    return true;
}

// The position just after `"key":` and any spaces, or npos.
std::size_t ValueAt(std::string_view json, std::string_view key)
{
    const std::string marker = "\"" + std::string(key) + "\":";
    std::size_t at = json.find(marker);
    if (at == std::string_view::npos)
        return at;
    at += marker.size();
    while (at < json.size() && json[at] == ' ')
        ++at;
    return at;
}

// A string without escapes starting at json[at] == '"'; at moves past it.
std::optional<std::string> PlainString(std::string_view json, std::size_t& at)
{
    if (at >= json.size() || json[at] != '"')
        return std::nullopt;
    const std::size_t end = json.find('"', at + 1);
    if (end == std::string_view::npos)
        return std::nullopt;
    const std::string_view text = json.substr(at + 1, end - at - 1);
    if (text.size() > kMaxText || text.find('\\') != std::string_view::npos || !Printable(text))
        return std::nullopt;
    at = end + 1;
    return std::string(text);
}

}  // namespace

std::optional<std::string> JsonShortString(std::string_view json, std::string_view key)
{
    std::size_t at = ValueAt(json, key);
    if (at == std::string_view::npos)
        return std::nullopt;
    return PlainString(json, at);
}

std::optional<std::array<std::string, 16>> JsonStringArray16(std::string_view json, std::string_view key)
{
    std::size_t at = ValueAt(json, key);
    if (at == std::string_view::npos || at >= json.size() || json[at] != '[')
        return std::nullopt;
    ++at;
    std::array<std::string, 16> texts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        while (at < json.size() && json[at] == ' ')
            ++at;
        std::optional<std::string> text = PlainString(json, at);
        if (!text)
            return std::nullopt;
        texts[i] = std::move(*text);
        while (at < json.size() && json[at] == ' ')
            ++at;
        if (at < json.size() && json[at] == ',')
            ++at;
        else if (at < json.size() && json[at] == ']')
            return texts;
        else
            return std::nullopt;
    }
    return texts;
}

void FleetTable::Apply(std::string_view topic, std::string_view payload, Clock::time_point arrived)
{
    constexpr std::string_view root = "velmora/";
    if (topic.substr(0, root.size()) != root)
        return;
    const std::string_view rest = topic.substr(root.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash > 64)
        return;
    const std::string name(rest.substr(0, slash));
    const std::string_view leaf = rest.substr(slash + 1);
    if (!Printable(name) || (leaf != "status" && leaf != "values" && leaf != "health" && leaf != "readings"))
        return;
    auto found = m_rows.find(name);
    if (found == m_rows.end()) {
        if (m_rows.size() >= kMaxInstruments)
            return;
        found = m_rows.emplace(name, Row{}).first;
    }
    Row& row = found->second;
    if (leaf == "status") {
        if (payload.size() <= kMaxText && Printable(payload))
            row.status = std::string(payload);
    } else if (leaf == "values") {
        row.lastReport = arrived;
    } else if (leaf == "health") {
        if (std::optional<std::string> verdict = JsonShortString(payload, "verdict"))
            row.verdict = *verdict;
    } else if (std::optional<std::array<std::string, 16>> read = JsonStringArray16(payload, "read")) {
        row.read = *read;
    }
}

std::string FleetTable::Render(Clock::time_point now) const
{
    std::string out;
    char line[512];
    std::snprintf(line, sizeof line, "%-24s %-8s %8s %-10s %s\n", "INSTRUMENT", "STATUS", "AGE", "HEALTH",
                  "READINGS (channels 0..15)");
    out += line;
    for (const auto& [name, row] : m_rows) {
        char age[32] = "-";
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
    return out;
}
