// The frame extraction written the plain way: every call resynchronises on
// the markers from the start of the buffer and decodes every complete frame
// it meets until one of the wanted type turns up. Slow with a long backlog,
// but obviously right; the indexed ReceiveBuffer is checked against it (unit
// tests, fuzzing) and measured against it (benchmark). On its own buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "protocol/ReceiveBuffer.h"

struct ReferenceBuffer {
    std::vector<std::uint8_t> data = std::vector<std::uint8_t>(RECEIVE_CAPACITY);
    int length = 0;
};

// Removes bytes first..last inclusive; the tail moves down.
void ReferenceEraseRange(ReferenceBuffer& buffer, int first, int last);

// Same overflow policy as ReceiveBuffer::Append.
void ReferenceAppend(ReferenceBuffer& buffer, const std::uint8_t* chunk, int count);

// The first complete frame of `type`: its message length n >= 1 with
// out[0..n-1] the message, or NO_FRAME.
int ReferenceExtractFrame(ReferenceBuffer& buffer, std::uint8_t type, std::uint8_t* out, int* outLength);

// The first complete frame of any type with a message of at least one byte.
int ReferenceExtractFirstFrame(ReferenceBuffer& buffer, std::uint8_t* out, int* outLength);
