/*
 * Checks how bytes read from the port become text in the console's panes and values in its boxes.
 * The first half calls ProcessReadResult on the test's own thread, with a plain host that records
 * each post, so the order of posts can be compared exactly. The second half starts the real
 * workers of a CClientDlg on a pseudo-terminal linked as port 9 and waits for the results to show,
 * as they come from another thread. Within a ReadResult test the receive context carries
 * unfinished bytes from one call to the next, while every test starts with fresh objects.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/ConsoleProbe.h"
#include "console/ClientDlg.h"
#include "platform/Locks.h"
#include "protocol/ResponseReports.h"
#include "support/ConsolePanes.h"
#include "support/ConsoleReports.h"
#include "support/PtyInstrument.h"
#include "support/TempPortDirectory.h"
#include "support/WaitFor.h"
#include "workers/PlainWorkerHost.h"
#include "workers/ReaderThread.h"
#include "workers/ReceiveContext.h"

namespace {

using namespace velmoratest;
using Posting = std::pair<Pane, std::string>;
using Clock = std::chrono::steady_clock;

// These are messages before encoding; EncodeFrame makes the wire bytes. The first byte is the type
// letter that decides the heading and the pane: E for errors, O for successes, V for values, C for
// comments.
const Bytes kErrorMessage = {'E', '1', '2'};
const Bytes kSuccessMessage = {'O', 7, 'k'};
// Sequence number 9; channel 3 = 1234 (aux 5); channel 20 = 2 (aux 0).
const Bytes kValueMessage = {'V', 9, 3, 0xD2, 0x04, 5, 20, 2, 0, 0};
const Bytes kCommentMessage = {'C', 'h', 'i'};

// Builds the expected chunk line on its own, without the console's formatter. The bytes 79 and 7
// give "Read:79 7 " and a line end: the last number has a space behind it too.
std::string ReadLineOf(const Bytes& chunk)
{
    std::string line = "Read:";
    for (std::uint8_t byte : chunk)
        line += std::to_string(byte) + " ";
    return line + "\r\n";
}

// Uses the program's own formatter, so the tests below check which reports come, where and in what
// order, not their wording.
std::string ResponseText(const char* heading, const Bytes& message)
{
    return FormatResponseReport(heading, message.data(), static_cast<int>(message.size())).Str();
}

// The line a value report leaves in the Messages pane; its decoded groups go to ComResp through
// ValueGroupsText.
std::string ValuesReportedText(const Bytes& message)
{
    return FormatValuesReported(message.data(), static_cast<int>(message.size())).Str();
}

std::string ValueGroupsText(const Bytes& message)
{
    return FormatValueGroups(ParseValueReport(message.data(), static_cast<int>(message.size()))).Str();
}

// --- one read result, without threads or a console ---

class ReadResult : public ::testing::Test {
protected:
    // The context reaches the host through m_pDialog, so both must be joined before the first
    // Process. The callback stores each post as it is made, which keeps the order.
    ReadResult()
    {
        context.m_pDialog = &host;
        host.m_onPost = [this](Pane pane, const CString& text) { posted.emplace_back(pane, text.Str()); };
    }

    // Stands for one read of the port: chunk holds the bytes it brought, possibly none, and log a
    // text to be posted with them, such as a read error.
    void Process(const Bytes& chunk, CString log = CString())
    {
        ProcessReadResult(context, chunk.data(), static_cast<int>(chunk.size()), log);
    }

    PlainWorkerHost host;
    ReceiveContext context;
    std::vector<Posting> posted;
};

TEST_F(ReadResult, ChunkLogFirstThenErrorsBeforeValuesWhateverTheWireOrder)
{
    const Bytes chunk = Concat(EncodeFrame(kValueMessage), EncodeFrame(kErrorMessage));
    Process(chunk);
    // The value frame came first on the wire, yet the error is posted before it. One value report
    // gives two posts, in two panes.
    const std::vector<Posting> expected = {
        {Pane::Messages, ReadLineOf(chunk)},
        {Pane::Messages, ResponseText("Response Error:", kErrorMessage)},
        {Pane::Messages, ValuesReportedText(kValueMessage)},
        {Pane::ComResp, ValueGroupsText(kValueMessage)},
    };
    EXPECT_EQ(posted, expected);
    // The low byte comes first: 0xD2 + 0x04 * 256 = 210 + 1024 = 1234.
    EXPECT_EQ(host.m_strRead[3], "1234");
    EXPECT_EQ(context.m_nLength, 0);
}

TEST_F(ReadResult, EveryByteValueIsWrittenInDecimalInTheChunkLine)
{
    // One, two and three digits, and the edges between them.
    for (const Bytes& chunk : {Bytes{0, 9, 10, 99, 100, 255}, Bytes{1, 42, 200, 7, 19, 250, 101, 11}}) {
        // The context is not cleared with the posts, but neither chunk holds a frame start, so no
        // report can come of them.
        posted.clear();
        Process(chunk);
        ASSERT_FALSE(posted.empty());
        EXPECT_EQ(posted.front(), (Posting{Pane::Messages, ReadLineOf(chunk)}));
    }
}

TEST_F(ReadResult, AllFourTypesDrainInTheOrderErrorSuccessValuesComments)
{
    // One success lies in front of the error on the wire and one behind it. Both must come out
    // together after the error, which shows that a type is drained completely before the next one.
    const Bytes chunk = Concat(EncodeFrame(kCommentMessage), EncodeFrame(kSuccessMessage), EncodeFrame(kErrorMessage),
                               EncodeFrame(kSuccessMessage));
    Process(chunk);
    const std::vector<Posting> expected = {
        {Pane::Messages, ReadLineOf(chunk)},
        {Pane::Messages, ResponseText("Response Error:", kErrorMessage)},
        {Pane::Messages, ResponseText("Response Success:", kSuccessMessage)},
        {Pane::Messages, ResponseText("Response Success:", kSuccessMessage)},
        {Pane::Comments, "hi\r\n"},
    };
    EXPECT_EQ(posted, expected);
}

TEST_F(ReadResult, ReadsWithoutBytesPostOnlyTheirErrorLineAndKeepAPartialFrame)
{
    const Bytes frame = EncodeFrame(kSuccessMessage);
    // The cut falls behind the start marker and two codewords, so neither part is a frame by
    // itself.
    const Bytes head(frame.begin(), frame.begin() + 3);
    const Bytes tail(frame.begin() + 3, frame.end());

    Process(head);
    ASSERT_EQ(posted.size(), 1u);  // the chunk line only: no frame yet
    posted.clear();

    Process({}, "Error when reading from serial port.\r\n");  // a failed read
    Process({});                                             // a silent read
    EXPECT_EQ(posted, (std::vector<Posting>{{Pane::Messages, "Error when reading from serial port.\r\n"}}));
    // Neither the failed nor the silent read may touch the three bytes that wait for their tail.
    EXPECT_EQ(context.m_nLength, 3);
    posted.clear();

    Process(tail);
    const std::vector<Posting> expected = {
        {Pane::Messages, ReadLineOf(tail)},
        {Pane::Messages, ResponseText("Response Success:", kSuccessMessage)},
    };
    EXPECT_EQ(posted, expected);
}

TEST_F(ReadResult, ValueReportsFeedTheStatisticsAndTheBoxes)
{
    // Channel 3 reads 100 and then 110: deviation 5; channel 20 is ignored.
    Process(EncodeFrame({'V', 1, 3, 100, 0, 0, 20, 1, 0, 0}));
    // The mean is 105 and both values lie 5 from it, so dividing by the count of 2 gives a
    // deviation of 5; dividing by 1 would give about 7.
    Process(EncodeFrame({'V', 2, 3, 110, 0, 0}));
    EXPECT_EQ(host.m_strRead[3], "110");
    EXPECT_EQ(host.m_strStdev[3], "   5");
    EXPECT_EQ(host.m_channelStats.count[3], 2);
    // The other boxes must still hold their starting text. Channel 20 lies beyond the sixteen
    // boxes and must not land in one of them.
    for (std::size_t channel = 0; channel < 16; ++channel) {
        if (channel != 3) {
            EXPECT_EQ(host.m_strRead[channel], "32768") << channel;
        }
    }
}

// --- the thread on a pseudo-terminal ---

class ReaderThread : public ::testing::Test {
protected:
    // Without a valid pseudo-terminal nothing is linked; each test asserts IsValid() first, so
    // that it fails there and not in a wait.
    ReaderThread()
    {
        if (instrument.IsValid())
            ports.Link(9, instrument.SlavePath());
    }

    TempPortDirectory ports;
    PtyInstrument instrument;
};

TEST_F(ReaderThread, ReportsWhatTheInstrumentSendsWhileThePortIsOpen)
{
    ASSERT_TRUE(instrument.IsValid());
    ConsoleReports reports(true);  // outlives the console's workers
    CClientDlg dialog;
    // Attached before the workers start, so that nothing they report is missed.
    reports.Attach(dialog);
    dialog.StartWorkers();
    dialog.OnConnect();

    const Bytes success = EncodeFrame(kSuccessMessage);
    instrument.Send(success);
    const std::string report = ResponseText("Response Success:", kSuccessMessage);
    ASSERT_TRUE(WaitFor([&] { return MessagesOf(dialog).find(report) != std::string::npos; }));
    // Every byte was read, each chunk logged as it came (the texts are
    // checked against the chunks), before the report.
    EXPECT_EQ(reports.TakeBytesRead(), success);
    EXPECT_EQ(reports.TakeReports(), std::vector<Bytes>{kSuccessMessage});
    const std::string messages = MessagesOf(dialog);
    // The report was posted after the chunk line but stands before it, because the pane puts its
    // newest text at the front.
    EXPECT_LT(messages.find(report), messages.find("Read:"));

    instrument.Send(EncodeFrame({'V', 1, 3, 100, 0, 0}));
    instrument.Send(EncodeFrame({'V', 2, 3, 110, 0, 0}));
    ASSERT_TRUE(WaitFor([&] {
        // The reader thread writes the boxes while this one looks, so each look takes the dialog's
        // lock and gives it up again between tries.
        CSingleLock lock(&g_csDialog, true);
        return ConsoleProbe(dialog).m_strRead[3] == "110";
    }));
    {
        CSingleLock lock(&g_csDialog, true);
        EXPECT_EQ(ConsoleProbe(dialog).m_strStdev[3], "   5");
    }
    const std::string comResp = ComRespOf(dialog);
    // rfind with position 0 asks whether the text begins with the group: the later report stands
    // in front, the earlier one somewhere behind it.
    EXPECT_EQ(comResp.rfind(ValueGroupsText({'V', 2, 3, 110, 0, 0}), 0), 0u);
    EXPECT_NE(comResp.find(ValueGroupsText({'V', 1, 3, 100, 0, 0})), std::string::npos);
    EXPECT_EQ(reports.Snapshot().textMismatches, 0);
}

TEST_F(ReaderThread, AHungUpLineIsLoggedAtAModestPaceAndAReconnectRecovers)
{
    ASSERT_TRUE(instrument.IsValid());
    CClientDlg dialog;
    dialog.StartWorkers();
    dialog.OnConnect();
    ASSERT_TRUE(PortOpenOf(dialog));

    instrument.Hangup();
    const std::string error = "Error when reading from serial port.\r\n";
    ASSERT_TRUE(WaitFor([&] { return MessagesOf(dialog).find(error) != std::string::npos; }));
    const std::size_t first = CountOccurrences(MessagesOf(dialog), error);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const std::size_t second = CountOccurrences(MessagesOf(dialog), error);
    // Between 3 and 15 lines in a second mean one about every 67 to 333 ms. The counts are
    // unsigned, so the difference holds as long as the pane loses no error line in between.
    EXPECT_GE(second - first, 3u);   // it keeps reporting...
    EXPECT_LE(second - first, 15u);  // ...but does not spin

    dialog.OnDisconnect();
    PtyInstrument replacement;
    ASSERT_TRUE(replacement.IsValid());
    // Port 9 now leads to the new terminal; the Connect that follows has to open the path afresh
    // to reach it.
    ports.Link(9, replacement.SlavePath());
    dialog.OnConnect();
    // The newest text is at the front, so this shows that the last thing logged is the opening and
    // not another read error.
    ASSERT_EQ(MessagesOf(dialog).rfind("Com port opened\r\n", 0), 0u);

    replacement.Send(EncodeFrame(kSuccessMessage));
    const std::string report = ResponseText("Response Success:", kSuccessMessage);
    EXPECT_TRUE(WaitFor([&] { return MessagesOf(dialog).find(report) != std::string::npos; }));
}

TEST_F(ReaderThread, StopsPromptlyWithThePortClosedOrOpen)
{
    ASSERT_TRUE(instrument.IsValid());
    for (bool connect : {false, true}) {
        SCOPED_TRACE(connect ? "open" : "closed");
        auto dialog = std::make_unique<CClientDlg>();
        dialog->StartWorkers();
        if (connect)
            dialog->OnConnect();
        // Gives both workers time to get into their usual waits, so the stop has to wake or
        // outlast a wait and does not just catch a thread that is starting.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        // Fetched before the stop, because the two threads are still asked afterwards whether they
        // have ended.
        CWorkerThread* reader = ConsoleProbe(*dialog).m_pReaderThread;
        CWorkerThread* sender = ConsoleProbe(*dialog).m_pSenderThread;

        auto start = Clock::now();
        dialog->StopWorkers();
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
        EXPECT_TRUE(reader->HasEnded());
        EXPECT_TRUE(sender->HasEnded());
        EXPECT_TRUE(MessagesOf(*dialog).find("Read:") == std::string::npos);

        // The destructor alone must stop running workers as well.
        auto second = std::make_unique<CClientDlg>();
        second->StartWorkers();
        if (connect)
            second->OnDisconnect();  // a closed port: the reader just waits
        // The clock starts again here, so the start of the second dialog is not counted against
        // its destructor.
        start = Clock::now();
        second.reset();
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    }
}

}  // namespace
