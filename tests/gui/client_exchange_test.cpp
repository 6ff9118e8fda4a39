// The console window's data exchange with the console state: pushes show the
// members and raise no edit notification; the operator's typing in a listed
// box pulls at once, in another box only with the next pull; a pull takes
// only what the operator changed, so text a worker added since the last push
// survives; panes catch up by insertion at the top; bytes stay bytes; the
// buttons reach their commands; Clear and Reset.
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <array>
#include <functional>
#include <vector>

#include "gui_test_support.h"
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
        {1000, [](CClientDlg& c) -> CString& { return c.m_strPort; }, true},
        {1033, [](CClientDlg& c) -> CString& { return c.m_strCmd; }, true},
        {1034, [](CClientDlg& c) -> CString& { return c.m_strPr1; }, true},
        {1035, [](CClientDlg& c) -> CString& { return c.m_strPr2; }, true},
        {1036, [](CClientDlg& c) -> CString& { return c.m_strPr3; }, true},
        {1037, [](CClientDlg& c) -> CString& { return c.m_strNumPr; }, true},
        {1038, [](CClientDlg& c) -> CString& { return c.m_strSetupArg; }, true},
        {1039, [](CClientDlg& c) -> CString& { return c.m_strGetRdgArg; }, true},
        {1040, [](CClientDlg& c) -> CString& { return c.m_strSingleArg; }, true},
        {1042, [](CClientDlg& c) -> CString& { return c.m_strCntnsArg; }, true},
        {1044, [](CClientDlg& c) -> CString& { return c.m_strConvArg1; }, true},
        {1046, [](CClientDlg& c) -> CString& { return c.m_strConvArg2; }, true},
        {1047, [](CClientDlg& c) -> CString& { return c.m_strRateArg1; }, true},
        {1049, [](CClientDlg& c) -> CString& { return c.m_strRateArg2; }, true},
        {1053, [](CClientDlg& c) -> CString& { return c.m_strPeriodArg2; }, true},
        {1054, [](CClientDlg& c) -> CString& { return c.m_strPeriodArg1; }, true},
    };
    const std::array<int, 16> readings = {1017, 1018, 1019, 1024, 1020, 1021, 1022, 1023,
                                          1025, 1026, 1027, 1032, 1028, 1029, 1030, 1031};
    const std::array<int, 16> deviations = {1050, 1051, 1055, 1056, 1057, 1058, 1059, 1060,
                                            1061, 1062, 1063, 1064, 1065, 1066, 1067, 1068};
    for (std::size_t channel = 0; channel < 16; ++channel) {
        boxes.push_back({readings[channel], [channel](CClientDlg& c) -> CString& { return c.m_strRead[channel]; }, false});
        boxes.push_back({deviations[channel], [channel](CClientDlg& c) -> CString& { return c.m_strStdev[channel]; },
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
        return console.Locked([&](CClientDlg& c) { return box.member(c); });
    }
    void SetMember(const EditBox& box, const CString& text)
    {
        console.Locked([&](CClientDlg& c) { box.member(c) = text; return 0; });
    }
    QString PaneText(int id) { return console.Pane(id)->toPlainText(); }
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
    console.Locked([](CClientDlg& c) {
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
    EXPECT_EQ(PaneText(1002), "message\n");
    EXPECT_EQ(PaneText(1014), "resp\n");
    EXPECT_EQ(PaneText(1003), "comment\n");
}

TEST_F(ExchangeTest, PushAfterWhichNothingChangedRewritesNoControl)
{
    console.Locked([](CClientDlg& c) {
        c.AddMessage("one\r\n");
        c.m_strRead[5] = "12345";
        return 0;
    });
    console.Tick();

    std::vector<std::unique_ptr<guitest::SignalCount>> changes;
    for (QWidget* control : console.window.Controls()) {
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            changes.push_back(std::make_unique<guitest::SignalCount>(edit, &QLineEdit::textChanged));
        else if (auto* pane = qobject_cast<QPlainTextEdit*>(control))
            changes.push_back(std::make_unique<guitest::SignalCount>(pane->document(), &QTextDocument::contentsChanged));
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
    const EditBox reading{1017, [](CClientDlg& c) -> CString& { return c.m_strRead[0]; }, false};
    const EditBox deviation6{1059, [](CClientDlg& c) -> CString& { return c.m_strStdev[6]; }, false};

    // Replaced by the next push.
    console.Edit(1017)->end(false);
    TypeText(console.Edit(1017), "1");
    EXPECT_EQ(console.Edit(1017)->text(), "327681");
    console.Tick();
    EXPECT_EQ(console.Edit(1017)->text(), "32768");
    EXPECT_EQ(Str(Member(reading)), "32768");

    // Taken by the pull of an edit in a listed box.
    console.Edit(1059)->end(false);
    TypeText(console.Edit(1059), "-1");
    EXPECT_EQ(Str(Member(deviation6)), "0");
    TypeText(console.Edit(1033), "H");
    EXPECT_EQ(Str(Member(deviation6)), "0-1");
    console.Tick();
    EXPECT_EQ(console.Edit(1059)->text(), "0-1");
}

TEST_F(ExchangeTest, TextAWorkerAddedAfterThePushSurvivesTheOperatorsTyping)
{
    console.Locked([](CClientDlg& c) { c.AddMessage("older\r\n"); return 0; });
    console.Tick();

    // A worker's turn, between the push and the next keystroke.
    console.Locked([](CClientDlg& c) {
        c.AddMessage("Read: 1 2 3 \r\n");
        c.AddComResp("value\r\n");
        c.AddComment("note\r\n");
        c.m_strRead[3] = "40000";
        c.m_strStdev[2] = "1.5";
        return 0;
    });
    TypeText(console.Edit(1000), "1");  // the port box: a listed box, pulls

    console.Locked([](CClientDlg& c) {
        EXPECT_EQ(c.m_strMessages, "Read: 1 2 3 \r\nolder\r\n");
        EXPECT_EQ(c.m_strComResp, "value\r\n");
        EXPECT_EQ(c.m_strComments, "note\r\n");
        EXPECT_EQ(c.m_strRead[3], "40000");
        EXPECT_EQ(c.m_strStdev[2], "1.5");
        EXPECT_EQ(c.m_strPort, "19");
        return 0;
    });
    console.Tick();
    EXPECT_EQ(PaneText(1002), "Read: 1 2 3 \nolder\n");
    EXPECT_EQ(console.Edit(1024)->text(), "40000");
}

TEST_F(ExchangeTest, PaneCatchesUpByOneInsertionAtTheTopAndShowsItsFirstLine)
{
    console.Locked([](CClientDlg& c) {
        for (int i = 0; i < 300; ++i) {
            CString line;
            line.Format("line %d\r\n", i);
            c.AddMessage(line);
        }
        return 0;
    });
    console.Tick();
    QPlainTextEdit* pane = console.Pane(1002);
    EXPECT_EQ(pane->document()->blockCount(), 301);
    EXPECT_EQ(pane->document()->firstBlock().text(), "line 299");

    // The operator scrolls down; new text arrives.
    pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
    guitest::DocumentEdits edits(pane->document());
    console.Locked([](CClientDlg& c) { c.AddMessage("newest\r\n"); return 0; });
    console.Tick();

    ASSERT_EQ(edits.Edits().size(), 1u);
    EXPECT_EQ(edits.Edits()[0].position, 0);
    EXPECT_EQ(edits.Edits()[0].removed, 0);
    EXPECT_EQ(edits.Edits()[0].added, 7);  // "newest" and its line break
    EXPECT_EQ(pane->document()->firstBlock().text(), "newest");
    EXPECT_EQ(pane->document()->blockCount(), 302);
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
    console.Locked([&](CClientDlg& c) { c.AddComResp(lines(0, MAX_PANE_LINES)); return 0; });
    console.Tick();
    QTextDocument* document = console.Pane(1014)->document();
    EXPECT_EQ(document->blockCount(), MAX_PANE_LINES + 1);

    // A few lines more: the pane cuts its oldest lines, the widget waits
    // until it holds a tenth more than the pane before it cuts.
    console.Locked([](CClientDlg& c) { c.AddComResp("a\r\nb\r\n"); return 0; });
    {
        guitest::DocumentEdits edits(document);
        console.Tick();
        EXPECT_EQ(document->blockCount(), MAX_PANE_LINES + 3);
        EXPECT_EQ(document->firstBlock().text(), "a");
        EXPECT_EQ(document->findBlockByNumber(2).text(), "0");
        EXPECT_EQ(edits.Edits().size(), 1u);  // the insertion only
    }

    // Past the slack the widget cuts down to exactly what the pane holds.
    const std::int64_t more = MAX_PANE_LINES / 10;
    console.Locked([&](CClientDlg& c) { c.AddComResp(lines(MAX_PANE_LINES, more)); return 0; });
    guitest::DocumentEdits edits(document);
    console.Tick();
    EXPECT_EQ(document->blockCount(), MAX_PANE_LINES + 1);
    EXPECT_EQ(document->firstBlock().text(), QString::number(MAX_PANE_LINES));  // the new block's first line
    EXPECT_TRUE(document->lastBlock().text().isEmpty());
    // Two edits (the insertion and the cut), never a new whole text.
    EXPECT_EQ(edits.Edits().size(), 2u);
    const QString shown = console.Pane(1014)->toPlainText();
    const CString whole = console.Locked([](CClientDlg& c) { return c.m_strComResp.GetText(); });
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
    console.Locked([&](CClientDlg& c) {
        c.m_strCmd = high;
        c.AddMessage(CString("\x01\xE9\r\xFF", 4) + CString("\0x\r\n", 4));
        return 0;
    });
    console.Tick();
    EXPECT_EQ(console.Edit(1033)->text().size(), high.GetLength());
    EXPECT_EQ(console.Edit(1033)->text().at(high.GetLength() - 1), QChar(0xFF));
    // A lone CR and a NUL show as visible marks; CR LF is one line break.
    EXPECT_EQ(PaneText(1002), QString::fromUtf16(u"\u0001\u00E9\u240D\u00FF\u2400x\n"));

    // The operator's edit pulls the box's bytes back exactly.
    console.Edit(1033)->end(false);
    TypeText(console.Edit(1033), "Q");
    console.Locked([&](CClientDlg& c) {
        EXPECT_EQ(c.m_strCmd, high + "Q");
        return 0;
    });
}

TEST_F(ExchangeTest, ClearEmptiesMessagesAndCommentsOnTheNextTickOnce)
{
    console.Locked([](CClientDlg& c) {
        c.AddMessage("m\r\n");
        c.AddComResp("r\r\n");
        c.AddComment("c\r\n");
        return 0;
    });
    console.Tick();
    guitest::Click(console.Button(12));
    guitest::Click(console.Button(12));
    // Nothing yet: the tick does the clearing.
    EXPECT_EQ(PaneText(1002), "m\n");
    ASSERT_TRUE(WaitUntil([&] { return PaneText(1002) == "1\n"; }));
    EXPECT_EQ(PaneText(1003), "");
    EXPECT_EQ(PaneText(1014), "r\n");
    console.Locked([](CClientDlg& c) {
        EXPECT_EQ(c.m_strMessages, "1\r\n");
        EXPECT_FALSE(c.m_bClearRequested);
        c.AddMessage("after\r\n");
        return 0;
    });
    // Clicked twice, cleared once: the next tick keeps new text.
    ASSERT_TRUE(WaitUntil([&] { return PaneText(1002) == "after\n1\n"; }));
}

TEST_F(ExchangeTest, ResetShowsMinusOneInTheFirstDeviationBoxAtOnce)
{
    console.Edit(1050)->end(false);
    TypeText(console.Edit(1050), "5");
    TypeText(console.Edit(1017), "9");  // unlisted: pulled by Reset's own pull
    guitest::Click(console.Button(10));
    EXPECT_EQ(console.Edit(1050)->text(), "-1");
    console.Locked([&](CClientDlg& c) {
        EXPECT_EQ(c.m_strStdev[0], "-1");
        EXPECT_EQ(c.m_strRead[0], CString(console.Edit(1017)->text().toStdString()));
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
        return console.Pane(paneId)->document()->firstBlock().text();
    }
};

TEST_F(ButtonTest, DisconnectAndSendsWithThePortClosedShowTheirLogInBothPanes)
{
    guitest::Click(console.Button(1010));
    EXPECT_EQ(console.Pane(1002)->toPlainText(), "Port was not open\n");
    EXPECT_EQ(console.Pane(1014)->toPlainText(), "Port was not open\n");
    guitest::Click(console.Button(1015));
    EXPECT_EQ(FirstLine(1002), "Com port not open at write");
    EXPECT_EQ(FirstLine(1014), "Com port not open at write");
}

TEST_F(ButtonTest, EachSendButtonWritesItsOwnFrameWithItsOwnBoxes)
{
    Replace(1000, "5");
    guitest::Click(console.Button(1009));
    ASSERT_EQ(FirstLine(1002), "Com port opened");

    struct SendCase {
        Command command;
        std::vector<std::pair<int, QString>> boxes;  // left box first
    };
    const SendCase cases[] = {
        {Command::Hello, {}},
        {Command::Trigger, {}},
        {Command::Setup, {{1038, "3"}}},
        {Command::GetRdg, {{1039, "4"}}},
        {Command::Single, {{1040, "5"}}},
        {Command::Cntns, {{1042, "6"}}},
        {Command::Conv, {{1044, "17"}, {1046, "42"}}},
        {Command::Rate, {{1047, "18"}, {1049, "43"}}},
        {Command::Perid, {{1054, "19"}, {1053, "44"}}},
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
        EXPECT_TRUE(FirstLine(1014).endsWith(QStringLiteral("has been written (%1 bytes)").arg(frame.count)));
    }

    // The general command from its five boxes.
    Replace(1033, "Z");
    Replace(1034, "1");
    Replace(1035, "2");
    Replace(1036, "3");
    Replace(1037, "2");
    const std::optional<CommandFrame> general = BuildGeneralFrame("Z", "2", "1", "2", "3");
    ASSERT_TRUE(general.has_value());
    guitest::Click(console.Button(1011));
    EXPECT_EQ(line.Receive(general->count),
              std::vector<std::uint8_t>(general->bytes.begin(), general->bytes.begin() + general->count));

    guitest::Click(console.Button(1010));
    EXPECT_EQ(FirstLine(1002), "Port closed");
}

TEST_F(ButtonTest, ConnectToAPortThatCannotBeOpenedShowsTheError)
{
    Replace(1000, "0");
    guitest::Click(console.Button(1009));
    EXPECT_EQ(FirstLine(1002), "Error creating file for port.");
    EXPECT_EQ(FirstLine(1014), "Error creating file for port.");
}

}  // namespace
