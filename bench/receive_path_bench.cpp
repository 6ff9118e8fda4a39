// The receive path as the reader runs it: 8-byte chunks appended to the
// receive buffer, E, O, V and C drained after each, report texts built and
// the channel statistics updated. Measured with the indexed ReceiveBuffer
// and with the plain rescanning extraction (ReferenceExtract.h), in three
// states of the buffer: clean; a frame no one takes stuck at the front with
// junk arriving behind it; a backlog near the buffer's capacity. Then the
// cost of the typed stream (LineEvents.h): the reader's whole pass over the
// clean traffic with no observer and with one that counts every event.
// Prints figures as ratios measured in the same run.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "health/LineHealth.h"
#include "protocol/ReceiveBuffer.h"
#include "protocol/ResponseReports.h"
#include "stats/ChannelStats.h"
#include "support/HostileStream.h"
#include "support/ReferenceExtract.h"
#include "workers/LineEvents.h"
#include "workers/PlainWorkerHost.h"
#include "workers/ReaderThread.h"
#include "workers/ReceiveContext.h"

namespace {

using velmoratest::AppendFrame;
using velmoratest::Bytes;
using velmoratest::SeededRandom;
using Clock = std::chrono::steady_clock;

constexpr double LINE_RATE = 5760.0;  // bytes per second at 57600 baud, 10 bits a byte
constexpr int CHUNK = 8;

// The frame of `message`, each of its codewords changed in one bit at flipRate.
void AppendFlippedFrame(Bytes& stream, const Bytes& message, SeededRandom& random, double flipRate)
{
    const std::size_t frameStart = stream.size();
    AppendFrame(stream, message);
    if (flipRate > 0)
        velmoratest::FlipSingleBits(random, stream, frameStart, flipRate);
}

// What the instrument sends: mostly 16-channel value reports (134 bytes on
// the wire each), some error and success responses and comments; 1% of the
// codewords with one bit changed; up to maxJunk junk bytes after each frame.
Bytes Traffic(std::uint64_t seed, std::size_t size, int maxJunk)
{
    SeededRandom random(seed);
    Bytes stream;
    stream.reserve(size + 200);
    std::uint8_t seqNr = 0;
    while (stream.size() < size) {
        Bytes message;
        const int kind = random.Between(0, 99);
        if (kind < 85) {
            message = {'V', seqNr++};
            for (int channel = 0; channel < CHANNEL_COUNT; ++channel) {
                const int value = 32768 + random.Between(-200, 200);
                message.push_back(static_cast<std::uint8_t>(channel));
                message.push_back(static_cast<std::uint8_t>(value & 0xFF));
                message.push_back(static_cast<std::uint8_t>(value >> 8));
                message.push_back(0);
            }
        } else if (kind < 90) {
            message = {'E'};
            for (int i = random.Between(1, 4); i > 0; --i)
                message.push_back(static_cast<std::uint8_t>(random.Between('0', '9')));
        } else if (kind < 96) {
            message = {'O'};
            for (int i = random.Between(1, 3); i > 0; --i)
                message.push_back(static_cast<std::uint8_t>(random.Between(0, 255)));
        } else {
            message = {'C'};
            for (int i = random.Between(10, 40); i > 0; --i)
                message.push_back(static_cast<std::uint8_t>(random.Between(' ', '~')));
        }
        AppendFlippedFrame(stream, message, random, 0.01);
        for (int i = random.Between(0, maxJunk); i > 0; --i)
            stream.push_back(random.NonMarker());
    }
    return stream;
}

// A frame of a type no one asks for, then (for the full case) more such
// frames and junk up to `size` bytes.
Bytes Backlog(std::size_t size)
{
    SeededRandom random(99);
    Bytes backlog;
    AppendFrame(backlog, {'X', 1, 2});
    while (backlog.size() < size) {
        Bytes message = {'X'};
        for (int i = random.Between(1, 6); i > 0; --i)
            message.push_back(static_cast<std::uint8_t>(random.Between(0, 255)));
        AppendFrame(backlog, message);
        for (int i = random.Between(0, 8); i > 0; --i)
            backlog.push_back(random.NonMarker());
    }
    return backlog;
}

struct Outcome {
    long messages = 0;
    long textBytes = 0;
    std::uint64_t checksum = 1469598103934665603ull;
    int finalLength = 0;
    std::uint64_t bufferChecksum = 0;

