// The typed stream of the reader pass (LineEvents.h) under hostile input fed
// through ProcessReadResult in reads of 1..8 bytes: every byte read is
// accounted for after every read, the events come in the order things are
// found, the codeword tallies say exactly what damage a frame carried, and
// following the stream changes nothing the console shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/CString.h"
#include "protocol/Codewords.h"
#include "protocol/CommandFrames.h"
#include "protocol/ReceiveBuffer.h"
#include "support/ByteLedger.h"
#include "support/ConsoleReports.h"
#include "support/HostileStream.h"
#include "workers/PlainWorkerHost.h"
#include "workers/ReaderThread.h"
#include "workers/ReceiveContext.h"

namespace {

using namespace velmoratest;

const std::string kReadFailed = "Error when reading from serial port.\r\n";

// One event as the test looks at it.
struct Event {
    enum class Kind { Chunk, Failure, Frame, Values, Comment, Dropped, Overlong };
    explicit Event(Kind what, Bytes carried = {}) : kind(what), bytes(std::move(carried)) {}

    Kind kind;
    Bytes bytes;               // Chunk: the bytes read; Frame: the message; Comment: its text
    std::string text;          // Failure
    int number = 0;            // Frame: width; Dropped: count; Overlong: span; Values: partial bytes
    CodewordTally tally;       // Frame
    std::uint8_t seqNr = 0;    // Values
    std::size_t groups = 0;    // Values
    DropReason reason = DropReason::BeforeFrameStart;  // Dropped
};

// The events of a pass in order, and the byte ledger over the whole stream.
class EventLog : public ByteLedger {
public:
    void OnChunkRead(const ChunkRead& e) override
    {
        ByteLedger::OnChunkRead(e);
        Add(Event(Event::Kind::Chunk, Bytes(e.bytes, e.bytes + e.count)));
    }
    void OnReadFailure(const ReadFailure& e) override
    {
        Event event(Event::Kind::Failure);
        event.text = std::string(e.text);
        Add(std::move(event));
    }
    void OnFrameTaken(const FrameTaken& e) override
    {
        ByteLedger::OnFrameTaken(e);
        Event event(Event::Kind::Frame, Bytes(e.message, e.message + e.length));
        event.number = e.width;
        event.tally = e.codewords;
        EXPECT_EQ(e.type, e.message[0]);
        Add(std::move(event));
    }
    void OnValueReport(const ValueReportSeen& e) override
    {
        Event event(Event::Kind::Values);
        event.seqNr = e.report->seqNr;
        event.groups = e.report->groups.size();
        event.number = e.partialBytes;
        Add(std::move(event));
    }
    void OnComment(const CommentSeen& e) override { Add(Event(Event::Kind::Comment, Bytes(e.text, e.text + e.length))); }
    void OnBytesDropped(const BytesDropped& e) override
    {
        ByteLedger::OnBytesDropped(e);
        Event event(Event::Kind::Dropped);
        event.number = e.count;
        event.reason = e.reason;
        Add(std::move(event));
    }
    void OnOverlongFrame(const OverlongFrame& e) override
    {
        Event event(Event::Kind::Overlong);
        event.number = e.span;
        Add(std::move(event));
    }

    // The events since the last call.
    std::vector<Event> TakePass()
    {
        std::vector<Event> pass;
        pass.swap(m_pass);
        return pass;
    }

    // Over the whole stream: what the hostile input made happen.
    long long overlong = 0;
    long long corrected = 0;
    long long unreadable = 0;

private:
    void Add(Event event)
    {
        overlong += event.kind == Event::Kind::Overlong;
        corrected += event.tally.corrected;
        unreadable += event.tally.unreadable;
        m_pass.push_back(std::move(event));
    }

    std::vector<Event> m_pass;
};

// The reader pass offline: a plain worker host whose posted texts are kept.
struct ReaderRig {
    PlainWorkerHost host;
    ReceiveContext context;
    std::vector<std::pair<Pane, std::string>> posted;

    explicit ReaderRig(LineObserver* observer)
    {
        context.m_pDialog = &host;
        context.m_pObserver = observer;
        host.m_onPost = [this](Pane pane, const CString& text) { posted.emplace_back(pane, text.Str()); };
    }

