// When a recording begins a new piece, and what a piece is called.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

enum class RotationKind { None, Hour, Day, Size };

struct Rotation {
    RotationKind kind = RotationKind::None;
    std::uint64_t bytes = 0;  // Size: a piece's three files together
};

// The smallest piece a size rotation makes: 64 KiB, about a second of the
// line at its full 57600 baud (values, capture and read times together come
// to some 59 KB a second). The recorder syncs a piece's files every 500 ms,
// and each new piece costs three files, four syncs and a rewrite of the
// metadata: pieces made faster than that hold less than they cost.
inline constexpr std::uint64_t MIN_ROTATION_BYTES = 64 * 1024;

// "hour", "day", or a size: a whole number of bytes with an optional k, M or
// G (times 1024 each), at least MIN_ROTATION_BYTES. False for anything
// else; where error is given, it says why a size is refused ("" for what
// is no rotation at all).
bool ParseRotation(const std::string& text, Rotation& rotation, std::string* error = nullptr);
// Why a size below MIN_ROTATION_BYTES is refused.
std::string RotationTooSmallText();
// "none", "hour", "day" or "size <bytes>".
std::string RotationText(const Rotation& rotation);
// When a piece that started at `start` is due to end under an hour or day
// rotation: the next full UTC hour or midnight. time_point::max() otherwise.
std::chrono::system_clock::time_point RotationDue(const Rotation& rotation,
                                                  std::chrono::system_clock::time_point start);

// The most pieces that can begin within one millisecond (the clock's step
// in a name) and still be named.
inline constexpr int MAX_PIECES_PER_MILLISECOND = 999;

// "20261216T112233.456Z-COM9": the piece's UTC start and the port. The nth
// piece begun within the same millisecond (nth from 2 on: a fast line with
// small pieces, or a clock that stood still or stepped back) adds a
// counter, "20261216T112233.456Z-COM9_002", so that no name is taken twice
// and none says a start other than its own; names still sort by start.
std::string PieceStem(std::chrono::system_clock::time_point start, int portNumber, int nth = 1);