    void Mix(const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        for (std::size_t i = 0; i < size; ++i)
            checksum = (checksum ^ bytes[i]) * 1099511628211ull;
    }
    void Mix(const CString& text)
    {
        textBytes += text.GetLength();
        Mix(text.Data(), static_cast<std::size_t>(text.GetLength()));
    }
    bool operator==(const Outcome&) const = default;
};

// The reader's work for one frame, without the dialog: the texts it would
// post and the statistics with their publication.
struct Reports {
    ChannelStats stats;
    std::array<CString, CHANNEL_COUNT> read;
    std::array<CString, CHANNEL_COUNT> stdev;

    void Handle(std::uint8_t type, const std::uint8_t* frame, int n, Outcome& outcome)
    {
        ++outcome.messages;
        outcome.Mix(frame, static_cast<std::size_t>(n));
        switch (type) {
        case 'E':
            outcome.Mix(FormatResponseReport("Response Error:", frame, n));
            break;
        case 'O':
            outcome.Mix(FormatResponseReport("Response Success:", frame, n));
            break;
        case 'V': {
            outcome.Mix(FormatValuesReported(frame, n));
            const ValueReport report = ParseValueReport(frame, n);
            outcome.Mix(FormatValueGroups(report));
            ChannelReadingTexts readings;
            for (const ValueGroup& group : report.groups) {
                if (group.channel >= CHANNEL_COUNT)
                    continue;
                AddReading(stats, group.channel, group.value);
                readings[group.channel].Format("%ld", static_cast<long>(group.value));
            }
            PublishChannelReadingsTo(stats, read, stdev, readings);
            for (int channel = 0; channel < CHANNEL_COUNT; ++channel)
                if (!readings[static_cast<std::size_t>(channel)].IsEmpty())
                    outcome.Mix(stdev[static_cast<std::size_t>(channel)]);
            break;
        }
        default:
            outcome.Mix(FormatComment(frame, n));
            break;
        }
    }
};

struct Indexed {
    ReceiveBuffer context;
    void Append(const std::uint8_t* chunk, int count) { context.Append(chunk, count); }
    int Extract(std::uint8_t type, std::uint8_t* out, int* length) { return context.ExtractFrame(type, out, length); }
    const std::uint8_t* Data() const { return context.m_pData; }
    int Length() const { return context.m_nLength; }
};

struct Plain {
    ReferenceBuffer buffer;
    void Append(const std::uint8_t* chunk, int count) { ReferenceAppend(buffer, chunk, count); }
    int Extract(std::uint8_t type, std::uint8_t* out, int* length)
    {
        return ReferenceExtractFrame(buffer, type, out, length);
    }
    const std::uint8_t* Data() const { return buffer.data.data(); }
    int Length() const { return buffer.length; }
};

struct Timed {
    Outcome outcome;
    double seconds = 0;
    double bytes = 0;  // wire bytes fed while timed
    double NsPerByte() const { return seconds * 1e9 / bytes; }
    double MegabytesPerSecond() const { return bytes / seconds / 1e6; }
};

// Feeds the first `size` bytes of the stream behind the backlog, `repeats`
// times with a fresh buffer each (the backlog is loaded before the clock runs).
template <class Path>
Timed Run(const Bytes& backlog, const Bytes& stream, std::size_t size, int repeats)
{
    Timed timed;
    for (int r = 0; r < repeats; ++r) {
        auto path = std::make_unique<Path>();
        Reports reports;
        Outcome outcome;
        if (!backlog.empty())
            path->Append(backlog.data(), static_cast<int>(backlog.size()));
        std::uint8_t frame[1000];
        int length = 0;
        const auto begin = Clock::now();
        for (std::size_t position = 0; position < size; position += CHUNK) {
            const int count = static_cast<int>(size - position < CHUNK ? size - position : CHUNK);
            path->Append(stream.data() + position, count);
            for (const std::uint8_t type : velmoratest::kReportTypes)
                while (path->Extract(type, frame, &length) != -2)
                    reports.Handle(type, frame, length, outcome);
        }
        timed.seconds += std::chrono::duration<double>(Clock::now() - begin).count();
        timed.bytes += static_cast<double>(size);
        outcome.finalLength = path->Length();
        Outcome buffer;
        buffer.Mix(path->Data(), static_cast<std::size_t>(path->Length()));
        outcome.bufferChecksum = buffer.checksum;
        timed.outcome = outcome;
    }
    return timed;
}

// Repeats until about `seconds` of measurement.
template <class Path>
Timed RunFor(const Bytes& backlog, const Bytes& stream, std::size_t size, double seconds)
{
    const Timed probe = Run<Path>(backlog, stream, size, 1);
    const int repeats = static_cast<int>(seconds / (probe.seconds > 1e-6 ? probe.seconds : 1e-6)) + 1;
    return Run<Path>(backlog, stream, size, repeats < 1000 ? repeats : 1000);
}

struct Case {
    const char* name;
    Bytes backlog;
    Bytes stream;
    std::size_t referenceSize;  // the plain rescan gets a shorter stretch
};

const char* Verdict(bool met)
{
    return met ? "met" : "NOT MET";
}

// ---- the typed stream's cost ----

// Follows the stream and counts every event: the least any consumer of the
// stream costs the reader beyond the events themselves.
class EventCounter : public LineObserver {
public:
    void OnChunkRead(const ChunkRead& event) override { Count(event.count); }
    void OnReadFailure(const ReadFailure&) override { Count(0); }
    void OnFrameTaken(const FrameTaken& event) override { Count(event.width); }
    void OnValueReport(const ValueReportSeen& event) override { Count(event.partialBytes); }
    void OnComment(const CommentSeen& event) override { Count(event.length); }
    void OnBytesDropped(const BytesDropped& event) override { Count(event.count); }
    void OnOverlongFrame(const OverlongFrame& event) override { Count(event.span); }

