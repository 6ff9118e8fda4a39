/*
 * Builds test input for the receive path out of randomly chosen pieces, some well formed and some
 * damaged. HostileStream draws a number per piece to pick its kind, appends it to the one growing
 * stream, and may then flip bits in the frame just added. Every choice comes from the caller's
 * SeededRandom, so the order of the draws is part of the result: adding or moving one changes all
 * that follows for the same seed.
 */
#include "support/HostileStream.h"

#include "protocol/Codewords.h"
#include "protocol/CommandFrames.h"
#include "protocol/ReceiveBuffer.h"

namespace velmoratest {

Bytes RandomMessage(SeededRandom& random, std::uint8_t letter, int maxLength)
{
    // About 3 in 100 messages may use the full maxLength; the others stay within 40 whatever
    // maxLength is. The length is at least 1, so there is room for the letter.
    const int length = random.Chance(0.03) ? random.Between(1, maxLength) : random.Between(1, 40);
    Bytes message(static_cast<std::size_t>(length));
    message[0] = letter;
    for (std::size_t i = 1; i < message.size(); ++i)
        message[i] = random.Byte();
    return message;
}

void FlipSingleBits(SeededRandom& random, Bytes& stream, std::size_t frameStart, double rate)
{
    // The bounds leave out the start marker at frameStart and the last byte of the stream, the end
    // marker. Each byte is visited once and so loses at most one bit.
    for (std::size_t i = frameStart + 1; i + 1 < stream.size(); ++i)
        if (random.Chance(rate))
            stream[i] ^= static_cast<std::uint8_t>(1u << random.Between(0, 7));
}

Bytes HostileStream(SeededRandom& random, int pieces)
{
    Bytes stream;
    for (int p = 0; p < pieces; ++p) {
        // The draw works as a percentage: below 50 is a frame of a known type, 50 to 59 one with a
        // random letter, and 99 alone is the flood.
        const int what = random.Between(0, 99);
        const std::size_t frameStart = stream.size();
        if (what < 50) {
            AppendFrame(stream, RandomMessage(random, kReportTypes[random.Between(0, 3)], 1000));
        } else if (what < 60) {
            const std::uint8_t letter = random.Byte();
            AppendFrame(stream, RandomMessage(random, letter, 1000));
        } else if (what < 64) {
            stream.push_back(FRAME_START);
            if (random.Chance(0.5))
                stream.push_back(random.NonMarker());
            stream.push_back(FRAME_END);
        } else if (what < 66) {
            // Half of these spans sit right at the limit, from one below it to two above, where an
            // off-by-one would show; the rest reach up to three times the limit.
            const int span = random.Chance(0.5) ? MAX_FRAME_SPAN + random.Between(-1, 2)
                                                : random.Between(MAX_FRAME_SPAN, 3 * MAX_FRAME_SPAN);
            stream.push_back(FRAME_START);
            stream.push_back(kCodewords[kReportTypes[random.Between(0, 3)] & 0x0F]);
            stream.push_back(kCodewords[kReportTypes[0] >> 4]);
            // Counting starts at 2 because the letter's two codewords belong to the span.
            for (int i = 2; i < span; ++i)
                stream.push_back(kCodewords[static_cast<std::size_t>(random.Between(0, 15))]);
            stream.push_back(FRAME_END);
        } else if (what < 72) {
            stream.push_back(random.Chance(0.5) ? FRAME_START : FRAME_END);
        } else if (what < 78) {
            // No end marker follows, so the next piece lands inside a frame that is still open.
            stream.push_back(FRAME_START);
            for (int i = random.Between(0, 12); i > 0; --i)
                stream.push_back(kCodewords[static_cast<std::size_t>(random.Between(0, 15))]);
        } else if (what < 92) {
            for (int i = random.Between(1, 20); i > 0; --i)
                stream.push_back(random.NonMarker());
        } else if (what < 99) {
            const Bytes message = RandomMessage(random, kReportTypes[random.Between(0, 3)], 60);
            AppendFrame(stream, message);
            // Two changed bits in one codeword: decoded to some other nibble,
            // and bit 7 with a low bit can even make a marker.
            const std::size_t at =
                frameStart + 1 + static_cast<std::size_t>(random.Between(0, static_cast<int>(2 * message.size()) - 1));
            const int bitA = random.Between(0, 7);
            // Drawn from the seven other bits by stepping over bitA: with bitA 3, a draw of 2
            // stays 2 and a draw of 3 becomes 4. Equal bits would flip only one.
            int bitB = random.Between(0, 6);
            if (bitB >= bitA)
                ++bitB;
            stream[at] ^= static_cast<std::uint8_t>((1u << bitA) | (1u << bitB));
        } else {
            // A flood: a frame no one takes, then many more.
            const std::uint8_t letter = random.Chance(0.5) ? 'X' : 'e';
            const int until = random.Between(20000, RECEIVE_CAPACITY + 40000);
            const std::size_t begin = stream.size();
            while (stream.size() - begin < static_cast<std::size_t>(until)) {
                AppendFrame(stream, {letter, random.Byte(), random.Byte()});
                for (int i = random.Between(0, 3); i > 0; --i)
                    stream.push_back(random.NonMarker());
            }
        }
        // Only the plain frames of the first two kinds get single-bit errors, at 1 in 100 bytes.
        // They must still end the stream here, as FlipSingleBits works up to its end.
        if (what < 60)
            FlipSingleBits(random, stream, frameStart, 0.01);
    }
    return stream;
}

}  // namespace velmoratest
