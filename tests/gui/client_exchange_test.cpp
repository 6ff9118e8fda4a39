// The console window's data exchange with the console state: the exchange
// suite both windows share (tests/exchange/ExchangeSuite.h), and what only
// the Qt window has to show: a push that changes nothing rewrites no control,
// the panes' scrolling and line cap, and the buttons reaching their
// commands on a pseudo-terminal.
#include <QScrollBar>

#include <array>
#include <functional>
#include <vector>

#include "support/ConsoleProbe.h"
#include "gui_test_support.h"
#include "exchange/ExchangeSuite.h"
#include "dialog/ControlIds.h"
#include "protocol/CommandFrames.h"
#include "support/PtyInstrument.h"
#include "support/TempPortDirectory.h"

namespace {

using guitest::Console;
using guitest::PressKey;
using guitest::TypeText;
using guitest::WaitUntil;

}  // namespace

namespace exchangetest {

// The window's side of the exchange suite: the Qt window, driven by the
// events the operator's keyboard and mouse produce.
struct QtWindow {
    // Must stay declared before session: members are initialised in declaration order, and the
    // reference below binds to a member of this one.
    guitest::Console console;
    Session& session = console.session;

    void Tick() { console.Tick(); }
    std::string Shown(int id) const { return console.Edit(id)->text().toLatin1().toStdString(); }
    std::string PaneShown(int id) const { return console.Pane(id)->ShownText().toStdString(); }
    std::int64_t FirstLineInView(int id) const { return console.Pane(id)->FirstVisibleRow(); }
    // Replaces the box's content through key events, as an operator would: with everything
    // selected, the first character typed takes the place of the old text.
    void Type(int id, const std::string& text)
    {
        QLineEdit* edit = console.Edit(id);
        edit->setFocus();
        edit->selectAll();
        guitest::TypeText(edit, QString::fromStdString(text));
    }
    void Click(int id) { guitest::Click(console.Button(id)); }
    bool WaitUntil(const std::function<bool()>& done) { return guitest::WaitUntil(done); }
};

// Runs each test of the shared typed suite with QtWindow as its type. It stands in this namespace
// because the macro takes the suite's name unqualified.
INSTANTIATE_TYPED_TEST_SUITE_P(QtWindow, ExchangeSuite, QtWindow);

}  // namespace exchangetest

namespace {

class ExchangeTest : public ::testing::Test {
protected:
    Console console;

    QString PaneText(int id) { return console.Pane(id)->ShownText(); }
};

TEST_F(ExchangeTest, PushAfterWhichNothingChangedRewritesNoControl)
{
    console.Locked([](CClientDlg& c) REQUIRES(g_csDialog) {
        c.AddMessage("one\r\n");
        // Writes reading 5 directly into the console state, so that the first push has an edit box
        // to change as well as a pane.
        ConsoleProbe(c).m_strRead[5] = "12345";
        return 0;
    });
    // This push carries the changes made above. The counters are attached only afterwards, so they
    // start from widgets that already agree with the state.
    console.Tick();

    std::vector<std::unique_ptr<guitest::SignalCount>> changes;
    for (QWidget* control : console.window.Controls()) {
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            changes.push_back(std::make_unique<guitest::SignalCount>(edit, &QLineEdit::textChanged));
        else if (auto* pane = qobject_cast<CPaneWidget*>(control))
            changes.push_back(std::make_unique<guitest::SignalCount>(pane, &CPaneWidget::ShownTextChanged));
    }
    // 48 edit boxes and 3 panes. Without this count a failed cast would leave a control unwatched,
    // and the loop below would pass without it.
    ASSERT_EQ(changes.size(), 51u);
    // Nothing touches the state between these two ticks, so no watched control may signal a change
    // in either.
    console.Tick();
    console.Tick();
    for (const auto& change : changes)
        EXPECT_EQ(change->Count(), 0);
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
    // 300 lines give 301 rows, as the line end of the last line opens one empty row after it.
    EXPECT_EQ(pane->RowCount(), 301);
    EXPECT_EQ(pane->RowText(0), "line 299");

    // The operator scrolls down; new text arrives.
    pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
    // Makes sure the pane really left the top; otherwise the final check for scroll position 0
    // would prove nothing.
    ASSERT_GT(pane->verticalScrollBar()->value(), 0);
    // Attached after the first push, so the count of 1 below belongs to the second push alone.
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
    // Builds one block of count numbered lines starting at from: lines(0, 3) gives "0", "1", "2",
    // each with its line end. Added in one call, the block keeps its own order in the pane, so row
    // 0 shows "0".
    const auto lines = [](std::int64_t from, std::int64_t count) {
        CString block;
        for (std::int64_t i = from; i < from + count; ++i)
            block.AppendFormat("%lld\r\n", static_cast<long long>(i));
        return block;
    };
    console.Locked([&](CClientDlg& c) REQUIRES(g_csDialog) { c.AddComResp(lines(0, MAX_PANE_LINES)); return 0; });
    console.Tick();
    CPaneWidget* pane = console.Pane(IDC_COMRESP);
    // The cap counts lines; the extra row is the empty one after the last line end.
    EXPECT_EQ(pane->RowCount(), MAX_PANE_LINES + 1);
    EXPECT_EQ(pane->RowText(0), "0");
    EXPECT_EQ(pane->RowText(MAX_PANE_LINES - 1), QString::number(MAX_PANE_LINES - 1));

    // A few lines more: the pane cuts its oldest lines, and so does the widget.
    console.Locked([](CClientDlg& c) REQUIRES(g_csDialog) { c.AddComResp("a\r\nb\r\n"); return 0; });
    console.Tick();
    // Two lines came in at the top and two left at the end, so the row count stays as it was.
    EXPECT_EQ(pane->RowCount(), MAX_PANE_LINES + 1);
    EXPECT_EQ(pane->RowText(0), "a");
    EXPECT_EQ(pane->RowText(2), "0");
    // Every old line moved down by two: row 2 holds "0", and the last text row holds
    // MAX_PANE_LINES - 3. The two highest numbers are the ones cut.
    EXPECT_EQ(pane->RowText(MAX_PANE_LINES - 1), QString::number(MAX_PANE_LINES - 3));
    EXPECT_TRUE(pane->RowText(MAX_PANE_LINES).isEmpty());

    const QString shown = pane->ShownText();
    const CString whole = console.Locked([](CClientDlg& c) REQUIRES(g_csDialog) { return ConsoleProbe(c).m_strComResp.GetText(); });
    // Built from pointer and length, so the conversion doesn't search for a terminating null.
    QString expected = QString::fromLatin1(whole.Data(), whole.GetLength());
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Compared inside EXPECT_TRUE, so a failure doesn't print two texts of MAX_PANE_LINES lines
    // each.
    EXPECT_TRUE(shown == expected);
}

// The buttons that act on the port, each with the command it must run.
class ButtonTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the console goes first, while the pseudo-terminal
    // and the port directory it uses still exist.
    velmoratest::TempPortDirectory ports;
    velmoratest::PtyInstrument line;
    Console console;

