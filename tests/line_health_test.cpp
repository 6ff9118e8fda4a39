// The line-health counters, fed by the real reader pass: each fault of the
// line lands in its own counter, every byte read is accounted for at every
// moment, and the verdict follows the last minute.
#include <gtest/gtest.h>

#include <random>

#include "health/LineHealth.h"
#include "protocol/CommandFrames.h"
#include "support/Frames.h"
#include "workers/PlainWorkerHost.h"
#include "workers/ReaderThread.h"
#include "workers/ReceiveContext.h"

namespace {

using velmoratest::Bytes;
using velmoratest::Concat;
using velmoratest::EncodeFrame;

// The reader pass offline, with the health counters following its stream.
struct HealthRig {
    PlainWorkerHost host;
    ReceiveContext context;
    LineHealth health;

    HealthRig()
    {
        context.m_pDialog = &host;
        context.m_pObserver = &health;
    }

    // Feeds the stream in reads of `chunk` bytes; after every read the
    // counters must account for every byte read.
    void Feed(const Bytes& stream, int chunk = 8)
    {
        for (std::size_t at = 0; at < stream.size(); at += static_cast<std::size_t>(chunk)) {
            const int n = static_cast<int>(std::min<std::size_t>(stream.size() - at, static_cast<std::size_t>(chunk)));
            CString log;
            ProcessReadResult(context, stream.data() + at, n, log);
            ASSERT_EQ(health.Totals().bufferedBytes, static_cast<std::uint64_t>(context.m_nLength))
                << "after the read ending at byte " << at + static_cast<std::size_t>(n);
        }
    }

