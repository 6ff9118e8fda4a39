// Bad input at the console's two doors: what the operator types into the
// port box, a port someone else holds, and what arrives on the line between
// good frames (noise, broken and damaged frames, floods, silence). Each case
// here backs a row of docs/bad-input.md.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "support/ConsoleProbe.h"
#include "console/ClientDlg.h"
#include "platform/Locks.h"
#include "support/ConsolePanes.h"
#include "support/ConsoleReports.h"
#include "support/PtyInstrument.h"
#include "support/TempPortDirectory.h"
#include "workers/PlainWorkerHost.h"
#include "workers/ReaderThread.h"
#include "workers/ReceiveContext.h"

namespace {

using namespace velmoratest;

std::string CreateFailure(int error)
{
    return "Error creating file for port.\r\n" + SystemErrorText(static_cast<std::uint32_t>(error)).Str();
}

// --- the port box ---

TEST(BadPortBox, EveryTextReachesTheSixteenBitPortItsDigitsName)
{
    TempPortDirectory ports;
    PtyInstrument zero, nine;
    ASSERT_TRUE(zero.IsValid() && nine.IsValid());
    ports.Link(0, zero.SlavePath());
    ports.Link(9, nine.SlavePath());

    struct Case {
        const char* box;
        int reached;  // 0 or 9: the line that receives Hello; -1: Connect fails
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 0},                    // no digits
        {"COM9", 0},                   // the name is no number: digits must come first
        {" 9", 9},
        {"9abc", 9},
        {"65545", 9},                  // 9 + 65536: only the low 16 bits count
        {"4294967305", 9},             // 2^32 + 9: wraps in 32 bits, then 16
        {"-1", -1},                    // COM-1: no such port
        {"32768", -1},                 // low 16 bits read as signed: COM-32768:
        {"99999999999999999999", -1},  // wraps to 0x630FFFFF: low 16 bits are -1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("port box \"") + c.box + "\"");
        CClientDlg dialog;
        {
            CSingleLock lock(&g_csDialog, true);
            ConsoleProbe(dialog).m_strPort = c.box;
        }
        dialog.OnConnect();
        if (c.reached < 0) {
            EXPECT_EQ(ComRespOf(dialog), CreateFailure(ENOENT));
            EXPECT_EQ(MessagesOf(dialog), CreateFailure(ENOENT));
            EXPECT_FALSE(PortOpenOf(dialog));
            continue;
        }
        ASSERT_EQ(ComRespOf(dialog), "Com port opened\r\n");
        dialog.OnSendHello();
        const PtyInstrument& reached = c.reached == 0 ? zero : nine;
        const PtyInstrument& other = c.reached == 0 ? nine : zero;
        EXPECT_EQ(reached.Receive(4), (Bytes{129, 70, 37, 241}));
        EXPECT_TRUE(other.Receive(1, std::chrono::milliseconds(50)).empty());
        dialog.OnDisconnect();
    }
}

TEST(BadPortBox, APortAnotherProgramHoldsIsRefusedUntilItLetsGo)
{
    TempPortDirectory ports;
    PtyInstrument instrument;
    ASSERT_TRUE(instrument.IsValid());
    ports.Link(9, instrument.SlavePath());

    // Another program takes COM9 first and keeps it until told to let go.
    int held[2], letGo[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(letGo), 0);
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        close(held[0]);
        close(letGo[1]);  // so that the test's close is the end of the pipe
        CComPort port;
        CString log;
        const char opened = port.Open(log, 9) == 0 ? '1' : '0';
        (void)!write(held[1], &opened, 1);
        char ignored;
        (void)!read(letGo[0], &ignored, 1);  // until the test closes its end
        _exit(0);
    }
    close(held[1]);
    close(letGo[0]);
    char opened = 0;
    ASSERT_EQ(read(held[0], &opened, 1), 1);
    ASSERT_EQ(opened, '1');

    CClientDlg dialog;
    dialog.OnConnect();
    EXPECT_EQ(ComRespOf(dialog), CreateFailure(EBUSY));
    EXPECT_FALSE(PortOpenOf(dialog));

    close(letGo[1]);
    int status = 0;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    close(held[0]);
    dialog.OnConnect();
    EXPECT_EQ(ComRespOf(dialog).rfind("Com port opened\r\n", 0), 0u);
    dialog.OnSendHello();
    EXPECT_EQ(instrument.Receive(4), (Bytes{129, 70, 37, 241}));
}

// --- the line: noise between two good frames, fed as the reader reads ---

// The wire bytes of a message whose codeword at `index` (0 = the first after
// the start marker) is replaced.
Bytes WithCodeword(const Bytes& message, std::size_t index, std::uint8_t replacement)
{
    Bytes frame = EncodeFrame(message);
    frame[1 + index] = replacement;
    return frame;
}

struct NoiseCase {
    const char* name;
    Bytes noise;
    std::vector<Bytes> alsoReported;  // besides the two good frames
    bool fillsTheBuffer = false;
};

