// The simulator's wire encoder: its frames are read back by the console's
// own receive buffer to the message they carry, and each fault option
// changes the bytes the way it says, and nothing more.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "protocol/Codewords.h"
#include "protocol/CommandFrames.h"
#include "protocol/ReceiveBuffer.h"
#include "sim/WireEncoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Tags = std::vector<std::string>;

// What the console's receive buffer makes of a run of bytes.
struct Received : ReceiveReporter {
    std::vector<Message> messages;
    // One entry per frame taken, in the order of the frames.
    std::vector<CodewordTally> tallies;
    // Counted apart from other drops, because junk in front of a frame is dropped for exactly this
    // reason.
    int droppedBeforeStart = 0;
    int droppedOtherwise = 0;

    // The conditional picks one of the two counters itself, not a copy, and the count is added to
    // it.
    void OnBytesDropped(int count, DropReason reason) override
    {
        (reason == DropReason::BeforeFrameStart ? droppedBeforeStart : droppedOtherwise) += count;
    }
    // Fails the running test from inside Receive, so no caller has to look for it.
    void OnOverlongFrame(int) override { ADD_FAILURE() << "no frame of the encoder is overlong"; }
    void OnFrameTaken(int, CodewordTally tally) override { tallies.push_back(tally); }
};

Received Receive(const Bytes& bytes)
{
    Received received;
    ReceiveBuffer buffer;
    // Set before Append, so that drops are reported from the first byte on. Both objects are
    // locals of this function, and the buffer is not used after it returns.
    buffer.m_pReporter = &received;
    buffer.Append(bytes.data(), static_cast<int>(bytes.size()));
    // A message byte takes two codewords on the line, so half the longest span is room enough.
    std::uint8_t message[MAX_FRAME_SPAN / 2 + 1];
    int length = 0;
    // Each call writes over message and length, so the bytes are copied out before the next one.
    while (buffer.ExtractFirstFrame(message, &length) != NO_FRAME)
        received.messages.emplace_back(message, message + length);
    // The runs of bytes given here end with a whole frame, so nothing may stay behind waiting for
    // more.
    EXPECT_EQ(buffer.m_nLength, 0) << "every byte leaves the buffer";
    return received;
}

// The frame as it should be without faults: start marker, two codewords per byte with the low one
// first, end marker. {'O', 'H'} gives 1 + 4 + 1 = 6 bytes. The codewords come from EncodeByte
// itself, so a comparison with this checks the framing and the order, not the code table.
Bytes Clean(const Message& message)
{
    Bytes bytes{FRAME_START};
    for (std::uint8_t value : message) {
        std::uint8_t low = 0, high = 0;
        EncodeByte(value, low, high);
        bytes.push_back(low);
        bytes.push_back(high);
    }
    bytes.push_back(FRAME_END);
    return bytes;
}

// A new encoder for each call, so the result depends on the rates, the message and the seed alone,
// not on earlier calls.
std::vector<WireFrame> Encode(const FaultRates& rates, const Message& message, std::uint64_t seed = 1)
{
    WireEncoder encoder(seed, rates);
    std::vector<WireFrame> frames;
    encoder.Encode(message, frames);
    return frames;
}

std::vector<Message> SomeMessages()
{
    Message everyByte{'V'};
    for (int byte = 0; byte < 256; ++byte)
        everyByte.push_back(static_cast<std::uint8_t>(byte));
    // The order matters: FaultsAtAChanceAndFromTheSeed takes the message at index 2. The last one
    // has 257 bytes, which makes 516 on the line.
    return {
        {'O', 'H'},
        {'E'},
        {'V', 0, 0, 0xE8, 0x03, 1},
        {'C', FRAME_START, FRAME_END, 0},  // marker values inside a message are codewords on the line
        everyByte,
    };
}

