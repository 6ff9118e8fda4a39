/*
 * Wraps message bytes into frames for the wire. EncodeFrame goes through AppendFrame, so a lone
 * frame and one appended to a stream have the same bytes.
 */
#include "support/Frames.h"

#include "protocol/Codewords.h"
#include "protocol/CommandFrames.h"

namespace velmoratest {

void AppendFrame(Bytes& wire, const Bytes& message)
{
    wire.push_back(FRAME_START);
    for (const std::uint8_t byte : message) {
        std::uint8_t low = 0;
        std::uint8_t high = 0;
        EncodeByte(byte, low, high);
        wire.push_back(low);
        wire.push_back(high);
    }
    wire.push_back(FRAME_END);
}

Bytes EncodeFrame(const Bytes& message)
{
    Bytes frame;
    // Two codewords per byte and two markers: a 3-byte message takes 8 bytes.
    frame.reserve(2 * message.size() + 2);
    AppendFrame(frame, message);
    return frame;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace velmoratest
