// Long random streams through the receive buffer: every frame sent comes out
// whole and in order; the indexed extraction leaves exactly what the plain
// rescanning one leaves; a peer flooding the buffer never deafens it.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "protocol/CommandFrames.h"
#include "protocol/ReceiveBuffer.h"
#include "support/HostileStream.h"
#include "support/ReferenceExtract.h"

namespace {

using namespace velmoratest;

// Feeds the stream in random chunks through Append, draining E, O, V and C
// after each chunk as the reader does. Returns what came out, per type.
std::map<std::uint8_t, std::vector<Bytes>> FeedAndDrain(SeededRandom& random, const Bytes& stream,
                                                        ReceiveBuffer& context)
{
    std::map<std::uint8_t, std::vector<Bytes>> received;
    // ExtractFrame is not told how large out is. Its 1000 bytes match the limit the test below
    // passes to RandomMessage, so raise both together.
    std::array<std::uint8_t, 1000> out{};
    std::size_t position = 0;
    while (position < stream.size()) {
        // About one chunk in twenty is long enough to carry several frames at once; the rest, of 1
        // to 16 bytes, cut frames at arbitrary places, so the buffer has to hold partial frames
        // between calls.
        const int wanted = random.Chance(0.05) ? random.Between(17, 600) : random.Between(1, 16);
        const int count = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(wanted),
                                                                  stream.size() - position));
        context.Append(stream.data() + position, count);
        position += static_cast<std::size_t>(count);
        // Draining goes type by type, so the order between types is lost here. That is why the
        // results are kept, and later compared, per type.
        for (const std::uint8_t type : kReportTypes) {
            int length = 0;
            while (context.ExtractFrame(type, out.data(), &length) != -2)
                received[type].emplace_back(out.begin(), out.begin() + length);
        }
    }
    return received;
}

// Builds a stream per seed, remembers each message before framing, and expects the same lists back
// from FeedAndDrain. The seed fixes the stream and the chunk sizes alike, so the seed in the trace
// is enough to repeat a failure.
TEST(ReceiveStreams, EveryFrameComesOutInOrder)
{
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        SeededRandom random(seed);
        Bytes stream;
        std::map<std::uint8_t, std::vector<Bytes>> sent;
        const int frames = random.Between(100, 400);
        for (int f = 0; f < frames; ++f) {
            const int junk = random.Chance(0.5) ? random.Between(0, 6) : 0;
            for (int j = 0; j < junk; ++j)
                stream.push_back(random.NonMarker());
            const std::uint8_t type = kReportTypes[random.Between(0, 3)];
            const Bytes message = RandomMessage(random, type, 1000);
            // Taken after the junk and before the frame, so that the bit flips start at this frame
            // and leave the junk in front of it alone.
            const std::size_t frameStart = stream.size();
            AppendFrame(stream, message);
            FlipSingleBits(random, stream, frameStart, 0.02);
            // The message is stored as it was before the flips, so the comparison passes only if
            // extraction gives back the original bytes.
            sent[type].push_back(message);
        }
        // Junk behind the last frame has no later frame to push it out, yet the length must still
        // end at 0 below.
        for (int j = random.Between(0, 5); j > 0; --j)
            stream.push_back(random.NonMarker());

        ReceiveBuffer context;
        const auto received = FeedAndDrain(random, stream, context);
        for (const std::uint8_t type : kReportTypes) {
            // A type that was not drawn for this seed has no entry in the map, and the const map
            // cannot be indexed with []. It then counts as an empty list, which is also what
            // sent[type] creates.
            const auto found = received.find(type);
            const std::vector<Bytes> none;
            EXPECT_EQ(found == received.end() ? none : found->second, sent[type]) << "type " << type;
        }
        EXPECT_EQ(context.m_nLength, 0);
    }
}

// ---- the indexed extraction against the plain one ----

class Twins {
public:
    void Append(const std::uint8_t* chunk, int count)
    {
        m_context.Append(chunk, count);
        ReferenceAppend(m_reference, chunk, count);
        Compare("Append");
    }

