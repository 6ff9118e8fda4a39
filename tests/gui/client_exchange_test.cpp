// The console window's data exchange with the console state: pushes show the
// members and raise no edit notification; the operator's typing in a listed
// box pulls at once, in another box only with the next pull; a pull takes
// only what the operator changed, so text a worker added since the last push
// survives; panes catch up by insertion at the top; bytes stay bytes; the
// buttons reach their commands; Clear and Reset.
#include <QScrollBar>

#include <array>
#include <functional>
#include <vector>

#include "support/ConsoleProbe.h"
#include "gui_test_support.h"
#include "dialog/ControlIds.h"
#include "protocol/CommandFrames.h"
#include "support/PtyInstrument.h"
#include "support/TempPortDirectory.h"

namespace {

using guitest::Console;
using guitest::PressKey;
using guitest::TypeText;
using guitest::WaitUntil;

// Every edit box with the member it exchanges with and whether the
// operator's edits in it reach the console at once.
struct EditBox {
    int id;
    std::function<CString&(CClientDlg&)> member;
    bool notifies;
};

std::vector<EditBox> EditBoxes()
{
    std::vector<EditBox> boxes = {
        {IDC_PORT, [](CClientDlg& c) REQUIRES(g_csDialog) -> CString& { return ConsoleProbe(c).m_strPort; }, true},
        {IDC_CMD, [](CClientDlg& c) REQUIRES(g_csDialog) -> CString& { return ConsoleProbe(c).m_strCmd; }, true},
        {IDC_PR1, [](CClientDlg& c) REQUIRES(g_csDialog) -> CString& { return ConsoleProbe(c).m_strPr1; }, true},
        {IDC_PR2, [](CClientDlg& c) REQUIRES(g_csDialog) -> CString& { return ConsoleProbe(c).m_strPr2; }, true},
        {IDC_PR3, [](CClientDlg& c) REQUIRES(g_csDialog) -> CString& { return ConsoleProbe(c).m_strPr3; }, true},
        {IDC_NUMPR, [](CClientDlg& c) REQUIRES(g_csDialog) -> CString& { return ConsoleProbe(c).m_strNumPr; }, true},
        {IDC_SETUP_ARG, [](CClientDlg& c) REQUIRES(g_csDialog) -> CString& { return ConsoleProbe(c).m_strSetupArg; }, true},
        {IDC_GETRDG_ARG, [](CClientDlg& c) REQUIRES(g_csDialog) -> CString& { return ConsoleProbe(c).m_strGetRdgArg; }, true},
        {IDC_SINGLE_ARG, [](CClientDlg& c) REQUIRES(g_csDialog) -> CString& { return ConsoleProbe(c).m_strSingleArg; }, true},
        {IDC_CNTNS_ARG, [](CClientDlg& c) REQUIRES(g_csDialog) -> CString& { return ConsoleProbe(c).m_strCntnsArg; }, true},
        {IDC_CONV_ARG1, [](CClientDlg& c) REQUIRES(g_csDialog) -> CString& { return ConsoleProbe(c).m_strConvArg1; }, true},
        {IDC_CONV_ARG2, [](CClientDlg& c) REQUIRES(g_csDialog) -> CString& { return ConsoleProbe(c).m_strConvArg2; }, true},
        {IDC_RATE_ARG1, [](CClientDlg& c) REQUIRES(g_csDialog) -> CString& { return ConsoleProbe(c).m_strRateArg1; }, true},
        {IDC_RATE_ARG2, [](CClientDlg& c) REQUIRES(g_csDialog) -> CString& { return ConsoleProbe(c).m_strRateArg2; }, true},
        {IDC_PERIOD_ARG2, [](CClientDlg& c) REQUIRES(g_csDialog) -> CString& { return ConsoleProbe(c).m_strPeriodArg2; }, true},
        {IDC_PERIOD_ARG1, [](CClientDlg& c) REQUIRES(g_csDialog) -> CString& { return ConsoleProbe(c).m_strPeriodArg1; }, true},
    };
    const std::array<int, 16> readings = READING_IDS;
    const std::array<int, 16> deviations = DEVIATION_IDS;
    for (std::size_t channel = 0; channel < 16; ++channel) {
        boxes.push_back({readings[channel], [channel](CClientDlg& c) REQUIRES(g_csDialog) -> CString& { return ConsoleProbe(c).m_strRead[channel]; }, false});
        boxes.push_back({deviations[channel], [channel](CClientDlg& c) REQUIRES(g_csDialog) -> CString& { return ConsoleProbe(c).m_strStdev[channel]; },
                         channel < 6});
    }
    return boxes;
}

std::string Str(const CString& text) { return text.Str(); }

class ExchangeTest : public ::testing::Test {
protected:
    Console console;