    // One read: n bytes (1..8), nothing (0), or a failure (-1).
    void Read(const std::uint8_t* bytes, int n)
    {
        CString log;
        if (n < 0)
            log = kReadFailed;
        ProcessReadResult(context, bytes, n, log);
    }
};

// Frames of a letter no one asks for, past the receive buffer's capacity.
Bytes Flood(SeededRandom& random)
{
    Bytes flood;
    while (flood.size() < static_cast<std::size_t>(RECEIVE_CAPACITY) + 40000) {
        AppendFrame(flood, {'X', random.Byte(), random.Byte()});
        flood.push_back(random.NonMarker());
    }
    return flood;
}

// Hostile pieces with a flood that overflows the buffer in their middle.
Bytes HostileStreamWithFlood(std::uint64_t seed)
{
    SeededRandom random(seed);
    return Concat(HostileStream(random, 150), Flood(random), HostileStream(random, 150));
}

// Feeds the stream in reads of 1..8 bytes, a failed or empty read now and
// then; afterRead(n, bytes) follows every read.
template <typename AfterRead>
void FeedInReads(ReaderRig& rig, const Bytes& stream, std::uint64_t seed, AfterRead afterRead)
{
    SeededRandom random(seed * 7919);
    std::size_t at = 0;
    while (at < stream.size()) {
        int n = random.Between(1, 8);
        if (random.Chance(0.005))
            n = random.Chance(0.5) ? -1 : 0;
        n = std::min<int>(n, static_cast<int>(stream.size() - at));
        rig.Read(stream.data() + at, n);
        afterRead(n, stream.data() + at);
        if (n > 0)
            at += static_cast<std::size_t>(n);
    }
}

constexpr std::uint64_t kSeeds[] = {11, 12, 13, 14};

// --- (a) conservation ---

TEST(LineEvents, EveryByteReadIsTakenDroppedOrStillHeldAfterEveryRead)
{
    long long bufferFull = 0, interrupted = 0, beforeStart = 0, overlong = 0;
    for (const std::uint64_t seed : kSeeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Bytes stream = HostileStreamWithFlood(seed);
        EventLog log;
        ReaderRig rig(&log);
        long reads = 0;
        FeedInReads(rig, stream, seed, [&](int, const std::uint8_t*) {
            ++reads;
            log.TakePass();
            if (HasFatalFailure())
                return;
            ASSERT_EQ(log.Held(), rig.context.m_nLength)
                << "read " << reads << ": " << log.Read() << " read, " << log.Taken() << " taken, "
                << log.Dropped() << " dropped";
        });
        if (HasFatalFailure())
            return;
        EXPECT_EQ(log.Read(), static_cast<long long>(stream.size()));
        bufferFull += log.Dropped(DropReason::BufferFull);
        interrupted += log.Dropped(DropReason::InterruptedFrame);
        beforeStart += log.Dropped(DropReason::BeforeFrameStart);
        overlong += log.overlong;
    }
    // The streams really were hostile in every way that drops bytes.
    EXPECT_GT(bufferFull, 0);
    EXPECT_GT(interrupted, 0);
    EXPECT_GT(beforeStart, 0);
    EXPECT_GT(overlong, 0);
}

// --- (b) order ---

int DrainRank(std::uint8_t type)
{
    for (int rank = 0; rank < 4; ++rank)
        if (kReportTypes[rank] == type)
            return rank;
    return -1;
}

// The frame event right before event i, which must be one of `type`.
const Event* FrameJustBefore(const std::vector<Event>& pass, std::size_t i, std::uint8_t type)
{
    if (i == 0 || pass[i - 1].kind != Event::Kind::Frame || pass[i - 1].bytes[0] != type) {
        ADD_FAILURE() << "the " << static_cast<char>(type) << " frame's report does not follow it right away";
        return nullptr;
    }
    return &pass[i - 1];
}

// The rules of one pass's events; n is the read's result.
void CheckPassOrder(const std::vector<Event>& pass, int n, const std::uint8_t* bytes)
{
    using Kind = Event::Kind;
    std::size_t at = 0;
    if (n >= 1) {
        ASSERT_FALSE(pass.empty());
        ASSERT_EQ(pass[0].kind, Kind::Chunk) << "a read's chunk comes first";
        EXPECT_EQ(pass[0].bytes, Bytes(bytes, bytes + n));
        at = 1;
        // What the append found: a drop for room, then overlong frames it scanned.
        if (at < pass.size() && pass[at].kind == Kind::Dropped && pass[at].reason == DropReason::BufferFull)
            ++at;
    } else if (n < 0) {
        ASSERT_FALSE(pass.empty());
        ASSERT_EQ(pass[0].kind, Kind::Failure) << "a failed read's line comes first";
        EXPECT_EQ(pass[0].text, kReadFailed);
        at = 1;
    }
    int lastRank = -1;
    for (std::size_t i = at; i < pass.size(); ++i) {
        const Event& event = pass[i];
        SCOPED_TRACE("event " + std::to_string(i));
        switch (event.kind) {
        case Kind::Chunk:
        case Kind::Failure:
            ADD_FAILURE() << "a read's own event after the pass began";
            break;
        case Kind::Dropped:
            EXPECT_NE(event.reason, DropReason::BufferFull) << "room is made only by the append";
            EXPECT_GE(event.number, 1);
            break;
        case Kind::Overlong:
            EXPECT_GT(event.number, MAX_FRAME_SPAN);
            break;
        case Kind::Frame: {
            const Bytes& message = event.bytes;
            ASSERT_GE(message.size(), 1u);
            const int rank = DrainRank(message[0]);
            EXPECT_GE(rank, 0) << "only E, O, V and C frames are taken";
            EXPECT_GE(rank, lastRank) << "the pass drains E, then O, then V, then C";
            lastRank = rank;
            const int width = event.number;
            const int length = static_cast<int>(message.size());
            EXPECT_TRUE(width == 2 * length + 2 || width == 2 * length + 3) << width << " for " << length;
            const bool followed = message[0] == 'V' || message[0] == 'C';
            if (followed) {
                ASSERT_LT(i + 1, pass.size()) << "a V or C frame is followed by its report";
                EXPECT_EQ(pass[i + 1].kind, message[0] == 'V' ? Kind::Values : Kind::Comment);
            }
            break;
        }
        case Kind::Values:
            if (const Event* frame = FrameJustBefore(pass, i, 'V')) {
                const int length = static_cast<int>(frame->bytes.size());
                EXPECT_EQ(event.seqNr, length >= 2 ? frame->bytes[1] : 0);
                EXPECT_EQ(event.groups, static_cast<std::size_t>(length >= 2 ? (length - 2) / 4 : 0));
                EXPECT_EQ(event.number, length >= 2 ? (length - 2) % 4 : 0);
            }
            break;
        case Kind::Comment:
            if (const Event* frame = FrameJustBefore(pass, i, 'C')) {
                EXPECT_EQ(event.bytes, Bytes(frame->bytes.begin() + 1, frame->bytes.end()));
            }
            break;
        }
    }
}

TEST(LineEvents, EventsComeInTheOrderFound)
{
    long long frames = 0;
    for (const std::uint64_t seed : kSeeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Bytes stream = HostileStreamWithFlood(seed);
        EventLog log;
        ReaderRig rig(&log);
        long reads = 0;
        FeedInReads(rig, stream, seed, [&](int n, const std::uint8_t* bytes) {
            ++reads;
            const std::vector<Event> pass = log.TakePass();
            if (HasFailure())
                return;  // one broken pass tells enough
            SCOPED_TRACE("read " + std::to_string(reads));
            CheckPassOrder(pass, n, bytes);
            for (const Event& event : pass)
                frames += event.kind == Event::Kind::Frame;
        });
        if (HasFailure())
            return;
    }
    EXPECT_GT(frames, 500);
}

// --- (c) codeword tallies ---

// A codeword of a message (0 = the low one of the letter) and the bits to flip in it.
struct Flip {
    std::size_t codeword;
    std::uint8_t bits;
};

struct TallyCase {
    std::string name;
    Bytes message;
    std::vector<Flip> flips;
    CodewordTally expected;
    bool unpairedTail = false;  // a damaged odd codeword before the end marker
};

// The nibble whose codeword lies within one bit of `received`, searched
// the long way; 0x0F when there is none.
std::uint8_t NearestNibble(std::uint8_t received)
{
    for (std::size_t nibble = 0; nibble < kCodewords.size(); ++nibble)
        if (__builtin_popcount(static_cast<unsigned>(kCodewords[nibble] ^ received)) <= 1)
            return static_cast<std::uint8_t>(nibble);
    return 0x0F;
}

// The wire bytes, and the message the receiver must decode from them.
std::pair<Bytes, Bytes> Damaged(const TallyCase& c)
{
    Bytes wire = EncodeFrame(c.message);
    Bytes decoded = c.message;
    for (const Flip& flip : c.flips) {
        std::uint8_t& codeword = wire[1 + flip.codeword];
        codeword ^= flip.bits;
        const std::uint8_t nibble = NearestNibble(codeword);
        std::uint8_t& byte = decoded[flip.codeword / 2];
        byte = flip.codeword % 2 == 0 ? static_cast<std::uint8_t>((byte & 0xF0) | nibble)
                                      : static_cast<std::uint8_t>((byte & 0x0F) | (nibble << 4));
    }
    if (c.unpairedTail)
        wire.insert(wire.end() - 1, static_cast<std::uint8_t>(kCodewords[5] ^ 0x82));
    return {wire, decoded};
}

// The codeword tally of the one frame the stream carries, fed in 1..8-byte reads.
std::vector<Event> FramesTaken(const Bytes& wire, std::uint64_t seed)
{
    EventLog log;
    ReaderRig rig(&log);
    std::vector<Event> frames;
    FeedInReads(rig, Concat(Bytes{0x20, 0x7E}, wire), seed, [&](int, const std::uint8_t*) {
        for (Event& event : log.TakePass())
            if (event.kind == Event::Kind::Frame)
                frames.push_back(std::move(event));
    });
    return frames;
}

TEST(LineEvents, CodewordTallyCountsEachFlipOnceAsCorrectedOrUnreadable)
{
    const Bytes values = {'V', 3, 1, 0xD2, 0x04, 5};
    std::vector<TallyCase> cases = {
        {"clean", values, {}, {0, 0}},
        {"one low bit in three codewords", values, {{2, 0x01}, {5, 0x10}, {11, 0x40}}, {3, 0}},
        {"bit 7 alone", values, {{4, 0x80}}, {1, 0}},
        {"bit 7 with another bit: no codeword within one bit", values, {{4, 0x88}}, {0, 1}},
        // Hamming(7,4) is perfect: any two low bits land one bit from another codeword.
        {"two low bits: one bit from another codeword", values, {{6, 0x03}}, {1, 0}},
        {"corrected and unreadable in one frame", {'E', 'b', 'a', 'd'}, {{0, 0x04}, {3, 0xA0}, {7, 0x81}},
         {1, 2}},
        {"a damaged unpaired codeword at the end is no part of the message", {'C', 'o', 'k'}, {{3, 0x02}},
         {1, 0}, true},
    };
    // Seeded frames of every reported type with random damage outside the letter.
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        SeededRandom random(seed);
        TallyCase c{"seed " + std::to_string(seed), RandomMessage(random, kReportTypes[random.Between(0, 3)], 120),
                    {}, {0, 0}};
        for (std::size_t codeword = 2; codeword < 2 * c.message.size(); ++codeword) {
            const int what = random.Between(0, 9);
            if (what == 0) {
                c.flips.push_back({codeword, static_cast<std::uint8_t>(1u << random.Between(0, 7))});
                ++c.expected.corrected;
            } else if (what == 1) {
                const std::uint8_t bits = static_cast<std::uint8_t>(0x80 | (1u << random.Between(0, 6)));
                const std::uint8_t clean = EncodeFrame(c.message)[1 + codeword];
                const std::uint8_t hit = clean ^ bits;
                if (hit == FRAME_START || hit == FRAME_END)
                    continue;  // that damage would cut the frame, not garble it
                c.flips.push_back({codeword, bits});
                ++c.expected.unreadable;
            }
        }
        cases.push_back(c);
    }