TEST(WireEncoder, CleanFramesCarryTheMessageUnchanged)
{
    for (const Message& message : SomeMessages()) {
        SCOPED_TRACE(testing::PrintToString(message));
        const std::vector<WireFrame> frames = Encode(FaultRates{}, message);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].bytes, Clean(message));
        EXPECT_EQ(frames[0].message, message);
        EXPECT_EQ(frames[0].injected, Tags{});
        const Received received = Receive(frames[0].bytes);
        EXPECT_EQ(received.messages, std::vector<Message>{message});
        // Asserted before the index below, which would read past the end if no frame had been
        // taken.
        ASSERT_EQ(received.tallies.size(), 1u);
        EXPECT_EQ(received.tallies[0].corrected, 0);
        EXPECT_EQ(received.tallies[0].unreadable, 0);
        EXPECT_EQ(received.droppedBeforeStart + received.droppedOtherwise, 0);
    }
}

TEST(WireEncoder, EachFaultDoesWhatItSays)
{
    FaultRates flip, flip2, junk, unknown;
    // A chance of 1 makes the fault certain, so the checks below need no luck. Each set of rates
    // turns on one fault only.
    flip.flip = 1;
    flip2.flip2 = 1;
    junk.junk = 1;
    unknown.unknown = 1;
    for (const Message& message : SomeMessages()) {
        SCOPED_TRACE(testing::PrintToString(message));
        // The longest message has 257 bytes and so 514 codewords, each of which must be counted as
        // corrected below.
        const int codewords = 2 * static_cast<int>(message.size());
        // Several seeds, as the encoder's choices depend on the seed and one run could pass by
        // chance.
        for (std::uint64_t seed = 1; seed <= 5; ++seed) {
            // One flipped bit in every codeword: corrected, the message arrives whole.
            std::vector<WireFrame> frames = Encode(flip, message, seed);
            ASSERT_EQ(frames.size(), 1u);
            // One tag for the frame, however many of its codewords were changed.
            EXPECT_EQ(frames[0].injected, Tags{"flip"});
            EXPECT_EQ(frames[0].message, message) << "the record tells what was meant";
            ASSERT_EQ(frames[0].bytes.size(), Clean(message).size());
            // From 1 to the last but one, which leaves out the two markers. The XOR has a bit set
            // wherever the two bytes differ, so its bit count is the number of flipped bits.
            for (std::size_t i = 1; i + 1 < frames[0].bytes.size(); ++i)
                EXPECT_EQ(__builtin_popcount(frames[0].bytes[i] ^ Clean(message)[i]), 1) << "byte " << i;
            Received received = Receive(frames[0].bytes);
            EXPECT_EQ(received.messages, std::vector<Message>{message});
            // at(0) throws if no frame was taken, where [0] would read past the end.
            EXPECT_EQ(received.tallies.at(0).corrected, codewords);

            // Two flipped bits: every nibble is "corrected" into a wrong one.
            frames = Encode(flip2, message, seed);
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(frames[0].injected, Tags{"flip2"});
            for (std::size_t i = 1; i + 1 < frames[0].bytes.size(); ++i) {
                EXPECT_EQ(__builtin_popcount(frames[0].bytes[i] ^ Clean(message)[i]), 2) << "byte " << i;
                EXPECT_EQ(frames[0].bytes[i] & 0x80, 0) << "bit 7 stays clear";
            }
            received = Receive(frames[0].bytes);
            ASSERT_EQ(received.messages.size(), 1u);
            ASSERT_EQ(received.messages[0].size(), message.size());
            // A byte is made of two codewords, and both are read wrong, so no byte may come back
            // as it was.
            for (std::size_t i = 0; i < message.size(); ++i)
                EXPECT_NE(received.messages[0][i], message[i]) << "byte " << i;
            // The receiver cannot tell two flipped bits from one: it counts these as corrected
            // too, although the values are wrong.
            EXPECT_EQ(received.tallies.at(0).corrected, codewords);

            // Junk: 1..8 bytes that are no marker, dropped in front of the frame.
            frames = Encode(junk, message, seed);
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(frames[0].injected, Tags{"junk"});
            const Bytes clean = Clean(message);
            // At least one byte of junk. This also keeps the unsigned subtraction below from
            // wrapping round.
            ASSERT_GT(frames[0].bytes.size(), clean.size());
            const std::size_t extra = frames[0].bytes.size() - clean.size();
            EXPECT_LE(extra, 8u);
            // After the junk comes the clean frame without a change: with 3 bytes of junk, the
            // start marker is at index 3.
            EXPECT_TRUE(std::equal(clean.begin(), clean.end(), frames[0].bytes.begin() + extra));
            for (std::size_t i = 0; i < extra; ++i) {
                // A marker among the junk could be taken for the edge of a frame, and the count of
                // dropped bytes would no longer be just the junk.
                EXPECT_NE(frames[0].bytes[i], FRAME_START);
                EXPECT_NE(frames[0].bytes[i], FRAME_END);
            }
            received = Receive(frames[0].bytes);
            EXPECT_EQ(received.messages, std::vector<Message>{message});
            EXPECT_EQ(received.droppedBeforeStart, static_cast<int>(extra));

            // Unknown: a whole clean frame of type X first, then the message's own.
            frames = Encode(unknown, message, seed);
            ASSERT_EQ(frames.size(), 2u);
            EXPECT_EQ(frames[0].injected, Tags{"unknown"});
            EXPECT_EQ(frames[0].message.at(0), UNKNOWN_FRAME_TYPE);
            // The type and one to four bytes after it.
            EXPECT_GE(frames[0].message.size(), 2u);
            EXPECT_LE(frames[0].message.size(), 5u);
            EXPECT_EQ(frames[0].bytes, Clean(frames[0].message));
            EXPECT_EQ(frames[1].injected, Tags{});
            EXPECT_EQ(frames[1].bytes, clean);
            Bytes both = frames[0].bytes;
            both.insert(both.end(), frames[1].bytes.begin(), frames[1].bytes.end());
            received = Receive(both);
            // The buffer hands over both frames: it does not sort out a type it does not know.
            EXPECT_EQ(received.messages, (std::vector<Message>{frames[0].message, message}));
        }
    }
}

