/*
 * Checks how ReceiveBuffer finds, decodes and removes frames among junk, broken frames and frames
 * of other types, and how it makes room when full. Most of it is a table: a case is a list of
 * steps on one buffer, and a step loads bytes, asks for one frame and states the result, the
 * message and the bytes left behind. RunCase plays each case twice, with the bytes appended and
 * with them written straight into the buffer, and both must behave alike. The tests behind the
 * table change the buffer by hand between extractions and go through the overflow arithmetic.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/Codewords.h"
#include "protocol/CommandFrames.h"
#include "protocol/ReceiveBuffer.h"
#include "support/Frames.h"

namespace {

using velmoratest::Bytes;
using velmoratest::Concat;
using velmoratest::EncodeFrame;

// A frame lies between 0x81 and 0xF1 and has two codewords for each message byte, the low half
// first. Here 0x7F and 0x25 stand for F and 4, making 0x4F, the letter 'O'; 0x39 and 0x00 stand
// for 7 and 0, making 0x07.
const Bytes kO = {0x81, 0x7F, 0x25, 0x39, 0x00, 0xF1};              // 'O' 0x07
const Bytes kV = {0x81, 0x36, 0x2A, 0x0F, 0x00, 0x13, 0x00, 0xF1};  // 'V' 0x01 0x02
const Bytes kOMessage = {0x4F, 0x07};
const Bytes kVMessage = {0x56, 0x01, 0x02};

// Copies just the m_nLength filled bytes, so that what lies behind them does not enter a
// comparison.
Bytes Filled(const ReceiveBuffer& context)
{
    return Bytes(context.m_pData, context.m_pData + context.m_nLength);
}

// How the bytes reach the buffer: through Append, or written straight behind
// the filled bytes with the length raised (as an appender without Append would).
enum class Loading { Append, DirectWrite };

void Load(ReceiveBuffer& context, const Bytes& bytes, Loading loading)
{
    // A step without bytes tests a further call on the buffer as the last one left it.
    if (bytes.empty())
        return;
    if (loading == Loading::Append) {
        context.Append(bytes.data(), static_cast<int>(bytes.size()));
    } else {
        // This way has no overflow handling, so the table's bytes must fit behind those already
        // there.
        std::memcpy(context.m_pData + context.m_nLength, bytes.data(), bytes.size());
        context.m_nLength += static_cast<int>(bytes.size());
    }
    // Whatever lies behind the filled bytes must never count: markers there.
    for (int i = 0; i < 16 && context.m_nLength + i < RECEIVE_CAPACITY; ++i)
        context.m_pData[context.m_nLength + i] = (i % 2) ? FRAME_START : FRAME_END;
}

// Room for the largest message, 1000 bytes; the canary bytes behind it show a write beyond that.
constexpr int kOutRoom = 1000;
constexpr int kCanary = 32;
constexpr std::uint8_t kCanaryByte = 0xEE;

// One call and what it must leave. type 0 asks for the first frame of any type.
struct Step {
    Bytes append;  // loaded before the call
    std::uint8_t type;
    // The length of the message, or -2 when there is no frame to take.
    int result;
    Bytes out;     // the message when result >= 1
    Bytes after;   // the filled bytes after the call
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

// Cannot be mistaken for a type, as types are the letters that begin a message.
constexpr std::uint8_t kAny = 0;

// Plays the steps in order on one buffer, so each step starts from the bytes the one before it
// left. A failed ASSERT ends this case, and the caller goes on with the next.
void RunCase(const Case& c, Loading loading)
{
    ReceiveBuffer context;
    int stepNumber = 0;
    for (const Step& step : c.steps) {
        SCOPED_TRACE(std::string(c.name) + " step " + std::to_string(stepNumber++) +
                     (loading == Loading::Append ? " (append)" : " (direct write)"));
        Load(context, step.append, loading);
        std::array<std::uint8_t, kOutRoom + kCanary> out;
        out.fill(kCanaryByte);
        // Neither a length nor the -2 of a failed call, so any write to it shows.
        int outLength = -77;
        const int result = step.type == kAny ? context.ExtractFirstFrame(out.data(), &outLength)
                                             : context.ExtractFrame(step.type, out.data(), &outLength);
        // Must hold before going on: result is used below as a length and an index.
        ASSERT_EQ(result, step.result);
        if (result >= 1) {
            EXPECT_EQ(outLength, result);
            EXPECT_EQ(Bytes(out.begin(), out.begin() + result), step.out);
            // Checks every byte behind the message, within the room for it as well as beyond, so
            // scratch data left there by the extraction would fail too.
            for (int i = result; i < kOutRoom + kCanary; ++i)
                ASSERT_EQ(out[static_cast<std::size_t>(i)], kCanaryByte) << "written behind the message at " << i;
        } else {
            // A call that finds nothing must leave both outputs as they were.
            EXPECT_EQ(outLength, -77);
            for (const std::uint8_t byte : out)
                ASSERT_EQ(byte, kCanaryByte);
        }
        EXPECT_EQ(Filled(context), step.after);
    }
}

// Builds the table. The expected leftovers matter as much as the messages, because the next call
// starts from them.
std::vector<Case> EdgeCases()
{
    const Bytes junk3 = {0x01, 0x02, 0x03};
    const Bytes unknownX = EncodeFrame({'X', 0x11});
    Bytes longMessage(1000);
    // The factor is odd, so the 1000 bytes run through all 256 values, among them the two that
    // serve as markers on the wire; encoded, they must not end the frame early.
    for (std::size_t i = 0; i < longMessage.size(); ++i)
        longMessage[i] = static_cast<std::uint8_t>(i * 7 + 3);
    longMessage[0] = 'C';
    // 2001 codeword bytes: one more than fits; 2002 and 3000 likewise.
    Bytes overlong1 = EncodeFrame(longMessage);
    // An extra codeword in front of the end marker makes 2000 + 1, the smallest span that is too
    // long.
    overlong1.insert(overlong1.end() - 1, 0x00);
    // 1001 message bytes give 2002 codewords; the 1500 of the next one give 3000.
    Bytes overlong2 = EncodeFrame(Concat({longMessage, Bytes{0x05}}));
    Bytes overlong3 = EncodeFrame(Concat({longMessage, Bytes(500, 0x43)}));
    overlong3[1] = kCodewords[0x3];  // letter 'C' as well
    // 0x7E differs in one bit from 0x7F, the codeword of F, and must still be read as it.
    const Bytes corruptedO = {0x81, 0x7E, 0x25, 0x39, 0x00, 0xF1};
    const Bytes highBitO = {0x81, 0xFF, 0xA5, 0x39, 0x00, 0xF1};  // bit 7 set in codewords
    // A start without an end. When a frame behind it is taken out, it can meet a later stray 0xF1
    // and become a complete frame, which the joining case expects: the next call for 'C' then
    // returns 'C', 'x'.
    Bytes cStart = EncodeFrame({'C', 'x'});
    cStart.pop_back();  // its end marker never came
    const Bytes cFrame = EncodeFrame({'C', 'y'});
    // A frame without codewords is not taken by any call, and since it is complete it is not
    // dropped as junk either. It stays at the front and shields what lies behind it from the
    // dropping done there.
    const Bytes stuck = {0x81, 0xF1};
    // 0x2A is itself the codeword of 5, so the letter reads 0x45, 'E'. The type goes by the
    // decoded letter, and a call for 'O' must leave this frame alone.
    const Bytes oLooksLikeE = {0x81, 0x2A, 0x25, 0x39, 0x00, 0xF1};

    // The rules behind the leftovers: junk, stray ends and interrupted starts at the very front
    // go, even when the call finds nothing, up to the first complete frame or a last start still
    // waiting for its end. Behind a frame that stays, they are kept. A taken frame is cut out and
    // its neighbours close up. Calls for one type pass over frames of others without changing
    // their order, and an odd last codeword is left out of the message. Spans above 2000 codewords
    // are passed over but stay in the buffer.
    return {
        {"junk in front", {{Concat({junk3, kO}), 'O', 2, kOMessage, {}}}},
        {"frame of another type in front stays",
         {{Concat({kV, kO}), 'O', 2, kOMessage, kV}, {{}, 'V', 3, kVMessage, {}}}},
        {"no frame of the type leaves everything", {{Concat({kV, kO}), 'E', -2, {}, Concat({kV, kO})}}},
        {"junk behind a passed frame stays",
         {{Concat({kV, {0x09, 0x09}, kO}), 'O', 2, kOMessage, Concat({kV, {0x09, 0x09}})}}},
        {"junk behind the taken frame goes with the next call",
         {{Concat({kO, {0x09}, kV}), 'O', 2, kOMessage, Concat({{0x09}, kV})},
          {{}, 'E', -2, {}, kV},
          {{}, 'V', 3, kVMessage, {}}}},
        {"interrupted frame in front", {{Concat({{0x81, 0x0F, 0x13}, kO}), 'O', 2, kOMessage, {}}}},
        {"several interrupted frames in front",
         {{Concat({{0x81, 0x81, 0x0F, 0x81, 0x13, 0x09}, kO}), 'O', 2, kOMessage, {}}}},
        {"empty frame at the front sticks",
         {{Concat({{0x81, 0xF1}, kO}), 'O', 2, kOMessage, {0x81, 0xF1}},
          {{}, 'E', -2, {}, {0x81, 0xF1}},
          {{}, 'O', -2, {}, {0x81, 0xF1}},
          {{}, 'V', -2, {}, {0x81, 0xF1}},
          {{}, 'C', -2, {}, {0x81, 0xF1}},
          {{}, kAny, -2, {}, {0x81, 0xF1}},
          {{0x09, 0x81, 0x0F}, 'O', -2, {}, {0x81, 0xF1, 0x09, 0x81, 0x0F}},
          {kO, 'O', 2, kOMessage, {0x81, 0xF1, 0x09, 0x81, 0x0F}}}},
        {"junk only", {{{0x01, 0x02, 0x03, 0x04}, 'O', -2, {}, {}}}},
        {"junk before an incomplete frame", {{{0x05, 0x81, 0x0F, 0x13}, 'O', -2, {}, {0x81, 0x0F, 0x13}}}},
        {"stray end in front", {{Concat({{0xF1}, kO}), 'O', 2, kOMessage, {}}}},
        {"stray ends between frames",
         {{Concat({kO, {0xF1, 0x09, 0xF1}, kV}), 'O', 2, kOMessage, Concat({{0xF1, 0x09, 0xF1}, kV})},
          {{}, 'V', 3, kVMessage, {}}}},
        {"one-byte message", {{{0x81, 0x7F, 0x25, 0xF1}, 'O', 1, {0x4F}, {}}}},
        {"single codeword is never taken",
         {{{0x81, 0x46, 0xF1}, 'E', -2, {}, {0x81, 0x46, 0xF1}},
          {{}, 'O', -2, {}, {0x81, 0x46, 0xF1}},
          {{}, 'V', -2, {}, {0x81, 0x46, 0xF1}},
          {{}, 'C', -2, {}, {0x81, 0x46, 0xF1}},
          {{}, kAny, -2, {}, {0x81, 0x46, 0xF1}}}},
        {"incomplete frame waits for its end",
         {{{0x81, 0x7F, 0x25, 0x39, 0x00}, 'O', -2, {}, {0x81, 0x7F, 0x25, 0x39, 0x00}},
          {{0xF1}, 'O', 2, kOMessage, {}}}},
        {"frame split over many chunks",
         {{{0x81}, 'O', -2, {}, {0x81}},
          {{0x7F}, 'O', -2, {}, {0x81, 0x7F}},
          {{0x25, 0x39}, 'O', -2, {}, {0x81, 0x7F, 0x25, 0x39}},
          {{0x00, 0xF1, 0x81}, 'O', 2, kOMessage, {0x81}}}},
        {"odd span loses its last codeword",
         {{{0x81, 0x7F, 0x25, 0x39, 0x00, 0x13, 0xF1}, 'O', 2, kOMessage, {}}}},
        {"corrected codewords", {{Concat({corruptedO, highBitO}), 'O', 2, kOMessage, highBitO},
                                 {{}, 'O', 2, kOMessage, {}}}},
        {"a letter that decodes to another letter counts as that one",
         {{oLooksLikeE, 'O', -2, {}, oLooksLikeE}, {{}, 'E', 2, {0x45, 0x07}, {}}}},
        {"frames of other types are passed over in order",
         {{Concat({kV, unknownX, kO, kV}), 'O', 2, kOMessage, Concat({kV, unknownX, kV})},
          {{}, 'V', 3, kVMessage, Concat({unknownX, kV})},
          {{}, 'V', 3, kVMessage, unknownX},
          {{}, 'V', -2, {}, unknownX},
          {{}, kAny, 2, {'X', 0x11}, {}}}},
        {"first frame of any type",
         {{Concat({{0x81, 0xF1}, kV, kO}), kAny, 3, kVMessage, Concat({{0x81, 0xF1}, kO})},
          {{}, kAny, 2, kOMessage, {0x81, 0xF1}},
          {{}, kAny, -2, {}, {0x81, 0xF1}}}},
        // Behind a frame that sticks at the front, where no front drop reaches.
        {"taking a frame joins an interrupted start in front with a stray end behind",
         {{Concat({stuck, cStart, kV, {0xF1}, cFrame}), 'V', 3, kVMessage, Concat({stuck, cStart, {0xF1}, cFrame})},
          {{}, 'C', 2, {'C', 'x'}, Concat({stuck, cFrame})},
          {{}, 'C', 2, {'C', 'y'}, stuck}}},
        {"taking a frame leaves an interrupted start in front incomplete",
         {{Concat({stuck, cStart, kV, {0x09}}), 'V', 3, kVMessage, Concat({stuck, cStart, {0x09}})},
          {{}, 'C', -2, {}, Concat({stuck, cStart, {0x09}})},
          {{0xF1}, 'C', 2, {'C', 'x'}, stuck}}},
        {"an interrupted start at the front is dropped before a frame is taken",
         {{Concat({cStart, kV, {0xF1}}), 'V', 3, kVMessage, {0xF1}}}},
        {"largest frame", {{EncodeFrame(longMessage), 'C', 1000, longMessage, {}}}},
        {"overlong spans are passed over",
         {{Concat({overlong1, overlong2, overlong3, kO}), 'C', -2, {}, Concat({overlong1, overlong2, overlong3, kO})},
          {{}, kAny, 2, kOMessage, Concat({overlong1, overlong2, overlong3})},
          {{}, 'O', -2, {}, Concat({overlong1, overlong2, overlong3})}}},
    };
}

// The parameter is the way of loading, so a failure names the way that broke.
class ReceiveEdgeCases : public ::testing::TestWithParam<Loading> {};

TEST_P(ReceiveEdgeCases, Table)
{
    for (const Case& c : EdgeCases())
        RunCase(c, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Loading, ReceiveEdgeCases,
                         ::testing::Values(Loading::Append, Loading::DirectWrite),
                         [](const auto& info) {
                             return info.param == Loading::Append ? std::string("Append")
                                                                  : std::string("DirectWrite");
                         });

// Both ends belong to the range: erasing 2 to 4 takes 12, 13 and 14, three bytes, and the rest
// moves up.
TEST(ReceiveBuffer, EraseRange)
{
    ReceiveBuffer context;
    const Bytes eight = {10, 11, 12, 13, 14, 15, 16, 17};
    context.Append(eight.data(), 8);
    context.EraseRange(2, 4);
    EXPECT_EQ(Filled(context), (Bytes{10, 11, 15, 16, 17}));
    EXPECT_EQ(context.m_nLength, 5);
    // Out of range: nothing happens.
    context.EraseRange(3, 5);
    // Index 5 above is one past the last of five bytes; here the start is negative, and next the
    // end lies before the start. Each call must change nothing at all, not erase the part that
    // would fit.
    context.EraseRange(-1, 0);
    context.EraseRange(2, 1);
    EXPECT_EQ(Filled(context), (Bytes{10, 11, 15, 16, 17}));
}

// Erasing or cutting bytes from outside the extraction changes which frames
// the buffer holds; extraction must see the bytes as they are now.
TEST(ReceiveBuffer, ChangesFromOutsideAreSeen)
{
    std::array<std::uint8_t, kOutRoom> out{};
    int outLength = 0;
    {
        // Junk inside a frame makes its letter '_'; erasing the junk leaves an O frame.
        ReceiveBuffer context;
        const Bytes bytes = {0x81, 0x7F, 0xAA, 0xBB, 0xCC, 0x25, 0x39, 0x00, 0xF1};
        context.Append(bytes.data(), static_cast<int>(bytes.size()));
        // This failed call comes first on purpose: a buffer that remembered having found no 'O'
        // here would fail after the erasure.
        EXPECT_EQ(context.ExtractFrame('O', out.data(), &outLength), -2);
        // Takes out 0xAA, 0xBB and 0xCC, which leaves exactly the bytes of kO.
        context.EraseRange(2, 4);
        EXPECT_EQ(context.ExtractFrame('O', out.data(), &outLength), 2);
        EXPECT_EQ(Filled(context), Bytes{});
    }
    {
        // The length cut back behind a complete frame: that frame is gone.
        ReceiveBuffer context;
        const Bytes bytes = Concat({kO, kV});
        context.Append(bytes.data(), static_cast<int>(bytes.size()));
        // 6 + 3 = 9 bytes stay: the whole O frame and the first three of the V frame. The rest is
        // still in memory behind the length but must not count.
        context.m_nLength = static_cast<int>(kO.size()) + 3;
        EXPECT_EQ(context.ExtractFrame('V', out.data(), &outLength), -2);
        EXPECT_EQ(context.ExtractFrame('O', out.data(), &outLength), 2);
        EXPECT_EQ(Filled(context), (Bytes{0x81, 0x36, 0x2A}));
        // Later bytes complete it again.
        const Bytes rest = {0x0F, 0x00, 0x13, 0x00, 0xF1};
        // Five bytes behind the three that were left make the eight of kV again.
        context.Append(rest.data(), static_cast<int>(rest.size()));
        EXPECT_EQ(context.ExtractFrame('V', out.data(), &outLength), 3);
    }
}

TEST(ReceiveBuffer, AppendKeepsWithinCapacity)
{
    ReceiveBuffer context;
    // Leaves ten bytes free, one fewer than the next chunk needs.
    Bytes chunk(RECEIVE_CAPACITY - 10, 0x09);
    context.Append(chunk.data(), static_cast<int>(chunk.size()));
    EXPECT_EQ(context.m_nLength, RECEIVE_CAPACITY - 10);
    // 11 more bytes do not fit: the oldest quarter of the buffer goes at once.
    const Bytes eleven(11, 0x0A);
    context.Append(eleven.data(), 11);
    EXPECT_EQ(context.m_nLength, RECEIVE_CAPACITY - 10 - RECEIVE_CAPACITY / 4 + 11);
    EXPECT_EQ(context.m_pData[context.m_nLength - 1], 0x0A);
    EXPECT_EQ(context.m_pData[0], 0x09);

    // A chunk larger than the whole buffer: only its newest bytes are kept.
    Bytes huge(RECEIVE_CAPACITY + 100, 0x09);
    // The first 100 bytes are the ones that do not fit. Marked with their own value, they show in
    // the check of m_pData[0] if too few are dropped.
    for (int i = 0; i < 100; ++i)
        huge[static_cast<std::size_t>(i)] = 0x0B;
    const Bytes o = kO;
    // The frame sits at the very end, among the newest bytes, so it must come through whole.
    std::copy(o.begin(), o.end(), huge.end() - static_cast<long>(o.size()));
    context.Append(huge.data(), static_cast<int>(huge.size()));
    EXPECT_EQ(context.m_nLength, RECEIVE_CAPACITY);
    EXPECT_EQ(context.m_pData[0], 0x09);
    std::array<std::uint8_t, kOutRoom> out{};
    int outLength = 0;
    // All the junk in front of the frame goes in the same call, hence the length of 0 afterwards.
    EXPECT_EQ(context.ExtractFrame('O', out.data(), &outLength), 2);
    EXPECT_EQ(context.m_nLength, 0);
}

TEST(ReceiveBuffer, OverflowPolicy)
{
    // With length bytes in the buffer and count arriving, kept is how many of the new ones stay
    // and drop how many old ones go.
    struct Case { int length, count, drop, kept; };
    // Bytes are dropped a quarter at a time, so a full buffer is not shifted again for each small
    // chunk.
    const int q = RECEIVE_CAPACITY / 4;
    // Nothing goes while the chunk fits, up to exactly full. One byte too many already costs a
    // quarter. If the excess is more than a quarter, the excess goes: q + 10 old and capacity - 5
    // new bytes are q + 5 too many. No more can go than is there, which is why the row with 100
    // old bytes takes the smaller of q and 100.
    const Case cases[] = {
        {0, 8, 0, 8},
        {RECEIVE_CAPACITY - 8, 8, 0, 8},
        {RECEIVE_CAPACITY - 7, 8, q, 8},
        {RECEIVE_CAPACITY, 1, q, 1},
        {100, RECEIVE_CAPACITY - 50, q < 100 ? q : 100, RECEIVE_CAPACITY - 50},
        {q + 10, RECEIVE_CAPACITY - 5, q + 5, RECEIVE_CAPACITY - 5},
        {5000, RECEIVE_CAPACITY, 5000, RECEIVE_CAPACITY},
        {5000, RECEIVE_CAPACITY + 7, 5000, RECEIVE_CAPACITY},
        {5000, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const int kept = ChunkBytesKept(c.count);
        EXPECT_EQ(kept, c.kept) << c.length << " + " << c.count;
        // Takes the kept count, not the count that arrived: for capacity + 7 new bytes the seven
        // surplus ones are already gone, and the 5000 old ones make up the whole excess.
        EXPECT_EQ(OldestBytesToDrop(c.length, kept), c.drop) << c.length << " + " << c.count;
        // The rule the other numbers serve: whatever the sizes, old and new bytes together fit the
        // buffer.
        EXPECT_LE(c.length - c.drop + kept, RECEIVE_CAPACITY);
    }
}

}  // namespace
