// Reads and writes on a non-blocking line against CLOCK_MONOTONIC deadlines.
#pragma once

#include <chrono>
#include <cstdint>

struct TransferOutcome {
    int count = 0;  // bytes moved before the transfer ended
    int error = 0;  // errno that ended it (EIO for a hung-up line); 0 when none
};

// Reads up to wanted bytes. Returns once wanted have arrived, once gap has
// passed after the latest arrival without another, or once total has passed
// since the start, whichever comes first. A hung-up line ends the read with
// error set; bytes read before it are in count.
TransferOutcome ReadWithin(int fd, std::uint8_t* buffer, int wanted,
                           std::chrono::milliseconds gap, std::chrono::milliseconds total);

// Writes count bytes, giving up once total has passed; count in the outcome
// is what the line took.
TransferOutcome WriteWithin(int fd, const std::uint8_t* data, int count,
                            std::chrono::milliseconds total);
