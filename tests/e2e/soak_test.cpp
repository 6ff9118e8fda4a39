// Fault-injection soak: the console core (its state, port, reader and the
// idle Hello sender, connected like the Connect button) against velmora-sim
// streaming as fast as the line takes, for a bounded time per fault kind,
// on a paced line (57600 baud) and an unpaced one. What the simulator says
// it wrote (--record) is compared with what the console reported.
//
// What the line can guarantee. A codeword has bit 7 clear; the markers are
// 0x81 and 0xF1. A single flipped bit (any of bits 0..7) never makes a
// marker (0x01 and 0x71 are no codewords) and is corrected, so every frame
// with single-bit errors only, junk in front of it (never a marker) or an
// unknown frame beside it must be reported with its true content. The
// simulator flips two bits only among bits 0..6: such a codeword is still
// below 0x80, so framing is never disturbed; it decodes to a wrong nibble,
// so the damaged frame is reported garbled (perhaps as another type) or not
// at all, and no other frame may suffer. (On a real line two flips that
// include bit 7 can make a marker out of 0x00 or 0x70; that damage stays
// inside the frame's own span too: see tests/console_bad_input_test.cpp.)
// So: no undamaged frame may be lost or changed, and each damaged frame may
// cost at most its own report.
//
// VELMORA_SOAK_SECONDS sets the streaming time of each run (default 3; 7
// fault kinds on two lines make 14 runs). Nothing here assumes a rate: the
// expectations follow from what was actually sent.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <map>
#include <thread>

#include "support/ConsoleProbe.h"
#include "console/ClientDlg.h"
#include "e2e/E2eSupport.h"
#include "e2e/FrameRecord.h"
#include "e2e/ProcessResources.h"
#include "platform/Locks.h"
#include "health/LineHealth.h"
#include "support/ConsoleReports.h"

using namespace e2e;
using velmoratest::ConsoleReports;

namespace {

// The bound on the memory of the whole test process, console included, at
// any time of any run (VmRSS; the heap in use under a sanitizer).
constexpr long kMemoryBoundKiB = 300 * 1024;
// After the stream was stopped: the simulator's last frame is the comment
// "stream off"; once it is in the record and every frame recorded before it
// has been reported, the console has read everything that counts. Should
// that comment be damaged, a line on which nothing moved for this long is
// taken as read to its end.
constexpr auto kQuietAfterStop = 2s;
constexpr auto kDrainPatience = 30s;
const std::vector<std::uint8_t> kStreamOff = {'C', 's', 't', 'r', 'e', 'a', 'm', ' ', 'o', 'f', 'f'};

double SoakSeconds()
{
    const char* text = std::getenv("VELMORA_SOAK_SECONDS");
    const double seconds = text ? std::strtod(text, nullptr) : 3.0;
    return seconds >= 0.5 ? seconds : 3.0;
}

struct FaultKind {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> marks;  // the record's names of the faults, each of which must show up
};

const std::vector<FaultKind>& FaultKinds()
{
    static const std::vector<FaultKind> kinds = {
        {"none", {}, {}},
        {"flip", {"--flip", "0.02"}, {"flip"}},
        {"junk", {"--junk", "0.3"}, {"junk"}},
        {"unknown", {"--unknown", "0.3"}, {"unknown"}},
        {"chunks", {"--chunks"}, {}},  // leaves no mark in the record
        {"flip2", {"--flip2", "0.005"}, {"flip2"}},
        {"all", {"--flip", "0.02", "--junk", "0.3", "--unknown", "0.3", "--chunks", "--flip2", "0.005"},
         {"flip", "junk", "unknown", "flip2"}},
    };
    return kinds;
}

// Sent frames against reported ones, type by type in line order, settled as
// both come in so that a long run keeps only what is still open.
class FrameLedger {
public:
    using Bytes = std::vector<std::uint8_t>;

    void AddSent(const RecordedFrame& frame)
    {
        if (frame.message.empty())
            return;
        sawStreamOff = sawStreamOff || frame.message == kStreamOff;
        for (const std::string& fault : frame.injected)
            ++marks[fault];
        // Junk goes in front of a frame, two codewords carry each message byte.
        const long long width = 2 + 2 * static_cast<long long>(frame.message.size());
        wireBytes += frame.junk + width;
        junk += frame.junk;
        if (frame.Has("unknown")) {
            ++unknownFrames;  // no console asks for them
            unknownBytes += width;
            return;
        }
        ++sent;
        sentFrameBytes += width;
        flips += frame.flips;
        flips2 += frame.flips2;
        if (frame.Has("flip2")) {
            flipsInDamaged += frame.flips;
            // A codeword with two flipped bits always decodes to another
            // nibble: this frame cannot come out with its true content.
            ++damaged;
            return;
        }
        m_expected[frame.message[0]].push_back(frame.message);
    }