TEST(WireEncoder, FaultsAtAChanceAndFromTheSeed)
{
    FaultRates rates;
    rates.flip = 0.05;
    rates.junk = 0.3;
    rates.unknown = 0.2;
    const Message message = SomeMessages()[2];

    WireEncoder encoder(42, rates);
    WireEncoder again(42, rates);
    std::vector<WireFrame> frames, repeated;
    // Encode adds to the vector it is given, so the frames of all 300 calls collect there. Both
    // encoders get the same calls in step, as the comparison needs.
    for (int i = 0; i < 300; ++i) {
        encoder.Encode(message, frames);
        again.Encode(message, repeated);
    }
    // A multiset keeps repeats, so count() gives how many frames carry a tag.
    std::multiset<std::string> tags;
    Bytes line;
    std::vector<Message> sent;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].bytes, repeated[i].bytes) << "the same seed gives the same line";
        tags.insert(frames[i].injected.begin(), frames[i].injected.end());
        line.insert(line.end(), frames[i].bytes.begin(), frames[i].bytes.end());
        // An unknown frame comes with its own message, and Receive returns that one too, so it
        // belongs in the list.
        sent.push_back(frames[i].message);
    }
    // Roughly the chances asked for, and none that was not asked for.
    EXPECT_NEAR(static_cast<double>(tags.count("unknown")), 0.2 * 300, 25);
    // Anything from 60 to 120 passes. The seed is fixed, so the count does not change from run to
    // run.
    EXPECT_NEAR(static_cast<double>(tags.count("junk")), 0.3 * 300, 30);
    EXPECT_GT(tags.count("flip"), 0u);
    EXPECT_EQ(tags.count("flip2"), 0u);
    // Single flips and junk lose nothing: every frame arrives as it was meant.
    EXPECT_EQ(Receive(line).messages, sent);

    WireEncoder otherSeed(43, rates);
    std::vector<WireFrame> other;
    for (int i = 0; i < 300; ++i)
        otherSeed.Encode(message, other);
    Bytes otherLine;
    for (const WireFrame& frame : other)
        otherLine.insert(otherLine.end(), frame.bytes.begin(), frame.bytes.end());
    // An encoder that ignored its seed would pass the comparison of the two equal seeds above;
    // this one catches it.
    EXPECT_NE(otherLine, line);
}

}  // namespace
