/*
 * Builds the JSON text of a recording's metadata and keeps the bounded history of pieces that goes
 * into it. PieceHistory::Add takes pieces as they begin and folds the oldest into a running
 * summary once the list is over its limit. MetadataText assembles the document in memory, turning
 * commands, pieces and line health into JSON through small helpers, and returns it as text without
 * touching a file. It reads the history through a pointer, so that object must stay alive and
 * unchanged during the call.
 */
#include "recording/RecordingMetadata.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "format/JsonText.h"
#include "platform/UtcTime.h"
#include "protocol/Codewords.h"
#include "protocol/CommandFrames.h"

namespace {

// Keys in the order written, as readers of the file have known them.
using Json = nlohmann::ordered_json;

// The JSON library's dump() throws on a string that is not valid UTF-8, so text of unknown bytes
// goes through here first.
std::string Latin1(const std::string& bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (const char byte : bytes)
        AppendLatin1(text, static_cast<unsigned char>(byte));
    return text;
}

// Seconds to the millisecond, as the value table gives them.
double Seconds(std::int64_t ns)
{
    // Rounds in whole milliseconds, then scales: 1234567890 ns becomes 1234.56789, then 1235, then
    // 1.235.
    return std::round(static_cast<double>(ns) / 1e6) / 1e3;
}

std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    for (std::uint8_t byte : bytes) {
        // Room for a space, two hex digits and the terminating NUL; the first byte gets no space,
        // so 0x02 0xff gives "02 ff".
        char pair[4];
        std::snprintf(pair, sizeof pair, "%s%02x", text.empty() ? "" : " ", byte);
        text += pair;
    }
    return text;
}

Json Time(const std::optional<std::chrono::system_clock::time_point>& when)
{
    return when ? Json(IsoUtcMillis(*when)) : Json(nullptr);
}

Json CommandJson(const SentCommand& command)
{
    const std::uint8_t letter = CommandLetter(command.bytes.data(), static_cast<int>(command.bytes.size()));
    Json entry;
    entry["time"] = IsoUtcMillis(command.utc);
    entry["seconds"] = Seconds(command.ns);
    entry["letter"] = Latin1(std::string(1, static_cast<char>(letter)));
    entry["frame"] = Hex(command.bytes);
    entry["written"] = command.written;
    // For a run of equal frames, "time" and "seconds" above are those of the first; a single
    // command has none of these three keys.
    if (command.count > 1) {
        entry["count"] = command.count;
        entry["last_time"] = IsoUtcMillis(command.lastUtc);
        entry["last_seconds"] = Seconds(command.lastNs);
    }
    return entry;
}

Json PieceJson(const PieceEntry& piece)
{
    Json entry;
    entry["capture"] = piece.stem + ".bin";
    entry["times"] = piece.stem + ".times";
    entry["csv"] = piece.stem + ".csv";
    entry["start"] = IsoUtcMillis(piece.start);
    entry["end"] = Time(piece.end);
    entry["capture_bytes"] = piece.captureBytes;
    entry["reads"] = piece.reads;
    entry["rows"] = piece.rows;
    return entry;
}

Json HealthJsonOf(const LineHealth::Snapshot& health)
{
    // The counters' names are the line-health module's own.
    Json entry;
    entry["verdict"] = VerdictWord(health.verdict);
    // HealthJson gives text, parsed here so that it nests as an object, not as a quoted string.
    // Unlike the configuration's parse in MetadataText, this one throws on malformed text.
    entry["connection"] = Json::parse(HealthJson(health.connection, health.bufferedBytes));
    entry["total"] = Json::parse(HealthJson(health.total, health.bufferedBytes));
    return entry;
}

const char* StateWord(RecordingState state)
{
    switch (state) {
    case RecordingState::Recording: return "recording";
    case RecordingState::Ended: return "ended";
    case RecordingState::Failed: return "failed";
    }
    return "recording";
}

}  // namespace

