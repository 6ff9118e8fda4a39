/*
 * Calls the dialog's command and timer handlers directly, with a recording view in place of a
 * window, and compares the order of pushes and pulls, the pane texts and the bytes that reach a
 * pseudo-terminal. The tests fill boxes and panes under g_csDialog and release that lock before
 * they call a handler. Where a line must be open, a pty is linked under a port number first and
 * OnConnect then finds it through the port box. Pane texts are compared newest first, because new
 * lines go in front of old ones.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "support/ConsoleProbe.h"
#include "console/ClientDlg.h"
#include "platform/Locks.h"
#include "support/ConsolePanes.h"
#include "support/PtyInstrument.h"
#include "support/TempPortDirectory.h"

namespace {

using namespace velmoratest;

// A view that records what the console asks of it, and what the panes held
// at each push.
class RecordingView : public IClientView {
public:
    explicit RecordingView(CClientDlg& dialog) : m_dialog(dialog) {}

    void Push() override REQUIRES(g_csDialog)
    {
        // The caller already holds g_csDialog, so the panes are read straight through the probe.
        // The three text vectors grow together, one entry per push, while events also counts
        // pulls; index 1 in pushedMessages is therefore the second push, not necessarily the
        // second event.
        events.push_back("push");
        pushedMessages.push_back(ConsoleProbe(m_dialog).m_strMessages.GetText().Str());
        pushedComResp.push_back(ConsoleProbe(m_dialog).m_strComResp.GetText().Str());
        pushedStdev0.push_back(ConsoleProbe(m_dialog).m_strStdev[0].Str());
    }
    void Pull() override REQUIRES(g_csDialog)
    {
        // The event is noted before the hook runs. The test for an empty hook is needed because
        // calling an empty std::function throws.
        events.push_back("pull");
        if (onPull)
            onPull();
    }
    // The result code becomes part of the event text, so one comparison of events checks both the
    // order and the code.
    void EndDialog(int result) override { events.push_back("end " + std::to_string(result)); }

    std::vector<std::string> events;
    std::vector<std::string> pushedMessages;
    std::vector<std::string> pushedComResp;
    std::vector<std::string> pushedStdev0;
    // Plays the operator's typing: it runs inside Pull with g_csDialog held and may write the
    // boxes directly.
    std::function<void()> onPull;

private:
    // A reference, so the snapshots show the live dialog at the moment of the push. The dialog
    // must be declared before the view.
    CClientDlg& m_dialog;
};

using Handler = void (CClientDlg::*)();
using Events = std::vector<std::string>;

class ConsoleCommands : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so links made in one test do not reach the
    // next.
    TempPortDirectory ports;  // an empty port directory unless a test links a pty
};

// --- the common sequence of the twelve port commands, port closed ---

struct ClosedPortCase {
    const char* name;
    Handler handler;
    // Compared as a prefix, since a failed connect adds system text that differs between machines.
    const char* expectedLogStart;  // "" means: the log stays empty
};

// Both panes must receive the identical log, Com/Resp first, between one push before the operation
// and one after it.
TEST_F(ConsoleCommands, PortCommandsPushAroundTheOperationAndLogToComRespThenMessages)
{
    const ClosedPortCase cases[] = {
        {"Connect to a missing port", &CClientDlg::OnConnect, "Error creating file for port.\r\n"},
        {"Disconnect", &CClientDlg::OnDisconnect, "Port was not open\r\n"},
        {"General", &CClientDlg::OnSendGeneral, "Com port not open at write\r\n"},
        {"Hello", &CClientDlg::OnSendHello, "Com port not open at write\r\n"},
        {"Trigger", &CClientDlg::OnSendTrigger, "Com port not open at write\r\n"},
        {"Setup", &CClientDlg::OnSendSetup, "Com port not open at write\r\n"},
        {"GetRdg", &CClientDlg::OnSendGetRdg, "Com port not open at write\r\n"},
        {"Single", &CClientDlg::OnSendSingle, "Com port not open at write\r\n"},
        {"Cntns", &CClientDlg::OnSendCntns, "Com port not open at write\r\n"},
        {"Conv", &CClientDlg::OnSendConv, "Com port not open at write\r\n"},
        {"Rate", &CClientDlg::OnSendRate, "Com port not open at write\r\n"},
        {"Perid", &CClientDlg::OnSendPerid, "Com port not open at write\r\n"},
    };
    for (const ClosedPortCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each row keeps the log of one command out of the panes of the next.
        CClientDlg dialog;
        RecordingView view(dialog);
        dialog.AttachView(&view);
        {
            CSingleLock lock(&g_csDialog, true);
            ConsoleProbe(dialog).m_strPort = "200";  // no such entry, no such device
            // Keeps General within its parameter range. With a count such as 4 it would log
            // nothing, and the check for two posts would fail.
            ConsoleProbe(dialog).m_strNumPr = "1";
        }
        std::vector<std::pair<Pane, std::string>> posted;
        dialog.SetPostObserver([&posted](Pane pane, const CString& text) {
            posted.emplace_back(pane, text.Str());
        });
        {
            CSingleLock lock(&g_csDialog, true);
            dialog.AddMessage("older\r\n");
        }
        // Drops the post made by "older", so that the two entries counted below come from the
        // handler alone.
        posted.clear();

        (dialog.*c.handler)();

        EXPECT_EQ(view.events, (Events{"push", "push"}));
        // Fatal on a mismatch, because the next lines index both entries.
        ASSERT_EQ(posted.size(), 2u);
        EXPECT_EQ(posted[0].first, Pane::ComResp);
        EXPECT_EQ(posted[1].first, Pane::Messages);
        const std::string log = posted[0].second;
        EXPECT_EQ(posted[1].second, log);
        // Searching backwards from position 0 can match only at position 0, which makes this a
        // starts-with test.
        EXPECT_EQ(log.rfind(c.expectedLogStart, 0), 0u) << log;
        // The first push shows the panes as they were, the second the log in front.
        EXPECT_EQ(view.pushedMessages[0], "older\r\n");
        EXPECT_EQ(view.pushedMessages[1], log + "older\r\n");
        // Com/Resp was empty before the command, so it now holds the log and nothing else; "older"
        // went to Messages.
        EXPECT_EQ(view.pushedComResp[1], log);
        EXPECT_FALSE(PortOpenOf(dialog));
    }
}

TEST_F(ConsoleCommands, ConnectToAMissingPortLogsTheSystemTextBehindTheLine)
{
    CClientDlg dialog;
    {
        CSingleLock lock(&g_csDialog, true);
        ConsoleProbe(dialog).m_strPort = "200";
    }
    dialog.OnConnect();
    const std::string messages = MessagesOf(dialog);
    const std::string head = "Error creating file for port.\r\n";
    EXPECT_EQ(messages.rfind(head, 0), 0u);
    // The wording of the system text is left open; the test asks only that something follows the
    // fixed line.
    EXPECT_GT(messages.size(), head.size());  // the system's own text follows
    EXPECT_EQ(ComRespOf(dialog), messages);
    EXPECT_FALSE(PortOpenOf(dialog));
}

TEST_F(ConsoleCommands, GeneralCommandWithACountOutsideTheRangeSendsAndLogsNothing)
{
    PtyInstrument instrument;
    ASSERT_TRUE(instrument.IsValid());
    // Number 9 matches the port box of a new dialog, so OnConnect needs no box set here.
    ports.Link(9, instrument.SlavePath());
    // These counts lie outside the accepted range, one above and one below; the frame test further
    // down sends with 3.
    for (const char* count : {"4", "-1"}) {
        SCOPED_TRACE(count);
        CClientDlg dialog;
        dialog.OnConnect();
        ASSERT_TRUE(PortOpenOf(dialog));
        // Connecting has already logged a line, so the test compares with the earlier text instead
        // of expecting empty panes.
        const std::string messagesBefore = MessagesOf(dialog);
        const std::string comRespBefore = ComRespOf(dialog);
        RecordingView view(dialog);
        dialog.AttachView(&view);
        {
            CSingleLock lock(&g_csDialog, true);
            ConsoleProbe(dialog).m_strCmd = "Q";
            ConsoleProbe(dialog).m_strNumPr = count;
        }

        dialog.OnSendGeneral();

        // The refused command still runs the common sequence: both pushes happen although nothing
        // lies between them to show.
        EXPECT_EQ(view.events, (Events{"push", "push"}));
        EXPECT_EQ(MessagesOf(dialog), messagesBefore);
        EXPECT_EQ(ComRespOf(dialog), comRespBefore);
        // Silence is the expected result, so a passing run waits out the full time; hence the
        // short limit of 150 ms.
        EXPECT_TRUE(instrument.Receive(1, std::chrono::milliseconds(150)).empty());
    }
}

// --- the ten send commands on an open line ---

struct SendCase {
    const char* name;
    Handler handler;
    std::uint8_t letter;
    // The parameter bytes as they should enter the frame, after the box text has been converted
    // and cut to 8 bits.
    std::vector<std::uint8_t> params;
};

// One dialog and one open line serve the whole table, so the log grows from row to row.
TEST_F(ConsoleCommands, SendCommandsWriteTheirFramesWithTheirParameterBoxes)
{
    PtyInstrument instrument;
    ASSERT_TRUE(instrument.IsValid());
    ports.Link(9, instrument.SlavePath());
    CClientDlg dialog;
    dialog.OnConnect();
    ASSERT_EQ(MessagesOf(dialog), "Com port opened\r\n");

    // Every box holds a different number, so a box read for the wrong
    // command or in the wrong order shows in the bytes.
    {
        CSingleLock lock(&g_csDialog, true);
        ConsoleProbe(dialog).m_strSetupArg = "11";
        ConsoleProbe(dialog).m_strGetRdgArg = "12";
        ConsoleProbe(dialog).m_strSingleArg = "13";
        ConsoleProbe(dialog).m_strCntnsArg = "14";
        ConsoleProbe(dialog).m_strConvArg1 = "15";
        ConsoleProbe(dialog).m_strConvArg2 = "16";
        ConsoleProbe(dialog).m_strRateArg1 = "17";
        ConsoleProbe(dialog).m_strRateArg2 = "18";
        ConsoleProbe(dialog).m_strPeriodArg1 = "19";
        ConsoleProbe(dialog).m_strPeriodArg2 = "20";
        // The expected letter is Q alone: General uses the first character of the box and ignores
        // the rest.
        ConsoleProbe(dialog).m_strCmd = "Qx";
        // Three is the count that makes General read all three of its parameter boxes.
        ConsoleProbe(dialog).m_strNumPr = "3";
        ConsoleProbe(dialog).m_strPr1 = "21";
        ConsoleProbe(dialog).m_strPr2 = "22";
        ConsoleProbe(dialog).m_strPr3 = "300";  // low 8 bits: 44
    }

    // The letters of Single and Cntns are the characters '1' and '9', not the numbers 1 and 9.
    const SendCase cases[] = {
        {"Hello", &CClientDlg::OnSendHello, 'H', {}},
        {"Trigger", &CClientDlg::OnSendTrigger, 'T', {}},
        {"Setup", &CClientDlg::OnSendSetup, 'S', {11}},
        {"GetRdg", &CClientDlg::OnSendGetRdg, 'A', {12}},
        {"Single", &CClientDlg::OnSendSingle, '1', {13}},
        {"Cntns", &CClientDlg::OnSendCntns, '9', {14}},
        {"Conv", &CClientDlg::OnSendConv, 'N', {15, 16}},
        {"Rate", &CClientDlg::OnSendRate, 'R', {17, 18}},
        {"Perid", &CClientDlg::OnSendPerid, 'P', {19, 20}},
        {"General", &CClientDlg::OnSendGeneral, 'Q', {21, 22, 44}},
    };
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The expectation comes from BuildFrame itself, so this test checks the letter and
        // parameters a handler picks. The literal bytes in the Hello test below check the framing.
        const CommandFrame built =
            BuildFrame(c.letter, c.params.data(), static_cast<int>(c.params.size()));
        // Only the first count bytes of the buffer belong to the frame.
        const Bytes expected(built.bytes.begin(), built.bytes.begin() + built.count);
        const std::string before = MessagesOf(dialog);

        (dialog.*c.handler)();

        EXPECT_EQ(instrument.Receive(expected.size()), expected);
        const std::string line = WriteLineOf(expected);
        // Comparing with the whole earlier text also shows that the command logged exactly one
        // line and changed nothing behind it.
        EXPECT_EQ(MessagesOf(dialog), line + before);
        EXPECT_EQ(ComRespOf(dialog).rfind(line, 0), 0u);
    }
}

TEST_F(ConsoleCommands, HelloWriteLineStandsInFrontOfBothPanes)
{
    PtyInstrument instrument;
    ASSERT_TRUE(instrument.IsValid());
    ports.Link(9, instrument.SlavePath());
    CClientDlg dialog;
    dialog.OnConnect();
    dialog.OnSendHello();
    // Literal bytes, so a change in the frame encoding shows here even if BuildFrame and the
    // handlers still agree.
    EXPECT_EQ(instrument.Receive(4), (Bytes{129, 70, 37, 241}));
    // The double space is intended: a space follows each number, and the fixed text begins with
    // another.
    const std::string line = "129 70 37 241  has been written (4 bytes)\r\n";
    EXPECT_EQ(MessagesOf(dialog), line + "Com port opened\r\n");
    EXPECT_EQ(ComRespOf(dialog), line + "Com port opened\r\n");
}

TEST_F(ConsoleCommands, ConnectNarrowsThePortBoxNumberToSixteenBits)
{
    // The number is read as leading blanks, sign and digits, up to the first other character; an
    // empty box gives 0. Then the low 16 bits count: 65545 - 65536 = 9, and -65527 + 65536 = 9.
    const std::pair<const char*, int> cases[] = {
        {"9", 9}, {"", 0}, {"65545", 9}, {" +7abc", 7}, {"-65527", 9},
    };
    for (const auto& [box, port] : cases) {
        SCOPED_TRACE(box);
        PtyInstrument instrument;
        ASSERT_TRUE(instrument.IsValid());
        // The directory is shared by the rows, so each row that expects 9 links that number again,
        // to its own pty.
        ports.Link(port, instrument.SlavePath());
        CClientDlg dialog;
        {
            CSingleLock lock(&g_csDialog, true);
            ConsoleProbe(dialog).m_strPort = box;
        }
        dialog.OnConnect();
        EXPECT_EQ(MessagesOf(dialog), "Com port opened\r\n");
        // The log line does not say which port was opened. Hello arriving at this row's pty proves
        // it was the expected one.
        dialog.OnSendHello();
        EXPECT_EQ(instrument.Receive(4), (Bytes{129, 70, 37, 241}));
        dialog.OnDisconnect();
    }
}

TEST_F(ConsoleCommands, DisconnectClosesOnceThenReportsThePortWasNotOpen)
{
    PtyInstrument instrument;
    ASSERT_TRUE(instrument.IsValid());
    ports.Link(9, instrument.SlavePath());
    CClientDlg dialog;
    dialog.OnConnect();
    dialog.OnDisconnect();
    EXPECT_FALSE(PortOpenOf(dialog));
    dialog.OnDisconnect();
    // Read from the end for the order of events: opened, closed, then the second disconnect
    // finding no open port.
    const std::string expected = "Port was not open\r\nPort closed\r\nCom port opened\r\n";
    EXPECT_EQ(MessagesOf(dialog), expected);
    EXPECT_EQ(ComRespOf(dialog), expected);
}

// --- the state-only commands and the view events ---

TEST_F(ConsoleCommands, ResetPullsThenWritesTheMarkerAndPushesIt)
{
    CClientDlg dialog;
    RecordingView view(dialog);
    dialog.AttachView(&view);
    // The operator had typed something into the box; the pull brings it in.
    view.onPull = [&dialog]() REQUIRES(g_csDialog) {
        // This value must lose to the marker. If the reset wrote before it pulled, the box would
        // end at "12" instead of "-1".
        ConsoleProbe(dialog).m_strStdev[0] = "12";
        // A second channel shows that the pull took effect and that the reset touches channel 0
        // but not this one.
        ConsoleProbe(dialog).m_strStdev[1] = "7";
    };
    dialog.OnReset();
    EXPECT_EQ(view.events, (Events{"pull", "push"}));
    // The snapshot was taken during the push, so the marker must have been written before it.
    EXPECT_EQ(view.pushedStdev0, (std::vector<std::string>{"-1"}));
    CSingleLock lock(&g_csDialog, true);
    EXPECT_EQ(ConsoleProbe(dialog).m_strStdev[0], "-1");
    EXPECT_EQ(ConsoleProbe(dialog).m_strStdev[1], "7");
}

TEST_F(ConsoleCommands, ClearTwiceClearsOnceAtTheNextRefreshTick)
{
    CClientDlg dialog;
    RecordingView view(dialog);
    dialog.AttachView(&view);
    {
        CSingleLock lock(&g_csDialog, true);
        dialog.AddMessage("m\r\n");
        dialog.AddComResp("r\r\n");
        dialog.AddComment("c\r\n");
    }
    // Clear only sets a request, so two calls before the tick amount to one clear.
    dialog.OnClear();
    dialog.OnClear();
    EXPECT_TRUE(view.events.empty());  // Clear itself pushes nothing

    dialog.OnTimer(2);  // another timer: no push, the clear stays pending
    EXPECT_TRUE(view.events.empty());
    EXPECT_TRUE(ClearRequestedOf(dialog));
    EXPECT_EQ(MessagesOf(dialog), "m\r\n");

    dialog.OnTimer(REFRESH_TIMER_ID);
    EXPECT_EQ(view.events, (Events{"push"}));
    // The push already shows the cleared pane, so the tick clears first and pushes afterwards.
    // Messages is left with the line "1", not empty, and Com/Resp keeps its text.
    EXPECT_EQ(view.pushedMessages.back(), "1\r\n");
    EXPECT_EQ(MessagesOf(dialog), "1\r\n");
    EXPECT_EQ(CommentsOf(dialog), "");
    EXPECT_EQ(ComRespOf(dialog), "r\r\n");
    EXPECT_FALSE(ClearRequestedOf(dialog));

    {
        CSingleLock lock(&g_csDialog, true);
        dialog.AddMessage("after\r\n");
    }
    // The first tick used up the request, so the line added since then must survive this one.
    dialog.OnTimer(REFRESH_TIMER_ID);  // no second clear
    EXPECT_EQ(MessagesOf(dialog), "after\r\n1\r\n");
}

TEST_F(ConsoleCommands, EditChangePullsAndTheTimerPushes)
{
    CClientDlg dialog;
    RecordingView view(dialog);
    dialog.AttachView(&view);
    dialog.OnEditChange();
    dialog.OnTimer(REFRESH_TIMER_ID);
    EXPECT_EQ(view.events, (Events{"pull", "push"}));
}

// No view is attached here, so the handlers must do their work on the state without a push, pull
// or end to call.
TEST_F(ConsoleCommands, CommandsWithoutAViewChangeOnlyTheState)
{
    CClientDlg dialog;
    {
        CSingleLock lock(&g_csDialog, true);
        ConsoleProbe(dialog).m_strStdev[0] = "3";
    }
    dialog.OnEditChange();
    dialog.OnReset();
    {
        CSingleLock lock(&g_csDialog, true);
        EXPECT_EQ(ConsoleProbe(dialog).m_strStdev[0], "-1");
    }
    dialog.OnExit();  // no workers, no view: returns at once
    CSingleLock lock(&g_csDialog, true);
    EXPECT_TRUE(ConsoleProbe(dialog).m_bStopRequested);
}

struct EndCase {
    const char* name;
    Handler handler;
    // Includes the pull, so a row also fixes whether the boxes are read before the dialog closes.
    Events expected;
};

TEST_F(ConsoleCommands, EveryWayOutStopsBothWorkersBeforeTheDialogEnds)
{
    // Exit and Cancel end with 2 and leave the boxes unread; OK pulls them first and ends with 1.
    const EndCase cases[] = {
        {"Exit", &CClientDlg::OnExit, {"end 2"}},
        {"Cancel", &CClientDlg::OnCancel, {"end 2"}},
        {"OK", &CClientDlg::OnOK, {"pull", "end 1"}},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        CClientDlg dialog;
        RecordingView view(dialog);
        dialog.AttachView(&view);
        dialog.StartWorkers();
        // Fatal, because both thread pointers are dereferenced after the handler has run.
        ASSERT_NE(ConsoleProbe(dialog).m_pSenderThread, nullptr);
        ASSERT_NE(ConsoleProbe(dialog).m_pReaderThread, nullptr);
        // Started once the workers run, so the limit below covers the handler alone.
        const auto start = std::chrono::steady_clock::now();

        (dialog.*c.handler)();

        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        // The thread objects outlive the stop and can still be asked. Both must have ended by the
        // time the handler returns.
        EXPECT_TRUE(ConsoleProbe(dialog).m_pSenderThread->HasEnded());
        EXPECT_TRUE(ConsoleProbe(dialog).m_pReaderThread->HasEnded());
        EXPECT_EQ(view.events, c.expected);
        dialog.StopWorkers();  // a second stop returns at once
    }
}

}  // namespace
