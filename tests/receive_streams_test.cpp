// Long random streams through the receive buffer: every frame sent comes out
// whole and in order; the indexed extraction leaves exactly what the plain
// rescanning one leaves; a peer flooding the buffer never deafens it.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../bench/ReferenceExtract.h"
#include "protocol/Codewords.h"
#include "protocol/CommandFrames.h"
#include "protocol/ReceiveBuffer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kTypes[] = {'E', 'O', 'V', 'C'};

class Random {
public:
    explicit Random(std::uint64_t seed) : m_engine(seed) {}
    int Between(int low, int high)  // inclusive
    {
        return std::uniform_int_distribution<int>(low, high)(m_engine);
    }
    bool Chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(m_engine) < p; }
    std::uint8_t Byte() { return static_cast<std::uint8_t>(Between(0, 255)); }
    std::uint8_t NonMarker()
    {
        for (;;) {
            const std::uint8_t byte = Byte();
            if (byte != FRAME_START && byte != FRAME_END)
                return byte;
        }
    }

private:
    std::mt19937_64 m_engine;
};

void AppendFrame(Bytes& stream, const Bytes& message)
{
    stream.push_back(FRAME_START);
    for (const std::uint8_t byte : message) {
        std::uint8_t first = 0, second = 0;
        EncodeByte(byte, first, second);
        stream.push_back(first);
        stream.push_back(second);
    }
    stream.push_back(FRAME_END);
}

Bytes RandomMessage(Random& random, std::uint8_t letter, int maxLength)
{
    const int length = random.Chance(0.03) ? random.Between(1, maxLength) : random.Between(1, 40);
    Bytes message(static_cast<std::size_t>(length));
    message[0] = letter;
    for (std::size_t i = 1; i < message.size(); ++i)
        message[i] = random.Byte();
    return message;
}

// Flips one bit (0..7) of some codewords between the markers of the frame
// that ends the stream. A single flipped bit never makes a marker.
void FlipSingleBits(Random& random, Bytes& stream, std::size_t frameStart, double rate)
{
    for (std::size_t i = frameStart + 1; i + 1 < stream.size(); ++i)
        if (random.Chance(rate))
            stream[i] ^= static_cast<std::uint8_t>(1u << random.Between(0, 7));
}

// Feeds the stream in random chunks through Append, draining E, O, V and C
// after each chunk as the reader does. Returns what came out, per type.
std::map<std::uint8_t, std::vector<Bytes>> FeedAndDrain(Random& random, const Bytes& stream,
                                                        ReceiveBuffer& context)
{
    std::map<std::uint8_t, std::vector<Bytes>> received;
    std::array<std::uint8_t, 1000> out{};
    std::size_t position = 0;
    while (position < stream.size()) {
        const int wanted = random.Chance(0.05) ? random.Between(17, 600) : random.Between(1, 16);
        const int count = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(wanted),
                                                                  stream.size() - position));
        context.Append(stream.data() + position, count);
        position += static_cast<std::size_t>(count);
        for (const std::uint8_t type : kTypes) {
            int length = 0;
            while (context.ExtractFrame(type, out.data(), &length) != -2)
                received[type].emplace_back(out.begin(), out.begin() + length);
        }
    }
    return received;
}

TEST(ReceiveStreams, EveryFrameComesOutInOrder)
{
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Random random(seed);
        Bytes stream;
        std::map<std::uint8_t, std::vector<Bytes>> sent;
        const int frames = random.Between(100, 400);
        for (int f = 0; f < frames; ++f) {
            const int junk = random.Chance(0.5) ? random.Between(0, 6) : 0;
            for (int j = 0; j < junk; ++j)
                stream.push_back(random.NonMarker());
            const std::uint8_t type = kTypes[random.Between(0, 3)];
            const Bytes message = RandomMessage(random, type, 1000);
            const std::size_t frameStart = stream.size();
            AppendFrame(stream, message);
            FlipSingleBits(random, stream, frameStart, 0.02);
            sent[type].push_back(message);
        }
        for (int j = random.Between(0, 5); j > 0; --j)
            stream.push_back(random.NonMarker());

        ReceiveBuffer context;
        const auto received = FeedAndDrain(random, stream, context);
        for (const std::uint8_t type : kTypes) {
            const auto found = received.find(type);
            const std::vector<Bytes> none;
            EXPECT_EQ(found == received.end() ? none : found->second, sent[type]) << "type " << type;
        }
        EXPECT_EQ(context.m_nLength, 0);
    }
}

// ---- the indexed extraction against the plain one ----

