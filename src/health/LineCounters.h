// The line-health counters: what the receive path took, corrected, dropped
// and passed over, counted from the typed stream. Plain numbers; LineHealth
// keeps them per connection and in total.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// The letters of the frames the reader takes, in the order it drains them.
inline constexpr std::array<char, 4> kFrameLetters = {'E', 'O', 'V', 'C'};

struct LineCounters {
    std::uint64_t bytesRead = 0;            // bytes of successful reads
    std::array<std::uint64_t, 4> frames{};  // frames taken, by kFrameLetters
    std::uint64_t frameBytes = 0;           // bytes of the frames taken, markers included
    std::uint64_t correctedCodewords = 0;   // one bit away from a codeword, in frames taken
    std::uint64_t unreadableCodewords = 0;  // nothing within one bit, in frames taken
    std::uint64_t junkBytes = 0;            // dropped in front of the first frame start
    std::uint64_t interruptedFrames = 0;    // a frame start followed by another start
    std::uint64_t interruptedBytes = 0;
    std::uint64_t overflowBytes = 0;        // dropped to make room in a full buffer
    std::uint64_t resetBytes = 0;           // an earlier connection's, emptied when a port was opened
    std::uint64_t overlongFrames = 0;       // passed over: longer than the decode buffer
    std::uint64_t seqGaps = 0;              // sequence numbers missing between value reports
    std::uint64_t seqRepeats = 0;           // a value report with the previous one's number
    // A lone number off the sequence that the next report contradicted (it
    // went on from the number before): the report came, its number did not
    // come through intact. Not in the CLI's line or the JSON, whose fields
    // stay as they are.
    std::uint64_t seqCorrupted = 0;
    std::uint64_t failedReads = 0;
    std::uint64_t failedWrites = 0;         // failed or cut short, on an open port

};


// One word for the state of the line, and why.
enum class HealthVerdict { Clean, Correcting, Losing };

const char* VerdictWord(HealthVerdict verdict);  // "clean", "correcting", "losing"