    for (const TallyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [wire, decoded] = Damaged(c);
        const std::vector<Event> frames = FramesTaken(wire, c.message.size());
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].tally.corrected, c.expected.corrected);
        EXPECT_EQ(frames[0].tally.unreadable, c.expected.unreadable);
        EXPECT_EQ(frames[0].bytes, decoded);
        EXPECT_EQ(frames[0].number, static_cast<int>(wire.size()));
    }
}

// --- (d) following the stream changes nothing ---

TEST(LineEvents, PanesAndReadingsAreTheSameWithAndWithoutAnObserver)
{
    for (const std::uint64_t seed : kSeeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Bytes stream = HostileStreamWithFlood(seed);
        ReaderRig plain(nullptr);
        FeedInReads(plain, stream, seed, [](int, const std::uint8_t*) {});

        ConsoleReports reports;
        ReaderRig followed(&reports);
        followed.host.m_onPost = [&](Pane pane, const CString& text) {
            followed.posted.emplace_back(pane, text.Str());
            reports.OnPosted(pane, text);
        };
        FeedInReads(followed, stream, seed, [](int, const std::uint8_t*) {});

        ASSERT_EQ(followed.posted.size(), plain.posted.size());
        EXPECT_TRUE(followed.posted == plain.posted) << "the panes differ";
        EXPECT_EQ(followed.host.m_strRead, plain.host.m_strRead);
        EXPECT_EQ(followed.host.m_strStdev, plain.host.m_strStdev);
        ASSERT_EQ(followed.context.m_nLength, plain.context.m_nLength);
        EXPECT_TRUE(std::equal(plain.context.m_pData, plain.context.m_pData + plain.context.m_nLength,
                               followed.context.m_pData));
        // And what the panes show is what the stream's bytes say.
        EXPECT_EQ(reports.Snapshot().textMismatches, 0);
        EXPECT_GT(reports.Snapshot().framesTaken, 100);
    }
}

}  // namespace