    LineCounters Total() const { return health.Totals().total; }
};

void Append(Bytes& stream, const Bytes& more)
{
    stream.insert(stream.end(), more.begin(), more.end());
}

Bytes Values(std::uint8_t seq, std::uint8_t channel = 1, std::uint16_t value = 1000)
{
    return EncodeFrame({'V', seq, channel, static_cast<std::uint8_t>(value & 0xFF),
                        static_cast<std::uint8_t>(value >> 8), 0});
}

// The frame with `mask` applied to codeword byte `index` (0 = the first
// byte after FRAME_START).
Bytes Flipped(Bytes frame, std::size_t index, std::uint8_t mask)
{
    frame[1 + index] ^= mask;
    return frame;
}

TEST(LineHealth, EachFaultLandsInItsCounter)
{
    const Bytes good = Values(1);
    // Every 7-bit value is within one bit of a codeword; a byte with the top
    // bit set and no codeword in its low bits is two bits from all of them.
    std::uint8_t farFromAll = 0x80;
    while (NibbleOf(farFromAll) != NO_NIBBLE || farFromAll == FRAME_START || farFromAll == FRAME_END)
        ++farFromAll;
    Bytes unreadableFrame = EncodeFrame({'V', 2, 5, 0, 0, 0});
    unreadableFrame[5] = farFromAll;  // the low nibble of the channel byte

    struct Case {
        const char* name;
        Bytes stream;
        LineCounters expected;
    };
    const auto counters = [](auto fill) {
        LineCounters c;
        fill(c);
        return c;
    };
    const Bytes junk = {0x01, 0x02, 0x03, 0x04, 0x05};
    const Bytes interrupted = {FRAME_START, 0x0F, 0x13, 0x25};
    const Case cases[] = {
        {"a clean report", good,
         counters([&](LineCounters& c) { c.bytesRead = good.size(); c.frames = {0, 0, 1, 0}; c.frameBytes = good.size(); })},
        {"junk in front", Concat(junk, good),
         counters([&](LineCounters& c) {
             c.bytesRead = junk.size() + good.size(); c.frames = {0, 0, 1, 0}; c.frameBytes = good.size();
             c.junkBytes = junk.size();
         })},
        {"an interrupted frame", Concat(interrupted, good),
         counters([&](LineCounters& c) {
             c.bytesRead = interrupted.size() + good.size(); c.frames = {0, 0, 1, 0}; c.frameBytes = good.size();
             c.interruptedFrames = 1; c.interruptedBytes = interrupted.size();
         })},
        {"one bit flipped in each of two codewords", Flipped(Flipped(good, 0, 0x01), 3, 0x40),
         counters([&](LineCounters& c) {
             c.bytesRead = good.size(); c.frames = {0, 0, 1, 0}; c.frameBytes = good.size(); c.correctedCodewords = 2;
         })},
        {"a codeword nothing is near", unreadableFrame,
         counters([&](LineCounters& c) {
             c.bytesRead = unreadableFrame.size(); c.frames = {0, 0, 1, 0}; c.frameBytes = unreadableFrame.size();
             c.unreadableCodewords = 1;
         })},
        {"E, O and C frames", Concat(Concat(EncodeFrame({'E', 1}), EncodeFrame({'O'})), EncodeFrame({'C', 'h', 'i'})),
         counters([&](LineCounters& c) {
             c.bytesRead = 6 + 4 + 8; c.frames = {1, 1, 0, 1}; c.frameBytes = 18;
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int chunk : {1, 3, 8}) {
            HealthRig rig;
            rig.Feed(c.stream, chunk);
            const LineCounters t = rig.Total();
            EXPECT_EQ(t.bytesRead, c.expected.bytesRead);
            EXPECT_EQ(t.frames, c.expected.frames);
            EXPECT_EQ(t.frameBytes, c.expected.frameBytes);
            EXPECT_EQ(t.correctedCodewords, c.expected.correctedCodewords);
            EXPECT_EQ(t.unreadableCodewords, c.expected.unreadableCodewords);
            EXPECT_EQ(t.junkBytes, c.expected.junkBytes);
            EXPECT_EQ(t.interruptedFrames, c.expected.interruptedFrames);
            EXPECT_EQ(t.interruptedBytes, c.expected.interruptedBytes);
            EXPECT_EQ(t.overflowBytes, 0u);
            EXPECT_EQ(t.overlongFrames, 0u);
        }
    }
}

TEST(LineHealth, OverlongFramesAndOverflowAreCounted)
{
    HealthRig rig;
    // A frame whose span is longer than the decode buffer takes.
    Bytes overlong{FRAME_START};
    overlong.insert(overlong.end(), MAX_FRAME_SPAN + 2, kCodewords[3]);
    overlong.push_back(FRAME_END);
    rig.Feed(overlong);
    EXPECT_EQ(rig.Total().overlongFrames, 1u);

    // Frames no one takes (letter 'X') fill the buffer until it drops its oldest bytes.
    const Bytes unknown = EncodeFrame({'X', 1, 2, 3});
    Bytes flood;
    while (flood.size() < static_cast<std::size_t>(RECEIVE_CAPACITY) + 10000)
        Append(flood, unknown);
    rig.Feed(flood);
    const LineCounters t = rig.Total();
    EXPECT_GT(t.overflowBytes, 0u);
    EXPECT_EQ(t.bytesRead, t.frameBytes + t.junkBytes + t.interruptedBytes + t.overflowBytes +
                               static_cast<std::uint64_t>(rig.context.m_nLength));
}

// A jump in the numbers counts as missing reports once the next report goes
// on from it; a lone number that the next report contradicts (it goes on
// from the number before) is a corrupted number, and nothing is missing.
TEST(LineHealth, SequenceGapsConfirmedRepeatsCorruptedNumbersAndWrap)
{
    struct Case {
        std::vector<std::uint8_t> seqs;
        std::uint64_t gaps;
        std::uint64_t repeats;
        std::uint64_t corrupted;
    };
    const Case cases[] = {
        {{1, 2, 3}, 0, 0, 0},
        {{1, 2, 5, 6}, 2, 0, 0},
        {{1, 2, 5}, 0, 0, 0},          // the jump not yet confirmed
        {{7, 7, 8}, 0, 1, 0},
        {{254, 255, 0, 1}, 0, 0, 0},
        {{250, 3, 4}, 8, 0, 0},        // across the wrap
        {{1, 2, 200, 4}, 0, 0, 1},     // 3 came as 200
        {{1, 2, 200, 3}, 0, 0, 1},     // a stray number between 2 and 3
        {{1, 2, 200, 4, 5, 9, 10}, 3, 0, 1},
        {{1, 5, 9, 10}, 6, 0, 0},      // two jumps, each confirmed by the next
        {{1, 5, 5, 6}, 3, 1, 0},       // the jump repeated: confirmed
        {{0, 255, 1}, 0, 0, 1},        // a corrupted number that looks like a step back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case starting " << int(c.seqs.front()) << ", " << c.seqs.size() << " reports");
        HealthRig rig;
        Bytes stream;
        for (const std::uint8_t seq : c.seqs)
            Append(stream, Values(seq));
        rig.Feed(stream);
        EXPECT_EQ(rig.Total().seqGaps, c.gaps);
        EXPECT_EQ(rig.Total().seqRepeats, c.repeats);
        EXPECT_EQ(rig.Total().seqCorrupted, c.corrupted);
        // A corrupted number is no loss: the verdict corrects.
        if (c.corrupted > 0 && c.gaps == 0) {
            const LineHealth::Snapshot snapshot = rig.health.Take();
            EXPECT_EQ(snapshot.verdict, HealthVerdict::Correcting);
            EXPECT_EQ(snapshot.reason, "1 report number corrupted in the last minute, nothing lost");
        }
    }

    // A new connection follows the numbers afresh and counts from zero; the
    // totals go on.
    HealthRig rig;
    rig.Feed(Concat(Values(1), Values(4), Values(5)));
    rig.health.StartConnection();
    rig.Feed(Values(9));
    const LineHealth::Snapshot snapshot = rig.health.Take();
    EXPECT_EQ(snapshot.total.seqGaps, 2u);
    EXPECT_EQ(snapshot.connection.seqGaps, 0u);
    EXPECT_EQ(snapshot.connection.frames[2], 1u);
    EXPECT_EQ(snapshot.total.frames[2], 4u);
}

// After a reconnect the verdict speaks of the new connection alone: the
// dead line's failed reads are in the totals, not in its last minute.
TEST(LineHealth, TheVerdictJudgesTheCurrentConnectionOnly)
{
    HealthRig rig;
    rig.Feed(Concat(Values(1), Values(2)));
    for (int i = 0; i < 3; ++i)
        rig.health.OnReadFailure(ReadFailure{});
    LineHealth::Snapshot snapshot = rig.health.Take();
    ASSERT_EQ(snapshot.verdict, HealthVerdict::Losing);
    EXPECT_EQ(snapshot.reason, "3 failed reads in the last minute");

    rig.health.StartConnection();
    rig.Feed(Concat(Values(7), Values(8)));
    snapshot = rig.health.Take();
    EXPECT_EQ(snapshot.verdict, HealthVerdict::Clean) << snapshot.reason;
    EXPECT_EQ(snapshot.lastMinute.failedReads, 0u);
    EXPECT_EQ(snapshot.connection.failedReads, 0u);
    EXPECT_EQ(snapshot.total.failedReads, 3u);
    EXPECT_EQ(snapshot.lastMinute.frames[2], 2u) << "the new connection's reports are in its last minute";
}

TEST(LineHealth, EveryByteIsAccountedForOnHostileStreams)
{
    for (const unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
        Bytes stream;
        while (stream.size() < 60000) {
            switch (pick(0, 5)) {
            case 0:
                for (int i = pick(1, 20); i > 0; --i)
                    stream.push_back(static_cast<std::uint8_t>(pick(0, 255)));
                break;
            case 1:
                stream.push_back(FRAME_START);
                break;
            case 2:
                Append(stream, Flipped(Values(static_cast<std::uint8_t>(pick(0, 255))), static_cast<std::size_t>(pick(0, 11)),
                                                static_cast<std::uint8_t>(1u << pick(0, 7))));
                break;
            case 3:
                Append(stream, EncodeFrame({static_cast<std::uint8_t>("EOCX"[pick(0, 3)]), 1, 2}));
                break;
            default:
                Append(stream, Values(static_cast<std::uint8_t>(pick(0, 255))));
                break;
            }
        }
        HealthRig rig;
        rig.Feed(stream, pick(1, 8));  // asserts the balance after every read
        EXPECT_EQ(rig.Total().bytesRead, stream.size());
    }
}

TEST(LineHealth, VerdictFollowsTheLastMinute)
{
    LineHealth health;
    const LineHealth::Clock::time_point t0 = LineHealth::Clock::now();
    const std::uint8_t message[] = {'V', 1};
    ValueReport report;

    EXPECT_EQ(health.Take(t0).verdict, HealthVerdict::Clean);

    health.OnChunkRead({message, 2, t0, {}});
    health.OnFrameTaken({'V', message, 2, 6, {2, 0}});
    EXPECT_EQ(health.Take(t0 + std::chrono::seconds(10)).verdict, HealthVerdict::Correcting);
    EXPECT_EQ(health.Take(t0 + std::chrono::seconds(10)).reason, "2 codewords corrected in the last minute, nothing lost");
    EXPECT_EQ(health.Take(t0 + std::chrono::seconds(61)).verdict, HealthVerdict::Clean);

    const auto t1 = t0 + std::chrono::seconds(120);
    health.OnChunkRead({message, 2, t1, {}});
    report.seqNr = 10;
    health.OnValueReport({&report, 0});
    report.seqNr = 13;
    health.OnValueReport({&report, 0});
    report.seqNr = 14;  // goes on from 13: reports 11 and 12 are missing
    health.OnValueReport({&report, 0});
    const LineHealth::Snapshot losing = health.Take(t1 + std::chrono::seconds(5));
    EXPECT_EQ(losing.verdict, HealthVerdict::Losing);
    EXPECT_EQ(losing.reason, "2 value reports missing in the last minute");
    EXPECT_EQ(losing.lastMinute.bytesRead, 2u);

    // The history holds the minutes that saw something, oldest first.
    ASSERT_GE(losing.history.size(), 2u);
    EXPECT_EQ(losing.history.front().corrected, 2u);
    EXPECT_EQ(losing.history.back().lost, 2u);
}

TEST(LineHealth, JsonAndLineNames)
{
    LineCounters c;
    c.bytesRead = 12;
    c.frames = {1, 2, 3, 4};
    c.seqGaps = 5;
    const std::string json = HealthJson(c, 7);
    EXPECT_NE(json.find("\"bytes_read\": 12"), std::string::npos) << json;
    EXPECT_NE(json.find("\"frames\": {\"E\": 1, \"O\": 2, \"V\": 3, \"C\": 4}"), std::string::npos) << json;
    EXPECT_NE(json.find("\"buffered_bytes\": 7"), std::string::npos) << json;
    EXPECT_NE(json.find("\"seq_gaps\": 5"), std::string::npos) << json;
    for (const char* name : {"corrected_codewords", "unreadable_codewords", "junk_bytes", "interrupted_frames",
                             "interrupted_bytes", "overflow_bytes", "overlong_frames", "seq_repeats",
                             "failed_reads", "failed_writes"})
        EXPECT_NE(json.find(std::string("\"") + name + "\": 0"), std::string::npos) << name;
    EXPECT_EQ(HealthLine(c, 7).rfind("bytes_read=12 frames=E:1,O:2,V:3,C:4 ", 0), 0u) << HealthLine(c, 7);
}

}  // namespace
