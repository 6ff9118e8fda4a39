#include "support/ReferenceExtract.h"

#include <cstring>

#include "protocol/Codewords.h"
#include "protocol/CommandFrames.h"

namespace {

// anyType: take the first complete frame of any type with a message of at
// least one byte (ExtractFirstFrame); otherwise only frames of `type`.
int ReferenceExtract(ReferenceBuffer& buffer, bool anyType, std::uint8_t type, std::uint8_t* out,
                     int* outLength)
{
    std::uint8_t* data = buffer.data.data();
    int& length = buffer.length;

    // 1. Drop leading bytes up to the first frame start.
    if (length > 0 && data[0] != FRAME_START) {
        int i = 1;
        while (i < length && data[i] != FRAME_START)
            ++i;
        ReferenceEraseRange(buffer, 0, i - 1);
    }
    // 2. Restart on every later start before the first end marker.
    int i = 1;
    while (i < length && data[i] != FRAME_END) {
        if (data[i] == FRAME_START) {
            ReferenceEraseRange(buffer, 0, i - 1);
            i = 1;
        } else {
            ++i;
        }
    }
    // 3.
    if (length <= 0)
        return NO_FRAME;
    // 4. Every complete frame in buffer order.
    std::uint8_t decoded[MAX_FRAME_SPAN];
    for (int j = 0; j < length; ++j) {
        if (data[j] != FRAME_START)
            continue;
        int k = j + 1;
        while (k < length && data[k] != FRAME_END && data[k] != FRAME_START)
            ++k;
        if (k >= length || data[k] == FRAME_START)
            continue;
        const int span = k - j - 1;
        // A span that would not fit the decode buffer is passed over.
        if (span > MAX_FRAME_SPAN)
            continue;
        std::memcpy(decoded, data + j + 1, static_cast<std::size_t>(span));
        DecodePairs(decoded, span);
        const int n = span / 2;
        if (n >= 1 && (anyType || decoded[0] == type)) {
            std::memcpy(out, decoded, static_cast<std::size_t>(n));
            *outLength = n;
            ReferenceEraseRange(buffer, j, k);
            return n;
        }
    }
    return NO_FRAME;
}

}  // namespace

void ReferenceEraseRange(ReferenceBuffer& buffer, int first, int last)
{
    const int behind = buffer.length - last - 1;
    if (behind > 0)
        std::memmove(buffer.data.data() + first, buffer.data.data() + last + 1, static_cast<std::size_t>(behind));
    buffer.length -= last - first + 1;
}

void ReferenceAppend(ReferenceBuffer& buffer, const std::uint8_t* chunk, int count)
{
    if (chunk == nullptr || count <= 0)
        return;
    const int kept = ChunkBytesKept(count);
    chunk += count - kept;
    const int drop = OldestBytesToDrop(buffer.length, kept);
    if (drop > 0)
        ReferenceEraseRange(buffer, 0, drop - 1);
    std::memcpy(buffer.data.data() + buffer.length, chunk, static_cast<std::size_t>(kept));
    buffer.length += kept;
}

int ReferenceExtractFrame(ReferenceBuffer& buffer, std::uint8_t type, std::uint8_t* out, int* outLength)
{
    return ReferenceExtract(buffer, false, type, out, outLength);
}

int ReferenceExtractFirstFrame(ReferenceBuffer& buffer, std::uint8_t* out, int* outLength)
{
    return ReferenceExtract(buffer, true, 0, out, outLength);
}