std::uint8_t CommandLetter(const std::uint8_t* frame, int count)
{
    // The letter is the first pair of codewords behind the frame start.
    std::uint8_t letter = 0;
    // The length is tested first, so an empty frame, whose pointer may be null, is never read.
    if (count >= 4 && frame[0] == FRAME_START)
        DecodePairsTo(frame + 1, 2, &letter);
    return letter;
}

void PieceHistory::Clear()
{
    m_listed.clear();
    m_earlier = {};
}

void PieceHistory::Add(PieceEntry piece)
{
    m_listed.push_back(std::move(piece));
    // The 101st piece makes the list one too long: the first is folded into the summary and
    // removed, leaving 100 listed while Count() still gives 101.
    if (m_listed.size() <= PIECES_LISTED)
        return;
    const PieceEntry& oldest = m_listed.front();
    // Only the first piece folded sets the summary's beginning; each later one moves its end and
    // adds to its sums.
    if (m_earlier.count++ == 0) {
        m_earlier.first = oldest.stem;
        m_earlier.start = oldest.start;
    }
    m_earlier.last = oldest.stem;
    m_earlier.end = oldest.end;
    m_earlier.captureBytes += oldest.captureBytes;
    m_earlier.reads += oldest.reads;
    m_earlier.rows += oldest.rows;
    // Must come last, since oldest refers to the element removed here.
    m_listed.pop_front();
}

std::string MetadataText(const RecordingMetadata& metadata)
{
    Json json;
    json["format"] = "velmora-recording 1";
    json["program"] = Latin1(metadata.program);
    json["version"] = Latin1(metadata.version);
    json["port"] = metadata.port;
    json["port_name"] = "COM" + std::to_string(metadata.port);
    json["device"] = Latin1(metadata.device);
    json["start"] = IsoUtcMillis(metadata.start);
    json["end"] = Time(metadata.end);
    json["state"] = StateWord(metadata.state);
    if (metadata.state == RecordingState::Failed)
        json["message"] = Latin1(metadata.message);
    json["rotation"] = RotationText(metadata.rotation);
    json["commands"] = Json::array();
    for (const SentCommand& command : metadata.commands)
        json["commands"].push_back(CommandJson(command));
    // No answer is written as null, an empty one as an empty string.
    json["hello_answer"] = metadata.helloAnswer ? Json(Latin1(*metadata.helloAnswer)) : Json(nullptr);
    json["line_health"] = metadata.health ? HealthJsonOf(*metadata.health) : Json(nullptr);
    // Stands in when no history is given and must outlive the reference below.
    const PieceHistory empty;
    const PieceHistory& pieces = metadata.pieces != nullptr ? *metadata.pieces : empty;
    json["piece_count"] = pieces.Count();
    const PieceHistory::Summary& earlier = pieces.Earlier();
    if (earlier.count > 0) {
        Json summary;
        summary["count"] = earlier.count;
        summary["first_capture"] = earlier.first + ".bin";
        summary["last_capture"] = earlier.last + ".bin";
        summary["start"] = IsoUtcMillis(earlier.start);
        summary["end"] = Time(earlier.end);
        summary["capture_bytes"] = earlier.captureBytes;
        summary["reads"] = earlier.reads;
        summary["rows"] = earlier.rows;
        json["earlier_pieces"] = summary;
    } else {
        json["earlier_pieces"] = nullptr;
    }
    json["pieces"] = Json::array();
    for (const PieceEntry& piece : pieces.Listed())
        json["pieces"].push_back(PieceJson(piece));
    // After the keys readers have always known.
    if (metadata.configuration) {
        // Written by this program's own writer: anything else would be a
        // fault, and the metadata says so rather than failing.
        Json configuration = Json::parse(*metadata.configuration, nullptr, false);
        // With exceptions off, a failed parse yields a discarded value, which dump() would write
        // as text that is not JSON.
        json["configuration"] = configuration.is_discarded() ? Json("unreadable") : configuration;
    }
    if (!metadata.alarmsFile.empty())
        json["alarm_transitions"] = Latin1(metadata.alarmsFile);
    return json.dump(2) + "\n";
}