    CString Member(const EditBox& box)
    {
        return console.Locked([&](CClientDlg& c) REQUIRES(g_csDialog) { return box.member(c); });
    }
    void SetMember(const EditBox& box, const CString& text)
    {
        console.Locked([&](CClientDlg& c) REQUIRES(g_csDialog) { box.member(c) = text; return 0; });
    }
    QString PaneText(int id) { return console.Pane(id)->ShownText(); }
};

TEST_F(ExchangeTest, PushShowsEveryMemberAndRaisesNoEditNotification)
{
    const std::vector<EditBox> boxes = EditBoxes();
    ASSERT_EQ(boxes.size(), 48u);
    std::vector<std::unique_ptr<guitest::SignalCount>> edits;
    for (const EditBox& box : boxes)
        edits.push_back(std::make_unique<guitest::SignalCount>(console.Edit(box.id), &QLineEdit::textEdited));

    for (const EditBox& box : boxes)
        SetMember(box, CString(std::to_string(box.id)));
    console.Locked([](CClientDlg& c) REQUIRES(g_csDialog) {
        c.AddMessage("message\r\n");
        c.AddComResp("resp\r\n");
        c.AddComment("comment\r\n");
        return 0;
    });
    console.Tick();

    for (std::size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(console.Edit(boxes[i].id)->text().toStdString(), std::to_string(boxes[i].id));
        EXPECT_EQ(edits[i]->Count(), 0) << boxes[i].id;
        // Nothing came back: the members hold what was pushed.
        EXPECT_EQ(Str(Member(boxes[i])), std::to_string(boxes[i].id));
    }
    EXPECT_EQ(PaneText(IDC_MESSAGES), "message\n");
    EXPECT_EQ(PaneText(IDC_COMRESP), "resp\n");
    EXPECT_EQ(PaneText(IDC_COMMENTS), "comment\n");
}

TEST_F(ExchangeTest, PushAfterWhichNothingChangedRewritesNoControl)
{
    console.Locked([](CClientDlg& c) REQUIRES(g_csDialog) {
        c.AddMessage("one\r\n");
        ConsoleProbe(c).m_strRead[5] = "12345";
        return 0;
    });
    console.Tick();

    std::vector<std::unique_ptr<guitest::SignalCount>> changes;
    for (QWidget* control : console.window.Controls()) {
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            changes.push_back(std::make_unique<guitest::SignalCount>(edit, &QLineEdit::textChanged));
        else if (auto* pane = qobject_cast<CPaneWidget*>(control))
            changes.push_back(std::make_unique<guitest::SignalCount>(pane, &CPaneWidget::ShownTextChanged));
    }
    ASSERT_EQ(changes.size(), 51u);
    console.Tick();
    console.Tick();
    for (const auto& change : changes)
        EXPECT_EQ(change->Count(), 0);
}

TEST_F(ExchangeTest, TypingInAListedBoxPullsAtOnceAndInAnyOtherBoxDoesNot)
{
    for (const EditBox& box : EditBoxes()) {
        SCOPED_TRACE(box.id);
        const CString before = Member(box);
        QLineEdit* edit = console.Edit(box.id);
        edit->end(false);
        TypeText(edit, "7");
        const std::string shown = edit->text().toStdString();
        EXPECT_EQ(shown, Str(before) + "7");
        if (box.notifies)
            EXPECT_EQ(Str(Member(box)), shown);
        else
            EXPECT_EQ(Str(Member(box)), Str(before));
    }
}

TEST_F(ExchangeTest, TypingInAnUnlistedBoxReachesTheMemberOnlyByAPullBeforeTheNextPush)
{
    const EditBox reading{IDC_READ0, [](CClientDlg& c) REQUIRES(g_csDialog) -> CString& { return ConsoleProbe(c).m_strRead[0]; }, false};
    const EditBox deviation6{IDC_STDEV6, [](CClientDlg& c) REQUIRES(g_csDialog) -> CString& { return ConsoleProbe(c).m_strStdev[6]; }, false};

    // Replaced by the next push.
    console.Edit(IDC_READ0)->end(false);
    TypeText(console.Edit(IDC_READ0), "1");
    EXPECT_EQ(console.Edit(IDC_READ0)->text(), "327681");
    console.Tick();
    EXPECT_EQ(console.Edit(IDC_READ0)->text(), "32768");
    EXPECT_EQ(Str(Member(reading)), "32768");

    // Taken by the pull of an edit in a listed box.
    console.Edit(IDC_STDEV6)->end(false);
    TypeText(console.Edit(IDC_STDEV6), "-1");
    EXPECT_EQ(Str(Member(deviation6)), "0");
    TypeText(console.Edit(IDC_CMD), "H");
    EXPECT_EQ(Str(Member(deviation6)), "0-1");
    console.Tick();
    EXPECT_EQ(console.Edit(IDC_STDEV6)->text(), "0-1");
}

TEST_F(ExchangeTest, TextAWorkerAddedAfterThePushSurvivesTheOperatorsTyping)
{
    console.Locked([](CClientDlg& c) REQUIRES(g_csDialog) { c.AddMessage("older\r\n"); return 0; });
    console.Tick();

    // A worker's turn, between the push and the next keystroke.
    console.Locked([](CClientDlg& c) REQUIRES(g_csDialog) {
        c.AddMessage("Read: 1 2 3 \r\n");
        c.AddComResp("value\r\n");
        c.AddComment("note\r\n");
        ConsoleProbe(c).m_strRead[3] = "40000";
        ConsoleProbe(c).m_strStdev[2] = "1.5";
        return 0;
    });
    TypeText(console.Edit(IDC_PORT), "1");  // the port box: a listed box, pulls

    console.Locked([](CClientDlg& c) REQUIRES(g_csDialog) {
        EXPECT_EQ(ConsoleProbe(c).m_strMessages, "Read: 1 2 3 \r\nolder\r\n");
        EXPECT_EQ(ConsoleProbe(c).m_strComResp, "value\r\n");
        EXPECT_EQ(ConsoleProbe(c).m_strComments, "note\r\n");
        EXPECT_EQ(ConsoleProbe(c).m_strRead[3], "40000");
        EXPECT_EQ(ConsoleProbe(c).m_strStdev[2], "1.5");
        EXPECT_EQ(ConsoleProbe(c).m_strPort, "19");
        return 0;
    });
    console.Tick();
    EXPECT_EQ(PaneText(IDC_MESSAGES), "Read: 1 2 3 \nolder\n");
    EXPECT_EQ(console.Edit(IDC_READ3)->text(), "40000");
}

TEST_F(ExchangeTest, PaneCatchesUpWithTheNewTextAtTheTopAndShowsItsFirstLine)
{
    console.Locked([](CClientDlg& c) REQUIRES(g_csDialog) {
        for (int i = 0; i < 300; ++i) {
            CString line;
            line.Format("line %d\r\n", i);
            c.AddMessage(line);
        }
        return 0;
    });
    console.Tick();
    CPaneWidget* pane = console.Pane(IDC_MESSAGES);
    EXPECT_EQ(pane->RowCount(), 301);
    EXPECT_EQ(pane->RowText(0), "line 299");

    // The operator scrolls down; new text arrives.
    pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
    ASSERT_GT(pane->verticalScrollBar()->value(), 0);
    guitest::SignalCount shown(pane, &CPaneWidget::ShownTextChanged);
    console.Locked([](CClientDlg& c) REQUIRES(g_csDialog) { c.AddMessage("newest\r\n"); return 0; });
    // Not before the push: the widget shows the pane as last pushed.
    EXPECT_EQ(pane->RowText(0), "line 299");
    console.Tick();

    EXPECT_EQ(shown.Count(), 1);
    EXPECT_EQ(pane->RowText(0), "newest");
    EXPECT_EQ(pane->RowText(1), "line 299");
    EXPECT_EQ(pane->RowCount(), 302);
    EXPECT_EQ(pane->verticalScrollBar()->value(), 0);
}

TEST_F(ExchangeTest, PaneDropsAtItsEndWhatTheConsoleCutAtItsLineCap)
{
    const auto lines = [](std::int64_t from, std::int64_t count) {
        CString block;
        for (std::int64_t i = from; i < from + count; ++i)
            block.AppendFormat("%lld\r\n", static_cast<long long>(i));
        return block;
    };
    console.Locked([&](CClientDlg& c) REQUIRES(g_csDialog) { c.AddComResp(lines(0, MAX_PANE_LINES)); return 0; });
    console.Tick();
    CPaneWidget* pane = console.Pane(IDC_COMRESP);
    EXPECT_EQ(pane->RowCount(), MAX_PANE_LINES + 1);
    EXPECT_EQ(pane->RowText(0), "0");
    EXPECT_EQ(pane->RowText(MAX_PANE_LINES - 1), QString::number(MAX_PANE_LINES - 1));

    // A few lines more: the pane cuts its oldest lines, and so does the widget.
    console.Locked([](CClientDlg& c) REQUIRES(g_csDialog) { c.AddComResp("a\r\nb\r\n"); return 0; });
    console.Tick();
    EXPECT_EQ(pane->RowCount(), MAX_PANE_LINES + 1);
    EXPECT_EQ(pane->RowText(0), "a");
    EXPECT_EQ(pane->RowText(2), "0");
    EXPECT_EQ(pane->RowText(MAX_PANE_LINES - 1), QString::number(MAX_PANE_LINES - 3));
    EXPECT_TRUE(pane->RowText(MAX_PANE_LINES).isEmpty());

    const QString shown = pane->ShownText();
    const CString whole = console.Locked([](CClientDlg& c) REQUIRES(g_csDialog) { return ConsoleProbe(c).m_strComResp.GetText(); });
    QString expected = QString::fromLatin1(whole.Data(), whole.GetLength());
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_TRUE(shown == expected);
}

TEST_F(ExchangeTest, EveryByteShowsAsItsOwnCharacterAndComesBackUnchanged)
{
    // A member holding bytes above 127 shows them one character each.
    CString high;
    for (int b = 0x20; b <= 0xFF; ++b)
        if (b != 0x7F)
            high += static_cast<char>(b);
    console.Locked([&](CClientDlg& c) REQUIRES(g_csDialog) {
        ConsoleProbe(c).m_strCmd = high;
        c.AddMessage(CString("\x01\xE9\r\xFF", 4) + CString("\0x\r\n", 4));
        return 0;
    });
    console.Tick();
    EXPECT_EQ(console.Edit(IDC_CMD)->text().size(), high.GetLength());
    EXPECT_EQ(console.Edit(IDC_CMD)->text().at(high.GetLength() - 1), QChar(0xFF));
    // A lone CR and a NUL show as visible marks; CR LF is one line break.
    EXPECT_EQ(PaneText(IDC_MESSAGES), QString::fromUtf16(u"\u0001\u00E9\u240D\u00FF\u2400x\n"));

    // The operator's edit pulls the box's bytes back exactly.
    console.Edit(IDC_CMD)->end(false);
    TypeText(console.Edit(IDC_CMD), "Q");
    console.Locked([&](CClientDlg& c) REQUIRES(g_csDialog) {
        EXPECT_EQ(ConsoleProbe(c).m_strCmd, high + "Q");
        return 0;
    });
}

TEST_F(ExchangeTest, ClearEmptiesMessagesAndCommentsOnTheNextTickOnce)
{
    console.Locked([](CClientDlg& c) REQUIRES(g_csDialog) {
        c.AddMessage("m\r\n");
        c.AddComResp("r\r\n");
        c.AddComment("c\r\n");
        return 0;
    });
    console.Tick();
    guitest::Click(console.Button(IDC_CLEAR));
    guitest::Click(console.Button(IDC_CLEAR));
    // Nothing yet: the tick does the clearing.
    EXPECT_EQ(PaneText(IDC_MESSAGES), "m\n");
    ASSERT_TRUE(WaitUntil([&] { return PaneText(IDC_MESSAGES) == "1\n"; }));
    EXPECT_EQ(PaneText(IDC_COMMENTS), "");
    EXPECT_EQ(PaneText(IDC_COMRESP), "r\n");
    console.Locked([](CClientDlg& c) REQUIRES(g_csDialog) {
        EXPECT_EQ(ConsoleProbe(c).m_strMessages, "1\r\n");
        EXPECT_FALSE(ConsoleProbe(c).m_bClearRequested);
        c.AddMessage("after\r\n");
        return 0;
    });
    // Clicked twice, cleared once: the next tick keeps new text.
    ASSERT_TRUE(WaitUntil([&] { return PaneText(IDC_MESSAGES) == "after\n1\n"; }));
}

TEST_F(ExchangeTest, ResetShowsMinusOneInTheFirstDeviationBoxAtOnce)
{
    console.Edit(IDC_STDEV0)->end(false);
    TypeText(console.Edit(IDC_STDEV0), "5");
    TypeText(console.Edit(IDC_READ0), "9");  // unlisted: pulled by Reset's own pull
    guitest::Click(console.Button(IDC_RESET));
    EXPECT_EQ(console.Edit(IDC_STDEV0)->text(), "-1");
    console.Locked([&](CClientDlg& c) REQUIRES(g_csDialog) {
        EXPECT_EQ(ConsoleProbe(c).m_strStdev[0], "-1");
        EXPECT_EQ(ConsoleProbe(c).m_strRead[0], CString(console.Edit(IDC_READ0)->text().toStdString()));
        return 0;
    });
}

// The buttons that act on the port, each with the command it must run.
class ButtonTest : public ::testing::Test {
protected:
    velmoratest::TempPortDirectory ports;
    velmoratest::PtyInstrument line;
    Console console;