    void AddReported(Bytes message)
    {
        ++reported;
        const std::uint8_t type = message[0];
        m_reported[type].push_back(std::move(message));
    }

    // Takes every expected frame that has been reported. A report passed over
    // on the way stands for no frame sent: garbled. With `final`, an expected
    // frame not reported is lost.
    void Settle(bool final)
    {
        for (auto& [type, expected] : m_expected) {
            std::deque<Bytes>& reports = m_reported[type];
            while (!expected.empty()) {
                std::size_t at = 0;
                while (at < reports.size() && reports[at] != expected.front())
                    ++at;
                if (at < reports.size()) {
                    garbled += static_cast<long long>(at);
                    reports.erase(reports.begin(), reports.begin() + static_cast<long>(at) + 1);
                    ++intact;
                } else if (final) {
                    ++lostUndamaged;
                    if (lostExamples.size() < 5)
                        lostExamples.push_back(expected.front());
                } else {
                    break;  // not reported yet
                }
                expected.pop_front();
            }
        }
        if (final)
            for (auto& [type, reports] : m_reported) {
                garbled += static_cast<long long>(reports.size());
                reports.clear();
            }
    }

    long long sent = 0, reported = 0, intact = 0, damaged = 0, garbled = 0, lostUndamaged = 0;
    long long unknownFrames = 0;
    // What the line carried, from the record: all bytes, the bytes of E, O,
    // V and C frames and of X frames, junk bytes, and flipped codewords
    // (one bit, two bits, one bit in frames that also have two).
    long long wireBytes = 0, sentFrameBytes = 0, unknownBytes = 0, junk = 0;
    long long flips = 0, flips2 = 0, flipsInDamaged = 0;
    bool sawStreamOff = false;
    std::map<std::string, long long> marks;
    std::vector<Bytes> lostExamples;