    // Both written straight behind the filled bytes, length raised by hand.
    void WriteDirectly(const std::uint8_t* chunk, int count)
    {
        // The copies below check no bounds, so a chunk that does not fit is dropped for both
        // buffers alike: with 10 bytes free, a count of 10 is written and 11 is skipped. The
        // caller moves on in the stream either way.
        if (m_reference.length + count > RECEIVE_CAPACITY)
            return;
        // This goes around Append, so the buffer learns of the new bytes from m_nLength alone, and
        // the next extraction must still find the frames in them.
        std::memcpy(m_context.m_pData + m_context.m_nLength, chunk, static_cast<std::size_t>(count));
        m_context.m_nLength += count;
        std::memcpy(m_reference.data.data() + m_reference.length, chunk, static_cast<std::size_t>(count));
        m_reference.length += count;
        Compare("direct write");
    }

    void EraseRange(int first, int last)
    {
        m_context.EraseRange(first, last);
        ReferenceEraseRange(m_reference, first, last);
        Compare("EraseRange");
    }

    // type 0: the first frame of any type. Returns the result.
    int Extract(std::uint8_t type)
    {
        std::array<std::uint8_t, 1000> outOwn, outReference;
        // Both outputs start with the same filler and both lengths at -7. Comparing the whole
        // arrays then also shows a write past the message, or a write by one side where the other
        // left its output alone.
        outOwn.fill(0xEE);
        outReference.fill(0xEE);
        int lengthOwn = -7, lengthReference = -7;
        const int own = type == 0 ? m_context.ExtractFirstFrame(outOwn.data(), &lengthOwn)
                                  : m_context.ExtractFrame(type, outOwn.data(), &lengthOwn);
        const int reference = type == 0 ? ReferenceExtractFirstFrame(m_reference, outReference.data(), &lengthReference)
                                        : ReferenceExtractFrame(m_reference, type, outReference.data(), &lengthReference);
        ++m_calls;
        EXPECT_EQ(own, reference) << "call " << m_calls << " type " << int(type);
        EXPECT_EQ(lengthOwn, lengthReference) << "call " << m_calls;
        EXPECT_EQ(outOwn, outReference) << "call " << m_calls;
        // Results below 1, such as the -2 that ends the drain loops, do not count as a taken
        // frame.
        if (own >= 1)
            ++m_taken;
        Compare("Extract");
        return own;
    }

    int Length() const { return m_reference.length; }
    long Taken() const { return m_taken; }
    // Asks about the whole running test, not this object alone, so a failure under one seed also
    // ends the loop over seeds.
    bool Failed() const { return ::testing::Test::HasFailure(); }

private:
    void Compare(const char* after)
    {
        // A failed ASSERT returns from Compare only; the calling method runs on, and the test
        // loops stop through Failed(). The lengths are checked before the bytes, so memcmp does
        // not run over buffers of different fill.
        ASSERT_LE(m_context.m_nLength, RECEIVE_CAPACITY);
        ASSERT_EQ(m_context.m_nLength, m_reference.length) << "after " << after << ", call " << m_calls;
        ASSERT_EQ(0, std::memcmp(m_context.m_pData, m_reference.data.data(),
                                 static_cast<std::size_t>(m_reference.length)))
            << "after " << after << ", call " << m_calls;
    }

    ReceiveBuffer m_context;
    ReferenceBuffer m_reference;
    long m_calls = 0;
    long m_taken = 0;
};

