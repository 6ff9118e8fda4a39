// Hamming(7,4) codewords: every message byte travels as two of them, the low
// nibble first. Any single changed bit in a codeword is corrected on receipt.
#pragma once

#include <array>
#include <cstdint>

// Codeword of each nibble: the nibble in bits 6..3, three parity bits below.
inline constexpr std::array<std::uint8_t, 16> kCodewords = {
    0x00, 0x0F, 0x13, 0x1C, 0x25, 0x2A, 0x36, 0x39,
    0x46, 0x49, 0x55, 0x5A, 0x63, 0x6C, 0x70, 0x7F,
};

inline constexpr std::uint8_t NO_NIBBLE = 255;

// first = codeword of the low nibble, second = codeword of the high nibble.
void EncodeByte(std::uint8_t value, std::uint8_t& first, std::uint8_t& second);

// The nibble whose codeword lies exactly one bit away from value, or 255.
std::uint8_t DecodeCodeword(std::uint8_t value);

// The nibble a received codeword byte stands for: its own index when it is a
// codeword, otherwise DecodeCodeword's answer (255 when nothing is near).
std::uint8_t NibbleOf(std::uint8_t received);

// Decodes count codeword bytes in place into count / 2 bytes at the start of
// buffer and writes one zero byte behind them. buffer holds at least
// max(count, 1) bytes. An unpaired last codeword is ignored.
void DecodePairs(std::uint8_t* buffer, int count);

// The same decoding from one buffer into another: dest receives count / 2
// bytes and no terminating zero. The two may not overlap.
void DecodePairsTo(const std::uint8_t* source, int count, std::uint8_t* dest);

// How the codeword bytes of a message were received: exact codewords are
// not counted; one bit away from a codeword counts as corrected; nothing
// within one bit counts as unreadable (decoded as nibble 0x0F).
struct CodewordTally {
    int corrected = 0;
    int unreadable = 0;
};

// DecodePairsTo that also counts, over the count / 2 * 2 codeword bytes that
// make the message (an unpaired last byte is not counted).
CodewordTally DecodePairsTallied(const std::uint8_t* source, int count, std::uint8_t* dest);
