// Texts built from the instrument's decoded response frames: error (E),
// success (O), value report (V) and comment (C). Pure functions; every byte
// passes into the texts unchanged.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/CString.h"

inline constexpr std::uint8_t TYPE_ERROR = 'E';
inline constexpr std::uint8_t TYPE_SUCCESS = 'O';
inline constexpr std::uint8_t TYPE_VALUES = 'V';
inline constexpr std::uint8_t TYPE_COMMENT = 'C';

struct ValueGroup {
    std::uint8_t channel = 0;
    std::uint16_t value = 0;
    std::uint8_t aux = 0;
};

struct ValueReport {
    std::uint8_t seqNr = 0;
    std::vector<ValueGroup> groups;  // whole groups only, in frame order
};

// heading + "%d " of every response byte + " (" + the bytes as characters + ")\r\n".
CString FormatResponseReport(const char* heading, const std::uint8_t* frame, int length);
// "Values Reported:" + "%d " of every byte after the letter + "\r\n"
// (a partial last group shows as the bytes that arrived).
CString FormatValuesReported(const std::uint8_t* frame, int length);
// Sequence number and the whole groups of four bytes; a partial last group
// is not a group. A frame of the letter alone: sequence number 0, no groups.
ValueReport ParseValueReport(const std::uint8_t* frame, int length);
// "Values  Seq-nr: %d\r\n  " + " %d:%ld (%d)" per group + "\r\n".
CString FormatValueGroups(const ValueReport& report);
// The comment bytes + "\r\n".
CString FormatComment(const std::uint8_t* frame, int length);
