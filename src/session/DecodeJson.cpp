/*
 * Builds the JSON objects for posted texts, readings and line health by appending pieces to a
 * string. In each, timeField goes in verbatim right after the opening brace, so it must be empty
 * or a complete member ending in a comma.
 */
#include "session/DecodeJson.h"

#include "format/JsonText.h"

const char* PaneName(Pane pane)
{
    switch (pane) {
    case Pane::Messages:
        return "messages";
    case Pane::ComResp:
        return "comresp";
    case Pane::Comments:
        return "comments";
    }
    // Reached only by a value outside the cases above, so the caller still gets a valid name.
    return "messages";
}

std::string PostedJson(Pane pane, std::string_view text, const std::string& timeField)
{
    std::string out;
    // Appended piece by piece: one long chain of + trips a false
    // -Wrestrict warning in g++ 12 at -O3.
    out.append("{").append(timeField).append("\"pane\": \"").append(PaneName(pane));
    // JsonString brings its own quotes; the pane name is quoted by hand and must need no escaping.
    out.append("\", \"text\": ").append(JsonString(text)).append("}");
    return out;
}

std::string ReadingsJson(const std::array<std::string_view, 16>& read, const std::array<std::string_view, 16>& stdev,
                         const std::string& timeField)
{
    std::string out;
    out.append("{").append(timeField).append("\"read\": [");
    for (std::size_t i = 0; i < read.size(); ++i)
        out += (i ? ", " : "") + JsonString(read[i]);
    out += "], \"stdev\": [";
    for (std::size_t i = 0; i < stdev.size(); ++i)
        out += (i ? ", " : "") + JsonString(stdev[i]);
    out += "]}";
    return out;
}

std::string HealthObjectJson(const LineHealth::Snapshot& health, bool withVerdict, const std::string& timeField)
{
    std::string counters = HealthJson(health.connection, health.bufferedBytes);
    if (withVerdict) {
        // Relies on HealthJson ending in its brace with at least one member before it: {"a": 1}
        // becomes {"a": 1, "verdict": ..., "reason": ...}.
        counters.pop_back();  // the closing brace: the verdict goes last
        counters.append(", \"verdict\": \"").append(VerdictWord(health.verdict));
        counters.append("\", \"reason\": ").append(JsonString(health.reason)).append("}");
    }
    std::string out;
    out.append("{").append(timeField).append("\"health\": ").append(counters).append("}");
    return out;
}