TEST(ReceiveStreams, SameResultsAsThePlainRescan)
{
    for (std::uint64_t seed = 100; seed < 108; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        SeededRandom random(seed);
        const Bytes stream = HostileStream(random, 500);
        Twins twins;
        std::size_t position = 0;
        while (position < stream.size() && !twins.Failed()) {
            int wanted;
            // Without a backlog, 85% of the chunks have 1 to 16 bytes, 14.8% up to 6000, and 0.2%
            // come close to the capacity or exceed it. With 25000 bytes waiting, a size of 500
            // gives 1 to 3000 bytes instead of 1 to 16.
            const int size = random.Between(0, 999);
            // The plain rescan is slow on a long backlog: feed it larger chunks there.
            if (twins.Length() > 20000 && size < 900)
                wanted = random.Between(1, 3000);
            else if (size < 850)
                wanted = random.Between(1, 16);
            else if (size < 998)
                wanted = random.Between(17, 6000);
            else
                wanted = random.Between(RECEIVE_CAPACITY - 100, RECEIVE_CAPACITY + 3000);
            const int count = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(wanted),
                                                                      stream.size() - position));
            if (random.Chance(0.02))
                twins.WriteDirectly(stream.data() + position, count);
            else
                twins.Append(stream.data() + position, count);
            position += static_cast<std::size_t>(count);

            // 70% of the turns drain all report types, 15% try one to four single types, 10% take
            // first frames of any type and 3% erase a range. The remaining 2% take nothing, so
            // bytes pile up.
            const int action = random.Between(0, 99);
            if (action < 70) {
                for (const std::uint8_t type : kReportTypes)
                    while (twins.Extract(type) != -2 && !twins.Failed()) {
                    }
            } else if (action < 85) {
                // The random byte can be a type that no frame has, and it can be 0, which Extract
                // turns into a call for the first frame of any type.
                for (int i = random.Between(1, 4); i > 0; --i)
                    twins.Extract(random.Chance(0.5) ? kReportTypes[random.Between(0, 3)] : random.Byte());
            } else if (action < 95) {
                for (int i = random.Between(1, 6); i > 0 && twins.Extract(0) != -2;)
                    --i;
            } else if (action < 98 && twins.Length() > 0) {
                // Both positions lie within the filled bytes: with a length of 10 and first at 7,
                // last is 7, 8 or 9. The extraction right after searches a buffer whose bytes have
                // just moved.
                const int first = random.Between(0, twins.Length() - 1);
                const int last = random.Between(first, std::min(twins.Length() - 1, first + 40));
                twins.EraseRange(first, last);
                twins.Extract(kReportTypes[random.Between(0, 3)]);
            }
        }
        if (twins.Failed())
            return;
        if (twins.Failed())
            return;
        // Keeps the test from passing on a run where both sides agreed mostly on finding nothing.
        EXPECT_GT(twins.Taken(), 100);
    }
}

// ---- a peer that floods the buffer ----

void DrainAll(ReceiveBuffer& context)
{
    std::array<std::uint8_t, 1000> out{};
    int length = 0;
    for (const std::uint8_t type : kReportTypes)
        while (context.ExtractFrame(type, out.data(), &length) != -2) {
        }
}

// Each case puts something at the front that DrainAll does not take, sends one and a half times
// the capacity behind it, and then expects an ordinary O frame to get through.
TEST(ReceiveStreams, FloodNeverDeafens)
{
    struct Case {
        const char* name;
        Bytes stuck;       // first in the buffer, never taken
        bool framesBehind; // a flood of frames no one takes, or junk alone
    };
    const Case cases[] = {
        {"unknown frame, unknown frames behind", {}, true},
        {"unknown frame, junk behind", {}, false},
        {"empty frame, unknown frames behind", {FRAME_START, FRAME_END}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeededRandom random(7);
        Bytes stream = c.stuck;
        // The cases without stuck bytes of their own start with a whole frame of type X, which is
        // not among the types drained.
        if (stream.empty())
            AppendFrame(stream, {'X', 1, 2});
        while (stream.size() < static_cast<std::size_t>(RECEIVE_CAPACITY) * 3 / 2) {
            // The types run from 'a' to 'u' (97 + 20 = 117), so none of them matches the
            // upper-case report types and these frames stay in the buffer.
            if (c.framesBehind)
                AppendFrame(stream, {static_cast<std::uint8_t>('a' + random.Between(0, 20)), random.Byte()});
            for (int i = random.Between(0, 3); i > 0; --i)
                stream.push_back(random.NonMarker());
        }
        ReceiveBuffer context;
        int largest = 0;
        for (std::size_t position = 0; position < stream.size(); position += 8) {
            const int count = static_cast<int>(std::min<std::size_t>(8, stream.size() - position));
            context.Append(stream.data() + position, count);
            // Measured before the drain, so it records the peak. The check after the loop uses it
            // to prove that the flood really reached the limit.
            largest = std::max(largest, context.m_nLength);
            ASSERT_LE(context.m_nLength, RECEIVE_CAPACITY);
            DrainAll(context);
        }
        EXPECT_GT(largest, RECEIVE_CAPACITY - 100) << "the flood should have filled the buffer";

        Bytes o;
        // The buffer is not emptied first: the O frame arrives in pieces of up to 3 bytes behind
        // whatever the flood left, and must come out with its length of 2 as the result.
        AppendFrame(o, {'O', 0x33});
        for (std::size_t position = 0; position < o.size(); position += 3)
            context.Append(o.data() + position, static_cast<int>(std::min<std::size_t>(3, o.size() - position)));
        std::array<std::uint8_t, 1000> out{};
        int length = 0;
        ASSERT_EQ(context.ExtractFrame('O', out.data(), &length), 2);
        EXPECT_EQ(out[1], 0x33);
    }
}

}  // namespace
