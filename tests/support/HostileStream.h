// Seeded streams of what a bad line can carry, for the tests that feed the
// receive path: random messages, single-bit errors, and a mix of every kind
// of damage the receive buffer must survive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/Frames.h"
#include "support/SeededRandom.h"

namespace velmoratest {

// The frame types the reader takes, in the order it drains them.
inline constexpr std::uint8_t kReportTypes[] = {'E', 'O', 'V', 'C'};

// `letter`, then random bytes: mostly up to 40 in all, now and then up to maxLength.
Bytes RandomMessage(SeededRandom& random, std::uint8_t letter, int maxLength);

// Flips one bit (0..7) of some bytes between the markers of the frame that
// starts at frameStart and ends the stream. A single flipped bit never makes
// a marker and is always corrected.
void FlipSingleBits(SeededRandom& random, Bytes& stream, std::size_t frameStart, double rate);

// `pieces` pieces of everything a line can carry: frames of the four types,
// of unknown types, empty and single-codeword frames, spans longer than
// MAX_FRAME_SPAN, stray and interrupted markers, junk, one- and two-bit
// errors, and now and then a flood of frames no one takes that passes the
// receive buffer's capacity.
Bytes HostileStream(SeededRandom& random, int pieces);

}  // namespace velmoratest
