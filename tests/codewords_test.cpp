/*
 * Checks the code that carries each byte as two codewords, the low nibble's first. EncodeByte
 * makes a pair, DecodePairs turns a run of pairs back into bytes within the same buffer and puts a
 * zero after them, and DecodePairsTo writes them elsewhere. A single changed bit in a codeword is
 * corrected.
 */
#include <gtest/gtest.h>

#include "protocol/Codewords.h"

namespace {

TEST(Codewords, TableHasTheHammingProperties)
{
    for (int a = 0; a < 16; ++a) {
        // With bit 7 clear, no codeword can equal the frame markers 0x81 and 0xF1.
        EXPECT_LT(kCodewords[a], 0x80);
        // At distance 3, a codeword with one changed bit is still at least two bits from every
        // other, so the correction is unambiguous.
        for (int b = a + 1; b < 16; ++b)
            EXPECT_GE(__builtin_popcount(kCodewords[a] ^ kCodewords[b]), 3) << a << " " << b;
    }
}

TEST(Codewords, EncodeNamedVectors)
{
    struct Case { std::uint8_t value, first, second; };
    for (const Case c : {Case{0x48, 0x46, 0x25}, Case{0x00, 0x00, 0x00}, Case{0xFF, 0x7F, 0x7F}}) {
        std::uint8_t first = 1, second = 1;
        EncodeByte(c.value, first, second);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
    }
}

TEST(Codewords, DecodeCodewordNamedVectors)
{
    // 0x01 and 0x80 are one bit from 0x00, nibble 0, and 0x44 is one bit from 0x46, nibble 8. 0x81
    // is two bits from 0x00 and finds no nibble.
    EXPECT_EQ(DecodeCodeword(0x01), 0);
    EXPECT_EQ(DecodeCodeword(0x44), 8);
    EXPECT_EQ(DecodeCodeword(0x80), 0);
    EXPECT_EQ(DecodeCodeword(0x81), NO_NIBBLE);
    // Unchanged codewords find none either: this function knows only words one bit off, so exact
    // ones must be matched elsewhere.
    for (std::uint8_t cw : kCodewords)
        EXPECT_EQ(DecodeCodeword(cw), NO_NIBBLE) << int(cw);
}

TEST(Codewords, EveryByteRoundTripsAndSurvivesAnySingleBitChange)
{
    for (int value = 0; value < 256; ++value) {
        std::uint8_t pair[2];
        EncodeByte(static_cast<std::uint8_t>(value), pair[0], pair[1]);
        for (int which = -1; which < 2; ++which) {
            for (int bit = 0; bit < 8; ++bit) {
                if (which < 0 && bit > 0)
                    break;  // the unchanged pair once
                std::uint8_t buffer[3] = {pair[0], pair[1], 0xAA};
                if (which >= 0)
                    buffer[which] ^= static_cast<std::uint8_t>(1u << bit);
                DecodePairs(buffer, 2);
                ASSERT_EQ(buffer[0], value) << "codeword " << which << " bit " << bit;
                ASSERT_EQ(buffer[1], 0);
                ASSERT_EQ(buffer[2], 0xAA);
            }
        }
    }
}

TEST(Codewords, DecodePairsRuns)
{
    std::uint8_t run[4] = {0x7F, 0x25, 0x39, 0x00};
    DecodePairs(run, 4);
    EXPECT_EQ(run[0], 0x4F);
    EXPECT_EQ(run[1], 0x07);
    EXPECT_EQ(run[2], 0x00);

    std::uint8_t unknown[3] = {0x81, 0x81, 0x55};
    DecodePairs(unknown, 2);
    EXPECT_EQ(unknown[0], 0xFF);

    // Even an empty run writes the zero, so the buffer needs at least one byte.
    std::uint8_t empty[3] = {0x11, 0x22, 0x33};
    DecodePairs(empty, 0);
    EXPECT_EQ(empty[0], 0);
    EXPECT_EQ(empty[1], 0x22);

    // The fifth byte has no partner and is ignored; the zero goes to index 5 / 2 = 2.
    std::uint8_t odd[5] = {0x7F, 0x25, 0x39, 0x00, 0x13};
    DecodePairs(odd, 5);
    EXPECT_EQ(odd[0], 0x4F);
    EXPECT_EQ(odd[1], 0x07);
    EXPECT_EQ(odd[2], 0x00);
    EXPECT_EQ(odd[3], 0x00);  // keeps its codeword byte
    EXPECT_EQ(odd[4], 0x13);
}

TEST(Codewords, DecodePairsLongRunInPlace)
{
    std::uint8_t buffer[2001];
    for (int i = 0; i < 1000; ++i)
        EncodeByte(static_cast<std::uint8_t>(i * 7), buffer[2 * i], buffer[2 * i + 1]);
    buffer[2000] = 0x55;
    std::uint8_t copy[2000];
    std::copy(buffer, buffer + 2000, copy);
    DecodePairs(buffer, 2000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(buffer[i], static_cast<std::uint8_t>(i * 7));
    EXPECT_EQ(buffer[1000], 0);
    std::uint8_t other[1000];
    DecodePairsTo(copy, 2000, other);
    EXPECT_TRUE(std::equal(other, other + 1000, buffer));
}

}  // namespace