    // Frames sent intact (or with corrected faults) and not reported so far.
    std::size_t Outstanding() const
    {
        std::size_t count = 0;
        for (const auto& [type, expected] : m_expected)
            count += expected.size();
        return count;
    }

private:
    std::map<std::uint8_t, std::deque<Bytes>> m_expected;
    std::map<std::uint8_t, std::deque<Bytes>> m_reported;
};

struct SoakRun {
    std::string kind;
    double seconds = 0;
    FrameLedger ledger;
    ConsoleReports::Counts counts;
    LineHealth::Snapshot health;  // the console's line-health counters at the end
    long peakKiB = 0;
};

std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    char digits[4];
    for (std::uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

// The operator's side while the stream runs: now and then a command whose
// answer adds an O, E, V or C frame to the stream, and the refresh tick.
void OperatorStep(CClientDlg& dialog, int step)
{
    CSingleLock lock(&g_csDialog, true);  // the boxes are console state
    switch (step % 4) {
    case 0:
        dialog.OnSendHello();  // O "VelmoraSim 1.0"
        break;
    case 1:
        ConsoleProbe(dialog).m_strCmd = "Z";  // E "unknown command Z"
        ConsoleProbe(dialog).m_strNumPr = "0";
        dialog.OnSendGeneral();
        break;
    case 2:
        ConsoleProbe(dialog).m_strSingleArg = "3";  // V with channel 3 alone
        dialog.OnSendSingle();
        break;
    default:
        ConsoleProbe(dialog).m_strCntnsArg = "1";  // O "9", C "stream on"; the stream goes on
        dialog.OnSendCntns();
        break;
    }
    dialog.OnTimer(REFRESH_TIMER_ID);
}

SoakRun RunOne(const FaultKind& kind, bool paced, int seed, double seconds)
{
    SoakRun result;
    result.kind = kind.name;
    TempDir dir;
    const std::string recordPath = dir.Path() + "/record.jsonl";
    std::vector<std::string> options = {"--stream-at-start", "--rate", "0", "--seed", std::to_string(seed),
                                        "--record", recordPath};
    if (paced)
        options.insert(options.end(), {"--baud", "57600"});
    options.insert(options.end(), kind.options.begin(), kind.options.end());
    Simulator sim(options);
    EXPECT_TRUE(Contains(sim.Announcement(), "velmora-sim: COM9 -> ")) << sim.Announcement();
    ::setenv("VELMORA_PORTS", sim.PortDirectory().c_str(), 1);

    ConsoleReports reports;  // outlives the console's workers
    RecordTail record(recordPath);
    FrameLedger& ledger = result.ledger;
    auto collect = [&] {
        for (const RecordedFrame& frame : record.ReadNew())
            ledger.AddSent(frame);
        for (std::vector<std::uint8_t>& message : reports.TakeReports())
            ledger.AddReported(std::move(message));
        ledger.Settle(false);
        result.peakKiB = std::max(result.peakKiB, MemoryInUseKiB());
    };
    {
        CClientDlg dialog;
        reports.Attach(dialog);
        dialog.StartWorkers();
        dialog.OnConnect();
        EXPECT_EQ(reports.LastCommandLog(), "Com port opened\r\n");

        const auto start = Clock::now();
        const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        for (int step = 0; Clock::now() < end; ++step) {
            std::this_thread::sleep_for(100ms);
            if (step % 3 == 2)
                OperatorStep(dialog, step / 3);
            collect();
        }
        result.seconds = std::chrono::duration<double>(Clock::now() - start).count();

        // Stop the stream and let the console read what is still on the line.
        {
            CSingleLock lock(&g_csDialog, true);
            ConsoleProbe(dialog).m_strCntnsArg = "0";
            dialog.OnSendCntns();
        }
        const auto drainDeadline = Clock::now() + kDrainPatience;
        long lastRecordBytes = -1;
        auto lastGrowth = Clock::now();
        for (;;) {
            std::this_thread::sleep_for(100ms);
            collect();
            const auto now = Clock::now();
            if (record.Bytes() != lastRecordBytes) {
                lastRecordBytes = record.Bytes();
                lastGrowth = now;
            }
            if (ledger.sawStreamOff && ledger.Outstanding() == 0)
                break;
            const auto lastActivity = reports.Snapshot().lastActivity;
            if (now - std::max(lastGrowth, lastActivity) >= kQuietAfterStop)
                break;
            if (now >= drainDeadline) {
                ADD_FAILURE() << kind.name << ": the line did not fall quiet after the stream was stopped";
                break;
            }
        }
        dialog.OnDisconnect();
        dialog.StopWorkers();
        result.health = ConsoleProbe(dialog).m_lineHealth.Totals();
    }  // the workers end here
    collect();
    ledger.Settle(true);
    result.counts = reports.Snapshot();
    EXPECT_EQ(record.Malformed(), 0);
    ::unsetenv("VELMORA_PORTS");
    return result;
}

// Every injected fault lands in the line-health counter that names it.
void CheckHealth(const SoakRun& run)
{
    const FrameLedger& ledger = run.ledger;
    const LineCounters& c = run.health.total;
    const long long frames = static_cast<long long>(c.frames[0] + c.frames[1] + c.frames[2] + c.frames[3]);
    const auto n = [](std::uint64_t value) { return static_cast<long long>(value); };
    // Every byte written was read, and every byte read is accounted for.
    EXPECT_EQ(n(c.bytesRead), ledger.wireBytes);
    EXPECT_EQ(n(c.bytesRead), n(c.frameBytes + c.junkBytes + c.interruptedBytes + c.overflowBytes) +
                                  n(run.health.bufferedBytes));
    EXPECT_EQ(frames, ledger.reported) << "frames taken against reports";
    // The simulator's two-bit flips stay below bit 7, so they too land one
    // bit from some codeword: corrected, to a wrong nibble. Nothing it sends
    // is unreadable.
    EXPECT_EQ(c.unreadableCodewords, 0u);
    if (ledger.damaged == 0) {
        EXPECT_EQ(n(c.correctedCodewords), ledger.flips) << "single-bit flips in the frames taken";
        EXPECT_EQ(n(c.frameBytes), ledger.sentFrameBytes);
        EXPECT_EQ(c.seqGaps, 0u) << "no report was lost";
        EXPECT_EQ(c.seqRepeats, 0u);
    } else {
        // A frame with two-bit flips is taken as what it decodes to, or not
        // at all when its type letter turned into one no one asks for.
        EXPECT_GE(n(c.correctedCodewords), ledger.flips - ledger.flipsInDamaged);
        EXPECT_LE(n(c.correctedCodewords), ledger.flips + ledger.flips2);
    }
    if (ledger.unknownFrames == 0 && ledger.damaged == 0) {
        EXPECT_EQ(n(c.junkBytes), ledger.junk);
        EXPECT_EQ(c.interruptedBytes + c.overflowBytes + run.health.bufferedBytes, 0u);
    } else {
        // X frames are never taken: they, and the junk caught behind them,
        // leave as dropped bytes or wait in the buffer.
        EXPECT_LE(n(c.junkBytes), ledger.junk + ledger.unknownBytes);
        EXPECT_EQ(n(c.junkBytes + c.interruptedBytes + c.overflowBytes + run.health.bufferedBytes),
                  ledger.wireBytes - n(c.frameBytes));
        if (ledger.damaged == 0) {
            EXPECT_EQ(n(c.junkBytes + c.interruptedBytes + c.overflowBytes + run.health.bufferedBytes),
                      ledger.junk + ledger.unknownBytes);
        }
    }
}

void CheckRun(const SoakRun& run, const FaultKind& kind)
{
    SCOPED_TRACE(run.kind);
    const FrameLedger& ledger = run.ledger;
    // Far below what any line carries in half a second: the run really ran.
    EXPECT_GE(ledger.sent, 10);
    for (const std::string& mark : kind.marks) {
        EXPECT_GT(ledger.marks.count(mark) ? ledger.marks.at(mark) : 0, 0) << mark << " was never injected";
    }
    EXPECT_EQ(ledger.lostUndamaged, 0) << "frames sent intact or with single-bit errors must all be reported";
    for (const auto& message : ledger.lostExamples)
        ADD_FAILURE() << "lost: " << Hex(message);
    EXPECT_EQ(ledger.intact + ledger.damaged, ledger.sent);
    EXPECT_LE(ledger.garbled, ledger.damaged) << "a damaged frame may cost its own report, nothing more";
    EXPECT_EQ(ledger.reported, ledger.intact + ledger.garbled);
    EXPECT_EQ(run.counts.textMismatches, 0) << "reader texts in the panes that differ from the frames taken";
    EXPECT_EQ(run.counts.readErrors, 0);
    EXPECT_LT(run.peakKiB, kMemoryBoundKiB);
    CheckHealth(run);
}

void PrintTable(const char* line, const std::vector<SoakRun>& runs)
{
    std::printf("\nSoak on the %s line; memory: %s of the whole process, bound %ld MiB\n", line,
                MemoryMeasure(), kMemoryBoundKiB / 1024);
    std::printf("%-8s %6s %8s %9s %8s %8s %8s %8s %9s %9s\n", "fault", "secs", "sent", "reported", "lost",
                "damaged", "garbled", "X-frames", "read KiB", "peak MiB");
    for (const SoakRun& run : runs) {
        const FrameLedger& l = run.ledger;
        std::printf("%-8s %6.1f %8lld %9lld %8lld %8lld %8lld %8lld %9lld %9.1f\n", run.kind.c_str(), run.seconds,
                    l.sent, l.reported, l.sent - l.intact, l.damaged, l.garbled, l.unknownFrames,
                    run.counts.bytesRead / 1024, static_cast<double>(run.peakKiB) / 1024.0);
    }
    std::printf("sent: E/O/V/C frames written; reported: frames the console reported; lost: sent but not\n"
                "reported with their true content; damaged: sent with two-bit flips; garbled: reports of\n"
                "no frame's true content; X-frames: frames of a type no one asks for (never reported).\n");
    std::printf("\nLine health on the %s line: what was injected against what was counted\n", line);
    std::printf("%-8s %9s %7s %9s %6s %6s %6s %6s %8s %9s %6s\n", "fault", "read", "flips", "corrected",
                "flip2", "junk", "junk_b", "X-byte", "interr_b", "overfl+buf", "gaps");
    for (const SoakRun& run : runs) {
        const FrameLedger& l = run.ledger;
        const LineCounters& c = run.health.total;
        std::printf("%-8s %9llu %7lld %9llu %6lld %6lld %6llu %6lld %8llu %9llu %6llu\n", run.kind.c_str(),
                    static_cast<unsigned long long>(c.bytesRead), l.flips,
                    static_cast<unsigned long long>(c.correctedCodewords), l.flips2, l.junk,
                    static_cast<unsigned long long>(c.junkBytes), l.unknownBytes,
                    static_cast<unsigned long long>(c.interruptedBytes),
                    static_cast<unsigned long long>(c.overflowBytes + run.health.bufferedBytes),
                    static_cast<unsigned long long>(c.seqGaps));
    }
    std::printf("flips, flip2, junk, X-byte: injected (codewords, codewords, bytes, bytes of X frames);\n"
                "read, corrected, junk_b, interr_b, overfl+buf, gaps: the console's counters.\n");
    std::fflush(stdout);
}

void Soak(bool paced)
{
    const double seconds = SoakSeconds();
    std::vector<SoakRun> runs;
    int seed = paced ? 101 : 1;
    for (const FaultKind& kind : FaultKinds()) {
        runs.push_back(RunOne(kind, paced, seed++, seconds));
        CheckRun(runs.back(), kind);
    }
    PrintTable(paced ? "paced (57600 baud)" : "unpaced", runs);
}

}  // namespace

TEST(FaultSoak, PacedLine)
{
    Soak(true);
}

TEST(FaultSoak, UnpacedLine)
{
    Soak(false);
}
