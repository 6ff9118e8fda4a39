// The receive path as the reader runs it: 8-byte chunks appended to the
// receive buffer, E, O, V and C drained after each, report texts built and
// the channel statistics updated. Measured with the indexed ReceiveBuffer
// and with the plain rescanning extraction (ReferenceExtract.h), in three
// states of the buffer: clean; a frame no one takes stuck at the front with
// junk arriving behind it; a backlog near the buffer's capacity.
// Prints figures as ratios measured in the same run.
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ReferenceExtract.h"
#include "protocol/Codewords.h"
#include "protocol/CommandFrames.h"
#include "protocol/ReceiveBuffer.h"
#include "protocol/ResponseReports.h"
#include "stats/ChannelStats.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr double LINE_RATE = 5760.0;  // bytes per second at 57600 baud, 10 bits a byte
constexpr int CHUNK = 8;
constexpr std::uint8_t kTypes[] = {'E', 'O', 'V', 'C'};

class Random {
public:
    explicit Random(std::uint64_t seed) : m_engine(seed) {}
    int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_engine); }
    bool Chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(m_engine) < p; }
    std::uint8_t NonMarker()
    {
        for (;;) {
            const auto byte = static_cast<std::uint8_t>(Between(0, 255));
            if (byte != FRAME_START && byte != FRAME_END)
                return byte;
        }
    }

private:
    std::mt19937_64 m_engine;
};

void AppendFrame(Bytes& stream, const Bytes& message, Random& random, double flipRate)
{
    stream.push_back(FRAME_START);
    for (const std::uint8_t byte : message) {
        std::uint8_t pair[2];
        EncodeByte(byte, pair[0], pair[1]);
        for (std::uint8_t codeword : pair) {
            if (flipRate > 0 && random.Chance(flipRate))
                codeword ^= static_cast<std::uint8_t>(1u << random.Between(0, 7));
            stream.push_back(codeword);
        }
    }
    stream.push_back(FRAME_END);
}

// What the instrument sends: mostly 16-channel value reports (134 bytes on
// the wire each), some error and success responses and comments; 1% of the
// codewords with one bit changed; up to maxJunk junk bytes after each frame.
Bytes Traffic(std::uint64_t seed, std::size_t size, int maxJunk)
{
    Random random(seed);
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
        AppendFrame(stream, message, random, 0.01);
        for (int i = random.Between(0, maxJunk); i > 0; --i)
            stream.push_back(random.NonMarker());
    }
    return stream;
}

// A frame of a type no one asks for, then (for the full case) more such
// frames and junk up to `size` bytes.
Bytes Backlog(std::size_t size)
{
    Random random(99);
    Bytes backlog;
    AppendFrame(backlog, {'X', 1, 2}, random, 0.0);
    while (backlog.size() < size) {
        Bytes message = {'X'};
        for (int i = random.Between(1, 6); i > 0; --i)
            message.push_back(static_cast<std::uint8_t>(random.Between(0, 255)));
        AppendFrame(backlog, message, random, 0.0);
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
            for (const std::uint8_t type : kTypes)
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

    std::printf("== goals\n");
    std::printf("  full backlog / clean, indexed:   %6.2fx   goal <= 2x     %s\n", fullNs / cleanNs,
                Verdict(fullNs / cleanNs <= 2.0));
    std::printf("  plain / indexed at full backlog: %6.1fx   goal >= 20x    %s\n", fullRatio, Verdict(fullRatio >= 20.0));
    std::printf("  clean throughput:                %6.1f MB/s = %.0fx line rate   goal >= 1000x (5.76 MB/s)   %s\n",
                cleanMBps, cleanMBps * 1e6 / LINE_RATE, Verdict(cleanMBps * 1e6 / LINE_RATE >= 1000.0));
    std::printf("  outputs of indexed and plain:    %s\n", allSame ? "identical in every case" : "DIFFERENT");
    return allSame ? 0 : 1;
}
