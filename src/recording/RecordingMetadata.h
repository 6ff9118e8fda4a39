// What a recording's metadata file says, and its text: JSON written with
// nlohmann-json (once a second at most, never on the reader's path).
//
// The metadata stays small however long the recording runs and however
// often it rotates: the newest PIECES_LISTED pieces are listed one by one,
// the earlier ones summed up in one entry (how many, the first and the
// last, their start and end, their bytes, reads and rows); every piece is
// on disk under its own name anyway.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "health/LineHealth.h"
#include "recording/Rotation.h"

// A command the console sent, or a run of the same frame sent again and
// again (the periodic Hello): its first and last time and how many.
struct SentCommand {
    std::chrono::system_clock::time_point utc;
    std::int64_t ns = 0;  // monotonic, since the recording started
    std::vector<std::uint8_t> bytes;
    int written = 0;
    std::uint64_t count = 1;
    std::chrono::system_clock::time_point lastUtc;
    std::int64_t lastNs = 0;
};

// The letter of a command frame (its first message byte), 0 when there is
// none.
std::uint8_t CommandLetter(const std::uint8_t* frame, int count);

// What the metadata says of one piece.
struct PieceEntry {
    std::string stem;
    std::chrono::system_clock::time_point start;
    std::optional<std::chrono::system_clock::time_point> end;
    std::uint64_t captureBytes = 0;
    std::uint64_t reads = 0;
    std::uint64_t rows = 0;
};

inline constexpr std::size_t PIECES_LISTED = 100;

// The pieces of a recording, the newest PIECES_LISTED one by one and the
// earlier ones summed up.
class PieceHistory {
public:
    struct Summary {
        std::uint64_t count = 0;
        std::string first;  // stems
        std::string last;
        std::chrono::system_clock::time_point start;
        std::optional<std::chrono::system_clock::time_point> end;
        std::uint64_t captureBytes = 0;
        std::uint64_t reads = 0;
        std::uint64_t rows = 0;
    };

    void Clear();
    // A new piece, the newest; the oldest listed one joins the summary when
    // the list is full.
    void Add(PieceEntry piece);
    bool Empty() const { return m_listed.empty(); }
    PieceEntry& Newest() { return m_listed.back(); }
    std::uint64_t Count() const { return m_earlier.count + m_listed.size(); }
    const std::deque<PieceEntry>& Listed() const { return m_listed; }
    const Summary& Earlier() const { return m_earlier; }

private:
    std::deque<PieceEntry> m_listed;
    Summary m_earlier;
};

enum class RecordingState { Recording, Ended, Failed };

struct RecordingMetadata {
    std::string program;
    std::string version;
    int port = 0;
    std::string device;
    std::chrono::system_clock::time_point start;
    std::optional<std::chrono::system_clock::time_point> end;
    RecordingState state = RecordingState::Recording;
    std::string message;  // Failed: why
    Rotation rotation;
    std::vector<SentCommand> commands;
    std::optional<std::string> helloAnswer;
    std::optional<LineHealth::Snapshot> health;  // at the end
    const PieceHistory* pieces = nullptr;
    // The channel configuration in force (its JSON text, AlarmNewsJson.h in
    // the session), and the file of its alarm transitions; both left out of
    // the metadata of a recording without one.
    std::optional<std::string> configuration;
    std::string alarmsFile;
};

// The metadata as JSON, two spaces an indent. Texts from the line and the
// system (the answer to Hello, paths, messages) are taken as Latin-1, as
// every JSON of this program takes bytes (format/JsonText.h).
std::string MetadataText(const RecordingMetadata& metadata);