std::vector<NoiseCase> NoiseCases()
{
    Bytes overlong{'C'};
    overlong.resize(1001, 'z');  // 2002 codeword bytes: more than one frame may carry
    Bytes unknownFlood;
    for (std::uint8_t i = 0; unknownFlood.size() < RECEIVE_CAPACITY * 3 / 2; ++i) {
        const Bytes frame = EncodeFrame({'X', i});
        unknownFlood.insert(unknownFlood.end(), frame.begin(), frame.end());
        unknownFlood.push_back(static_cast<std::uint8_t>(0x20 + i % 64));  // and a junk byte
    }
    // The high codeword of 0x05 is 0x00; two flipped bits (0 and 7) make it a
    // start marker: the tail of the frame becomes a frame of its own.
    const Bytes phantomStart = WithCodeword({'C', 0x05, 'O', 'k'}, 3, FRAME_START);
    // The low codeword of 0x0E is 0x70; bits 0 and 7 make it an end marker:
    // the frame ends early, the rest is junk with a stray end.
    const Bytes earlyEnd = WithCodeword({'C', 'h', 0x0E, 'i'}, 4, FRAME_END);
    Bytes startHit = EncodeFrame({'O', 's'});
    startHit.front() ^= 0x01;  // a single flipped bit in a marker
    Bytes endHit = EncodeFrame({'O', 'e'});
    endHit.back() ^= 0x01;

    return {
        {"junk", {0x01, 0x7E, 0xFF, 0x80, 0x20}, {}},
        {"stray end markers", {FRAME_END, 0x09, FRAME_END}, {}},
        {"a start marker without end (interrupted frame)", {FRAME_START, 0x0F, 0x13}, {}},
        {"start markers only", {FRAME_START, FRAME_START, FRAME_START}, {}},
        {"empty frame", {FRAME_START, FRAME_END}, {}},
        {"frame of a single codeword", {FRAME_START, 0x46, FRAME_END}, {}},
        {"frame of an unknown type", EncodeFrame({'X', 1, 2}), {}},
        {"overlong frame", EncodeFrame(overlong), {}},
        {"value report ending in a partial group", EncodeFrame({'V', 7, 1, 2, 0, 9, 4}), {{'V', 7, 1, 2, 0, 9, 4}}},
        {"value report of the letter alone", EncodeFrame({'V'}), {{'V'}}},
        {"start marker hit by a flipped bit", startHit, {}},
        {"end marker hit by a flipped bit", endHit, {}},
        {"two flips make a start marker inside a frame", phantomStart, {{'O', 'k'}}},
        {"two flips make an end marker inside a frame", earlyEnd, {{'C', 'h'}}},
        {"flood of unknown frames and junk past the receive capacity", unknownFlood, {}, true},
    };
}

TEST(BadLineInput, NoiseCostsNoGoodFrameAndShowsOnlyWhatItCarries)
{
    const Bytes before = {'V', 1, 3, 0xD2, 0x04, 5};  // channel 3 reads 1234
    const Bytes after = {'E', 'b', 'y', 'e'};
    for (const NoiseCase& c : NoiseCases()) {
        SCOPED_TRACE(c.name);
        PlainWorkerHost host;
        ReceiveContext context;
        context.m_pDialog = &host;
        ConsoleReports reports;
        reports.Attach(context, host);

        Bytes stream = EncodeFrame(before);
        stream.insert(stream.end(), c.noise.begin(), c.noise.end());
        const Bytes tail = EncodeFrame(after);
        stream.insert(stream.end(), tail.begin(), tail.end());
        // As the reader takes them: at most 8 bytes a read, each followed by a
        // full drain.
        int fullest = 0;
        for (std::size_t at = 0; at < stream.size(); at += 8) {
            CString log;
            const int n = static_cast<int>(std::min<std::size_t>(8, stream.size() - at));
            ProcessReadResult(context, stream.data() + at, n, log);
            ASSERT_LE(context.m_nLength, RECEIVE_CAPACITY);
            fullest = std::max(fullest, context.m_nLength);
        }
        if (c.fillsTheBuffer) {
            EXPECT_GT(fullest, RECEIVE_CAPACITY - 100);
        }

        std::vector<Bytes> expected = c.alsoReported;
        expected.push_back(before);
        expected.push_back(after);
        std::vector<Bytes> got = reports.TakeReports();
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);
        const ConsoleReports::Counts counts = reports.Snapshot();
        EXPECT_EQ(counts.textMismatches, 0) << "pane texts that are not what the frames carry";
        EXPECT_EQ(counts.bytesRead, static_cast<long long>(stream.size()));
        EXPECT_EQ(host.m_strRead[3], "1234");
    }
}

TEST(BadLineInput, ASilentLinePostsNothingAndStopsPromptly)
{
    TempPortDirectory ports;
    PtyInstrument instrument;
    ASSERT_TRUE(instrument.IsValid());
    ports.Link(9, instrument.SlavePath());
    CClientDlg dialog;
    std::vector<std::string> posted;
    dialog.SetPostObserver([&posted](Pane, const CString& text) { posted.push_back(text.Str()); });
    dialog.StartWorkers();
    dialog.OnConnect();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // some five reads time out
    {
        CSingleLock lock(&g_csDialog, true);
        EXPECT_EQ(posted, (std::vector<std::string>{"Com port opened\r\n", "Com port opened\r\n"}));
    }
    const auto start = std::chrono::steady_clock::now();
    dialog.StopWorkers();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