// A stream of everything a line can carry: frames of the four types, of
// unknown types, empty and single-codeword frames, overlong spans, stray and
// interrupted markers, junk, one- and two-bit errors, and now and then a
// flood of frames no one takes.
Bytes HostileStream(Random& random, int pieces)
{
    Bytes stream;
    for (int p = 0; p < pieces; ++p) {
        const int what = random.Between(0, 99);
        const std::size_t frameStart = stream.size();
        if (what < 50) {
            AppendFrame(stream, RandomMessage(random, kTypes[random.Between(0, 3)], 1000));
        } else if (what < 60) {
            std::uint8_t letter = random.Byte();
            AppendFrame(stream, RandomMessage(random, letter, 1000));
        } else if (what < 64) {
            stream.push_back(FRAME_START);
            if (random.Chance(0.5))
                stream.push_back(random.NonMarker());
            stream.push_back(FRAME_END);
        } else if (what < 66) {
            const int span = random.Chance(0.5) ? MAX_FRAME_SPAN + random.Between(-1, 2)
                                                : random.Between(MAX_FRAME_SPAN, 3 * MAX_FRAME_SPAN);
            stream.push_back(FRAME_START);
            stream.push_back(kCodewords[kTypes[random.Between(0, 3)] & 0x0F]);
            stream.push_back(kCodewords[kTypes[0] >> 4]);
            for (int i = 2; i < span; ++i)
                stream.push_back(kCodewords[static_cast<std::size_t>(random.Between(0, 15))]);
            stream.push_back(FRAME_END);
        } else if (what < 72) {
            stream.push_back(random.Chance(0.5) ? FRAME_START : FRAME_END);
        } else if (what < 78) {
            stream.push_back(FRAME_START);
            for (int i = random.Between(0, 12); i > 0; --i)
                stream.push_back(kCodewords[static_cast<std::size_t>(random.Between(0, 15))]);
        } else if (what < 92) {
            for (int i = random.Between(1, 20); i > 0; --i)
                stream.push_back(random.NonMarker());
        } else if (what < 99) {
            const Bytes message = RandomMessage(random, kTypes[random.Between(0, 3)], 60);
            AppendFrame(stream, message);
            // Two changed bits in one codeword: decoded to some other nibble,
            // and bit 7 with a low bit can even make a marker.
            const std::size_t at = frameStart + 1 + static_cast<std::size_t>(random.Between(0, static_cast<int>(2 * message.size()) - 1));
            const int bitA = random.Between(0, 7);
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
        if (what < 60)
            FlipSingleBits(random, stream, frameStart, 0.01);
    }
    return stream;
}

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
        if (m_reference.length + count > RECEIVE_CAPACITY)
            return;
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
        if (own >= 1)
            ++m_taken;
        Compare("Extract");
        return own;
    }

    int Length() const { return m_reference.length; }
    long Taken() const { return m_taken; }
    bool Failed() const { return ::testing::Test::HasFailure(); }

private:
    void Compare(const char* after)
    {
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
        Random random(seed);
        const Bytes stream = HostileStream(random, 500);
        Twins twins;
        std::size_t position = 0;
        while (position < stream.size() && !twins.Failed()) {
            int wanted;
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

            const int action = random.Between(0, 99);
            if (action < 70) {
                for (const std::uint8_t type : kTypes)
                    while (twins.Extract(type) != -2 && !twins.Failed()) {
                    }
            } else if (action < 85) {
                for (int i = random.Between(1, 4); i > 0; --i)
                    twins.Extract(random.Chance(0.5) ? kTypes[random.Between(0, 3)] : random.Byte());
            } else if (action < 95) {
                for (int i = random.Between(1, 6); i > 0 && twins.Extract(0) != -2;)
                    --i;
            } else if (action < 98 && twins.Length() > 0) {
                const int first = random.Between(0, twins.Length() - 1);
                const int last = random.Between(first, std::min(twins.Length() - 1, first + 40));
                twins.EraseRange(first, last);
                twins.Extract(kTypes[random.Between(0, 3)]);
            }
        }
        if (twins.Failed())
            return;
        if (twins.Failed())
            return;
        EXPECT_GT(twins.Taken(), 100);
    }
}

// ---- a peer that floods the buffer ----

void DrainAll(ReceiveBuffer& context)
{
    std::array<std::uint8_t, 1000> out{};
    int length = 0;
    for (const std::uint8_t type : kTypes)
        while (context.ExtractFrame(type, out.data(), &length) != -2) {
        }
}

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
        Random random(7);
        Bytes stream = c.stuck;
        if (stream.empty())
            AppendFrame(stream, {'X', 1, 2});
        while (stream.size() < static_cast<std::size_t>(RECEIVE_CAPACITY) * 3 / 2) {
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
            largest = std::max(largest, context.m_nLength);
            ASSERT_LE(context.m_nLength, RECEIVE_CAPACITY);
            DrainAll(context);
        }
        EXPECT_GT(largest, RECEIVE_CAPACITY - 100) << "the flood should have filled the buffer";

        Bytes o;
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
