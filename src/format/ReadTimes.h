// The read-times sidecar of a recording's capture: for every read, where its
// bytes start in the capture, how many there are, and when the read was
// taken (monotonic nanoseconds since the recording started, and UTC). With
// it, a capture is handed to the reader pass in the reads it was received
// in, at the times it was received, so its value table comes out as it was
// recorded.
//
// A piece may begin in the middle of a frame (a recording starts, or a piece
// ends, whenever it is asked to). The bytes of that frame read before the
// piece, from its frame start on, travel in the header as the carry: they
// go to the reader pass ahead of the first read, so the frame comes out of
// the piece as it came out of the line.
//
// Layout (little-endian): a header
//   "VMRTIME1", u32 header size (32 + carry), u32 record size (32),
//   i64 the recording's start (UTC, ns since 1970), u32 the piece's number,
//   u32 carry bytes, then the carry
// then one 32-byte record per read
//   u64 offset, u32 count, u32 check, i64 monotonic ns, i64 UTC ns
// where check is a hash of the other four fields: a record torn or left as
// zeros by a power cut does not pass for a read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int READ_TIMES_HEADER = 32;
inline constexpr int READ_TIMES_RECORD = 32;

struct ReadTime {
    std::uint64_t offset = 0;
    std::uint32_t count = 0;
    std::int64_t monotonicNs = 0;  // since the recording started
    std::int64_t utcNs = 0;        // since 1970
};

struct ReadTimesHeader {
    std::int64_t startUtcNs = 0;
    std::uint32_t piece = 0;
    std::string carry;  // bytes of a frame begun before the piece
};

// The longest carry: a frame start and the most codeword bytes a frame
// that can be taken has; a longer open frame is never taken anyway.
inline constexpr std::size_t MAX_CARRY = 2001;

void AppendReadTimesHeader(std::string& out, const ReadTimesHeader& header);
void AppendReadTime(std::string& out, const ReadTime& read);

struct ReadTimesFile {
    bool valid = false;            // the header is one
    ReadTimesHeader header;
    std::vector<ReadTime> reads;   // in order, each right behind the one before
    std::uint64_t ignoredBytes = 0;  // after the last good record
};

// Reads the sidecar's bytes: the records up to the first that is torn, does
// not pass its check, does not follow on from the one before, or reaches
// past captureSize bytes.
ReadTimesFile ParseReadTimes(const std::string& bytes, std::uint64_t captureSize);

// Where the sidecar of a capture is: "x.bin" -> "x.times", otherwise the
// capture's name with ".times" added.
std::string ReadTimesPathFor(const std::string& capturePath);
