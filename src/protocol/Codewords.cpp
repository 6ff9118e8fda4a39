/*
 * Turns message bytes into pairs of codewords and back, with lookups in place of searches on
 * receipt. Two tables built at compile time from the same search functions hold each received
 * byte's nibble and how well it was received. The three pair decoders share one helper that joins
 * two nibbles, low one first; the tallying one also reads the quality table. No state changes
 * between calls.
 */
#include "protocol/Codewords.h"

namespace {

constexpr std::uint8_t SearchCodeword(std::uint8_t value)
{
    for (std::uint8_t nibble = 0; nibble < 16; ++nibble)
        if (kCodewords[nibble] == value)
            return nibble;
    return NO_NIBBLE;
}

// Flips each of the eight bits in turn and searches again. Codewords differ from each other in at
// least three bits, so at most one flip can hit and the order of trying does not matter. For
// example 0x0E with bit 0 flipped is 0x0F, nibble 1.
constexpr std::uint8_t CorrectByOneBit(std::uint8_t value)
{
    for (int bit = 0; bit < 8; ++bit) {
        const std::uint8_t found = SearchCodeword(static_cast<std::uint8_t>(value ^ (1u << bit)));
        if (found != NO_NIBBLE)
            return found;
    }
    return NO_NIBBLE;
}

constexpr std::uint8_t NibbleBySearch(std::uint8_t received)
{
    const std::uint8_t exact = SearchCodeword(received);
    return exact != NO_NIBBLE ? exact : CorrectByOneBit(received);
}

// Every received byte's nibble, computed once by the same searches: decoding
// is on the hot receive path, and a lookup gives the searches' answers exactly.
constexpr std::array<std::uint8_t, 256> MakeNibbleTable()
{
    std::array<std::uint8_t, 256> table{};
    for (int value = 0; value < 256; ++value)
        table[static_cast<std::size_t>(value)] = NibbleBySearch(static_cast<std::uint8_t>(value));
    return table;
}

constexpr std::array<std::uint8_t, 256> kNibbleOf = MakeNibbleTable();

// 0 for a codeword, 1 for a byte one bit away from one, 2 for neither; kept
// apart from kNibbleOf so the plain decode stays one lookup a byte.
constexpr std::array<std::uint8_t, 256> MakeQualityTable()
{
    std::array<std::uint8_t, 256> table{};
    for (int value = 0; value < 256; ++value) {
        const auto byte = static_cast<std::uint8_t>(value);
        table[static_cast<std::size_t>(value)] =
            SearchCodeword(byte) != NO_NIBBLE ? 0 : (CorrectByOneBit(byte) != NO_NIBBLE ? 1 : 2);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> kQualityOf = MakeQualityTable();

inline std::uint8_t PairToByte(std::uint8_t lowCodeword, std::uint8_t highCodeword)
{
    const std::uint8_t lo = kNibbleOf[lowCodeword];
    const std::uint8_t hi = kNibbleOf[highCodeword];
    // NO_NIBBLE is 255, so the masks turn an unreadable codeword into nibble 0x0F and keep it out
    // of the other half. 0x0F then 0x13 are nibbles 1 and 2 and give 0x21.
    return static_cast<std::uint8_t>(((hi & 0x0F) << 4) | (lo & 0x0F));
}

}  // namespace

void EncodeByte(std::uint8_t value, std::uint8_t& first, std::uint8_t& second)
{
    first = kCodewords[value & 0x0F];
    second = kCodewords[value >> 4];
}

std::uint8_t DecodeCodeword(std::uint8_t value)
{
    // An exact codeword gives 255 here, since no other codeword is one bit away; NibbleOf handles
    // both cases.
    return CorrectByOneBit(value);
}

std::uint8_t NibbleOf(std::uint8_t received)
{
    return kNibbleOf[received];
}

void DecodePairs(std::uint8_t* buffer, int count)
{
    const int n = count / 2;
    // Going upwards is what makes decoding in place work: byte k is written after codewords 2k and
    // 2k + 1 were read, and never lands on a pair still to come.
    for (int k = 0; k < n; ++k)
        buffer[k] = PairToByte(buffer[2 * k], buffer[2 * k + 1]);
    // The clamp keeps the zero inside the buffer when count is negative.
    buffer[n < 0 ? 0 : n] = 0;
}

void DecodePairsTo(const std::uint8_t* source, int count, std::uint8_t* dest)
{
    const int n = count / 2;
    for (int k = 0; k < n; ++k)
        dest[k] = PairToByte(source[2 * k], source[2 * k + 1]);
}

CodewordTally DecodePairsTallied(const std::uint8_t* source, int count, std::uint8_t* dest)
{
    CodewordTally tally;
    const int n = count / 2;
    for (int k = 0; k < n; ++k) {
        const std::uint8_t lo = source[2 * k];
        const std::uint8_t hi = source[2 * k + 1];
        dest[k] = PairToByte(lo, hi);
        for (const std::uint8_t quality : {kQualityOf[lo], kQualityOf[hi]}) {
            tally.corrected += quality == 1;
            tally.unreadable += quality == 2;
        }
    }
    return tally;
}