    void SetUp() override
    {
        ASSERT_TRUE(line.IsValid());
        ports.Link(5, line.SlavePath());
    }
    void Replace(int id, const QString& text)
    {
        QLineEdit* edit = console.Edit(id);
        edit->end(false);
        while (!edit->text().isEmpty())
            PressKey(edit, Qt::Key_Backspace);
        TypeText(edit, text);
    }
    QString FirstLine(int paneId)
    {
        return console.Pane(paneId)->RowText(0);
    }
};

TEST_F(ButtonTest, DisconnectAndSendsWithThePortClosedShowTheirLogInBothPanes)
{
    guitest::Click(console.Button(IDC_DISCONNECT));
    EXPECT_EQ(console.Pane(IDC_MESSAGES)->ShownText(), "Port was not open\n");
    EXPECT_EQ(console.Pane(IDC_COMRESP)->ShownText(), "Port was not open\n");
    guitest::Click(console.Button(IDC_SEND_HELLO));
    EXPECT_EQ(FirstLine(IDC_MESSAGES), "Com port not open at write");
    EXPECT_EQ(FirstLine(IDC_COMRESP), "Com port not open at write");
}

TEST_F(ButtonTest, EachSendButtonWritesItsOwnFrameWithItsOwnBoxes)
{
    Replace(IDC_PORT, "5");
    guitest::Click(console.Button(IDC_CONNECT));
    ASSERT_EQ(FirstLine(IDC_MESSAGES), "Com port opened");

    struct SendCase {
        Command command;
        std::vector<std::pair<int, QString>> boxes;  // left box first
    };
    const SendCase cases[] = {
        {Command::Hello, {}},
        {Command::Trigger, {}},
        {Command::Setup, {{IDC_SETUP_ARG, "3"}}},
        {Command::GetRdg, {{IDC_GETRDG_ARG, "4"}}},
        {Command::Single, {{IDC_SINGLE_ARG, "5"}}},
        {Command::Cntns, {{IDC_CNTNS_ARG, "6"}}},
        {Command::Conv, {{IDC_CONV_ARG1, "17"}, {IDC_CONV_ARG2, "42"}}},
        {Command::Rate, {{IDC_RATE_ARG1, "18"}, {IDC_RATE_ARG2, "43"}}},
        {Command::Perid, {{IDC_PERIOD_ARG1, "19"}, {IDC_PERIOD_ARG2, "44"}}},
    };
    for (const SendCase& send : cases) {
        SCOPED_TRACE(InfoOf(send.command).caption);
        for (const auto& [id, text] : send.boxes)
            Replace(id, text);
        const CString first = send.boxes.size() > 0 ? CString(send.boxes[0].second.toStdString()) : CString();
        const CString second = send.boxes.size() > 1 ? CString(send.boxes[1].second.toStdString()) : CString();
        const CommandFrame frame = BuildCommandFrame(send.command, first, second);

        auto* button = console.Button(InfoOf(send.command).buttonId);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), InfoOf(send.command).caption);
        guitest::Click(button);
        const std::vector<std::uint8_t> wire = line.Receive(frame.count);
        EXPECT_EQ(wire, std::vector<std::uint8_t>(frame.bytes.begin(), frame.bytes.begin() + frame.count));
        EXPECT_TRUE(FirstLine(IDC_COMRESP).endsWith(QStringLiteral("has been written (%1 bytes)").arg(frame.count)));
    }

    // The general command from its five boxes.
    Replace(IDC_CMD, "Z");
    Replace(IDC_PR1, "1");
    Replace(IDC_PR2, "2");
    Replace(IDC_PR3, "3");
    Replace(IDC_NUMPR, "2");
    const std::optional<CommandFrame> general = BuildGeneralFrame("Z", "2", "1", "2", "3");
    ASSERT_TRUE(general.has_value());
    guitest::Click(console.Button(IDC_SEND_GENERAL));
    EXPECT_EQ(line.Receive(general->count),
              std::vector<std::uint8_t>(general->bytes.begin(), general->bytes.begin() + general->count));

    guitest::Click(console.Button(IDC_DISCONNECT));
    EXPECT_EQ(FirstLine(IDC_MESSAGES), "Port closed");
}

TEST_F(ButtonTest, ConnectToAPortThatCannotBeOpenedShowsTheError)
{
    Replace(IDC_PORT, "0");
    guitest::Click(console.Button(IDC_CONNECT));
    EXPECT_EQ(FirstLine(IDC_MESSAGES), "Error creating file for port.");
    EXPECT_EQ(FirstLine(IDC_COMRESP), "Error creating file for port.");
}

}  // namespace
