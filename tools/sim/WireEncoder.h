// Turns response messages into the bytes the simulator puts on the line,
// with the faults the options ask for: flipped bits in codewords, junk bytes
// and frames of a type no one asks for in front of a frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "InstrumentModel.h"
#include "SimRandom.h"

struct FaultRates {
    double flip = 0.0;     // one bit of a codeword (bits 0..7): corrected by the receiver
    double flip2 = 0.0;    // two bits of a codeword (bits 0..6): decoded wrongly
    double junk = 0.0;     // 1..8 bytes that are no frame marker, before a frame
    double unknown = 0.0;  // a complete frame of type 'X', before a frame
};

// One frame as it goes out: its wire bytes (junk in front included) and what
// the record says about it.
struct WireFrame {
    std::vector<std::uint8_t> bytes;
    Message message;
    std::vector<std::string> injected;  // "junk", "flip", "flip2", "unknown"
    // How much of each fault went in: codewords with one flipped bit, with
    // two, and junk bytes in front of the frame.
    int flips = 0;
    int flips2 = 0;
    int junk = 0;
};

inline constexpr std::uint8_t UNKNOWN_FRAME_TYPE = 'X';

class WireEncoder {
public:
    WireEncoder(std::uint64_t seed, const FaultRates& rates) : m_random(seed), m_rates(rates) {}

    // Appends the frames that carry message: perhaps an injected 'X' frame
    // first, then the message's own frame.
    void Encode(const Message& message, std::vector<WireFrame>& out);

private:
    void AppendCodewords(std::uint8_t value, WireFrame& frame, bool withFaults);
    static void MarkInjected(WireFrame& frame, const char* what);

    SimRandom m_random;
    FaultRates m_rates;
};