    void SetUp() override
    {
        ASSERT_TRUE(line.IsValid());
        // Port 5 now leads to the slave end of the pseudo-terminal; what the console writes to it
        // is read back through line.
        ports.Link(5, line.SlavePath());
    }
    void Replace(int id, const QString& text)
    {
        QLineEdit* edit = console.Edit(id);
        // Backspace deletes to the left of the cursor. Started anywhere but at the end, the loop
        // below would leave the text to the right standing and never finish.
        edit->end(false);
        while (!edit->text().isEmpty())
            PressKey(edit, Qt::Key_Backspace);
        TypeText(edit, text);
    }
    // Row 0 is the first line of the block added last, so this gives the newest message right
    // after a click.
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
    // Must match the number linked in SetUp(); the box starts with another port.
    Replace(IDC_PORT, "5");
    guitest::Click(console.Button(IDC_CONNECT));
    ASSERT_EQ(FirstLine(IDC_MESSAGES), "Com port opened");

    struct SendCase {
        Command command;
        // The order matters: the first entry is passed to BuildCommandFrame() as the first
        // argument and the second as the second.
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
        // A command with fewer boxes gets empty strings for the rest: Hello and Trigger pass two,
        // Setup passes "3" and one empty string.
        const CString first = send.boxes.size() > 0 ? CString(send.boxes[0].second.toStdString()) : CString();
        const CString second = send.boxes.size() > 1 ? CString(send.boxes[1].second.toStdString()) : CString();
        // The expected bytes come from the frame builder itself, so this test checks that the
        // button picks the right command and reads the right boxes, not how a frame is encoded.
        const CommandFrame frame = BuildCommandFrame(send.command, first, second);

        auto* button = console.Button(InfoOf(send.command).buttonId);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), InfoOf(send.command).caption);
        guitest::Click(button);
        const std::vector<std::uint8_t> wire = line.Receive(frame.count);
        // Only the first count bytes of the frame's buffer belong to it, so the comparison stops
        // there.
        EXPECT_EQ(wire, std::vector<std::uint8_t>(frame.bytes.begin(), frame.bytes.begin() + frame.count));
        EXPECT_TRUE(FirstLine(IDC_COMRESP).endsWith(QStringLiteral("has been written (%1 bytes)").arg(frame.count)));
    }

    // The general command from its five boxes.
    Replace(IDC_CMD, "Z");
    Replace(IDC_PR1, "1");
    Replace(IDC_PR2, "2");
    Replace(IDC_PR3, "3");
    Replace(IDC_NUMPR, "2");
    // The number of parameters comes second, ahead of the three values: the first "2" here is the
    // #pr box and the later one the pr-2 box.
    const std::optional<CommandFrame> general = BuildGeneralFrame("Z", "2", "1", "2", "3");
    ASSERT_TRUE(general.has_value());
    guitest::Click(console.Button(IDC_SEND_GENERAL));
    EXPECT_EQ(line.Receive(general->count),
              std::vector<std::uint8_t>(general->bytes.begin(), general->bytes.begin() + general->count));

    guitest::Click(console.Button(IDC_DISCONNECT));
    EXPECT_EQ(FirstLine(IDC_MESSAGES), "Port closed");
}

}  // namespace