    std::uint64_t events = 0;
    std::uint64_t sum = 0;  // of what each event carries, so that none is idle work

private:
    void Count(int value)
    {
        ++events;
        sum += static_cast<std::uint64_t>(value);
    }
};

struct PassRound {
    double seconds = 0;
    std::uint64_t events = 0;
    std::string readings;  // the boxes after the round, to compare the two ways
};

// One round of the reader's own pass (ProcessReadResult on a plain worker
// host: texts built, posted to nowhere, statistics, locks) over the stream
// in 8-byte reads, with `observer` following it or no one.
PassRound ReaderPassRound(const Bytes& stream, LineObserver* observer, const EventCounter* counter)
{
    PlainWorkerHost host;
    auto context = std::make_unique<ReceiveContext>();
    context->m_pDialog = &host;
    context->m_pObserver = observer;
    CString log;
    PassRound round;
    const auto begin = Clock::now();
    for (std::size_t position = 0; position < stream.size(); position += CHUNK) {
        const int count = static_cast<int>(std::min<std::size_t>(CHUNK, stream.size() - position));
        log.Empty();
        ProcessReadResult(*context, stream.data() + position, count, log);
    }
    round.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    round.events = counter != nullptr ? counter->events : 0;
    for (std::size_t channel = 0; channel < CHANNEL_COUNT; ++channel)
        round.readings += host.m_strRead[channel].Str() + "/" + host.m_strStdev[channel].Str() + " ";
    return round;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct StreamCost {
    double plainMBps = 0;     // no observer
    double observedMBps = 0;  // an observer counting every event
    double healthMBps = 0;    // the line-health counters following the stream
    double eventsPerByte = 0;
    bool sameReadings = true;
    std::string health;       // the counters after one round
    double Cost() const { return plainMBps / observedMBps - 1.0; }
    // What the counters add to the stream they follow (over an observer that
    // only counts the events), and to the pass with no observer at all.
    double HealthCost() const { return observedMBps / healthMBps - 1.0; }
    double HealthCostOverPlain() const { return plainMBps / healthMBps - 1.0; }
};

// Alternating rounds without and with the observer, so that the machine's
// other load falls on both alike; the medians of each.
StreamCost MeasureStreamCost(const Bytes& stream, int rounds)
{
    std::vector<double> plain, observed, counted;
    StreamCost cost;
    for (int r = 0; r < rounds; ++r) {
        const PassRound without = ReaderPassRound(stream, nullptr, nullptr);
        EventCounter counter;
        const PassRound with = ReaderPassRound(stream, &counter, &counter);
        LineHealth health;
        const PassRound healthy = ReaderPassRound(stream, &health, nullptr);
        plain.push_back(static_cast<double>(stream.size()) / without.seconds / 1e6);
        observed.push_back(static_cast<double>(stream.size()) / with.seconds / 1e6);
        counted.push_back(static_cast<double>(stream.size()) / healthy.seconds / 1e6);
        cost.eventsPerByte = static_cast<double>(with.events) / static_cast<double>(stream.size());
        cost.sameReadings = cost.sameReadings && without.readings == with.readings &&
                            without.readings == healthy.readings;
        const LineHealth::Snapshot counters = health.Totals();
        cost.health = HealthLine(counters.total, counters.bufferedBytes);
    }
    cost.plainMBps = Median(plain);
    cost.observedMBps = Median(observed);
    cost.healthMBps = Median(counted);
    return cost;
}


}  // namespace

int main()
{
    std::printf("Receive path: 8-byte chunks, E/O/V/C drained after each, report texts and channel statistics\n");
    std::printf("indexed = ReceiveBuffer; plain = rescan from the start on every call (reference)\n\n");

    Case cases[] = {
        {"clean buffer", {}, Traffic(1, 4'000'000, 0), 1'000'000},
        {"stuck frame, junk behind", Backlog(0), Traffic(2, 2'000'000, 12), 200'000},
        {"backlog near capacity", Backlog(RECEIVE_CAPACITY - 5000), Traffic(3, 2'000'000, 0), 16'000},
    };

    bool allSame = true;
    double cleanNs = 0, fullNs = 0, fullRatio = 0, cleanMBps = 0;
    for (Case& c : cases) {
        const Timed indexed = RunFor<Indexed>(c.backlog, c.stream, c.stream.size(), 0.6);
        const Timed plain = Run<Plain>(c.backlog, c.stream, c.referenceSize, 1);
        const Timed indexedSame = RunFor<Indexed>(c.backlog, c.stream, c.referenceSize, 0.3);
        const bool same = indexedSame.outcome == plain.outcome;
        allSame = allSame && same;
        const double ratio = plain.NsPerByte() / indexedSame.NsPerByte();

        std::printf("== %s (backlog %zu bytes at the start)\n", c.name, c.backlog.size());
        std::printf("  indexed: %8.1f ns per wire byte, %7.1f MB/s, %8.0fx line rate   (%.1f MB fed, buffer at end %d bytes)\n",
                    indexed.NsPerByte(), indexed.MegabytesPerSecond(), indexed.bytes / indexed.seconds / LINE_RATE,
                    indexed.bytes / 1e6, indexed.outcome.finalLength);
        std::printf("  plain:   %8.1f ns per wire byte, %7.3f MB/s, %8.0fx line rate   (first %zu bytes of the stream)\n",
                    plain.NsPerByte(), plain.MegabytesPerSecond(), plain.bytes / plain.seconds / LINE_RATE,
                    c.referenceSize);
        std::printf("  indexed on the same %zu bytes: %.1f ns per wire byte; plain / indexed = %.1fx\n",
                    c.referenceSize, indexedSame.NsPerByte(), ratio);
        std::printf("  outputs: indexed %ld messages, %ld text bytes, checksum %016llx, buffer %d bytes %016llx\n",
                    indexedSame.outcome.messages, indexedSame.outcome.textBytes,
                    static_cast<unsigned long long>(indexedSame.outcome.checksum), indexedSame.outcome.finalLength,
                    static_cast<unsigned long long>(indexedSame.outcome.bufferChecksum));
        std::printf("           plain   %ld messages, %ld text bytes, checksum %016llx, buffer %d bytes %016llx  -> %s\n\n",
                    plain.outcome.messages, plain.outcome.textBytes,
                    static_cast<unsigned long long>(plain.outcome.checksum), plain.outcome.finalLength,
                    static_cast<unsigned long long>(plain.outcome.bufferChecksum), same ? "identical" : "DIFFERENT");

        if (&c == &cases[0]) {
            cleanNs = indexed.NsPerByte();
            cleanMBps = indexed.MegabytesPerSecond();
        }
        if (&c == &cases[2]) {
            fullNs = indexed.NsPerByte();
            fullRatio = ratio;
        }
    }

    // The same clean traffic through the reader's whole pass, with and without the typed stream.
    const Bytes clean(cases[0].stream.begin(), cases[0].stream.begin() + 1'000'000);
    const StreamCost stream = MeasureStreamCost(clean, 9);
    std::printf("== typed stream: the reader's pass (ProcessReadResult, plain worker host), 8-byte reads of the "
                "clean traffic, %zu bytes, 9 alternating rounds, medians\n", clean.size());
    std::printf("  no observer:              %7.1f MB/s\n", stream.plainMBps);
    std::printf("  observer counting events: %7.1f MB/s   (%.3f events per wire byte)\n", stream.observedMBps,
                stream.eventsPerByte);
    std::printf("  line-health counters:     %7.1f MB/s\n", stream.healthMBps);
    std::printf("    %s\n", stream.health.c_str());
    std::printf("  readings and deviations of the three: %s\n\n", stream.sameReadings ? "identical" : "DIFFERENT");

    std::printf("== goals\n");
    std::printf("  full backlog / clean, indexed:   %6.2fx   goal <= 2x     %s\n", fullNs / cleanNs,
                Verdict(fullNs / cleanNs <= 2.0));
    std::printf("  plain / indexed at full backlog: %6.1fx   goal >= 20x    %s\n", fullRatio, Verdict(fullRatio >= 20.0));
    std::printf("  clean throughput:                %6.1f MB/s = %.0fx line rate   goal >= 1000x (5.76 MB/s)   %s\n",
                cleanMBps, cleanMBps * 1e6 / LINE_RATE, Verdict(cleanMBps * 1e6 / LINE_RATE >= 1000.0));
    std::printf("  stream cost (no observer / observer - 1): %+5.1f%%   goal <= 10%%   %s\n", 100.0 * stream.Cost(),
                Verdict(stream.Cost() <= 0.10));
    std::printf("  line-health cost (counting observer / counters - 1): %+5.1f%%   goal <= 5%%   %s"
                "   (over no observer: %+5.1f%%)\n",
                100.0 * stream.HealthCost(), Verdict(stream.HealthCost() <= 0.05),
                100.0 * stream.HealthCostOverPlain());
    std::printf("  outputs of indexed and plain:    %s\n", allSame ? "identical in every case" : "DIFFERENT");
    return allSame && stream.sameReadings ? 0 : 1;
}
