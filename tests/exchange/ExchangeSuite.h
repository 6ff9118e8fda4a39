// The exchange between dialog 102 and the console, one suite for every
// window that shows it: the Qt window (tests/gui/client_exchange_test.cpp)
// and the Win32 dialog (tests/windows/client_dialog_win32_test.cpp) each
// instantiate it with a driver of their own, so the two cannot drift apart.
//
// What the exchange is: a push (the refresh tick, and every port command)
// shows the members and pulls nothing back; the operator's typing in a
// listed box pulls at once, in another box only with the next pull; a pull
// takes only what the operator changed, so what a worker wrote since the
// last push survives; panes show their text newest first from the first
// line; bytes stay bytes; Clear empties Messages and Comments at the next
// tick, once; Reset pulls, then shows -1 in the first deviation box; a
// failed Connect shows the console's text in both panes.
//
// A driver is a class with a default constructor that makes the window with
// its session, shown and running, and:
//   Session& session;                      the window's session
//   void Tick();                           one refresh tick, as the timer gives it
//   std::string Shown(int id);             an edit box's text, each character a byte
//                                          (Latin-1; beyond it '?')
//   std::string PaneShown(int id);         a pane as shown: its lines joined by "\n",
//                                          UTF-8, a lone CR as U+240D, NUL as U+2400
//   std::int64_t FirstLineInView(int id);  the pane's first line in view
//   void Type(int id, const std::string& text);  the operator selects all in the box
//                                          and types text (UTF-8), key by key
//   void Click(int id);                    a click on a button
//   bool WaitUntil(const std::function<bool()>& done);  runs the window's events
//                                          until done() holds (a few seconds at most)
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/ClientExchange.h"
#include "dialog/ControlIds.h"
#include "platform/Locks.h"
#include "session/Session.h"
#include "support/ConsoleProbe.h"

namespace exchangetest {

struct Box {
    int id;
    bool notifies;  // the operator's edits reach the console at once
};

// The 48 edit boxes as the exchange table pairs them, in its order.
inline std::vector<Box> EditBoxes(Session& session)
{
    std::vector<Box> boxes;
    for (const ExchangeBinding& binding : session.ExchangeBindings())
        if (binding.text != nullptr)
            boxes.push_back({binding.id, binding.notifies});
    return boxes;
}

template <typename Driver>
class ExchangeSuite : public ::testing::Test {
protected:
    Driver window;

    CClientDlg& Console() { return ConsoleProbe::ConsoleOf(window.session); }
    // A member read and written under the dialog lock, as a worker would.
    std::string Member(int id)
    {
        CSingleLock lock(&g_csDialog, true);
        return ConsoleProbe::BoxText(Console(), id).Str();
    }
    void SetMember(int id, const std::string& bytes)
    {
        CSingleLock lock(&g_csDialog, true);
        ConsoleProbe::BoxText(Console(), id) = CString(bytes.data(), static_cast<int>(bytes.size()));
    }
    // Text put in front of panes, as the reader does it.
    void Post(void (CClientDlg::*add)(CString), const std::string& bytes)
    {
        CSingleLock lock(&g_csDialog, true);
        (Console().*add)(CString(bytes.data(), static_cast<int>(bytes.size())));
    }
    // What a pane should show of the console's pane text: CR LF a line
    // break, a lone CR and NUL as their marks, the rest as Latin-1.
    std::string PaneShouldShow(int id)
    {
        std::string bytes;
        {
            CSingleLock lock(&g_csDialog, true);
            bytes = ConsoleProbe::PaneText(Console(), id).GetText().Str();
        }
        std::string shown;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            if (byte == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                shown += '\n';
                ++i;
            } else if (byte == '\r') {
                shown += "\xE2\x90\x8D";  // U+240D
            } else if (byte == 0) {
                shown += "\xE2\x90\x80";  // U+2400
            } else if (byte < 0x80) {
                shown += static_cast<char>(byte);
            } else {
                shown += static_cast<char>(0xC0 | (byte >> 6));
                shown += static_cast<char>(0x80 | (byte & 0x3F));
            }
        }
        return shown;
    }
};

TYPED_TEST_SUITE_P(ExchangeSuite);

TYPED_TEST_P(ExchangeSuite, APushShowsEveryMemberAndPullsNothingBack)
{
    const std::vector<Box> boxes = EditBoxes(this->window.session);
    ASSERT_EQ(boxes.size(), 48u);
    // The first push showed the console's defaults.
    for (const Box& box : boxes)
        EXPECT_EQ(this->window.Shown(box.id), this->Member(box.id)) << box.id;
    EXPECT_EQ(this->window.Shown(IDC_PORT), "9");
    EXPECT_EQ(this->window.Shown(IDC_READ3), "32768");
    EXPECT_EQ(this->window.Shown(IDC_STDEV15), "0");

    for (const Box& box : boxes)
        this->SetMember(box.id, std::to_string(box.id));
    this->Post(&CClientDlg::AddMessage, "message\r\n");
    this->Post(&CClientDlg::AddComResp, "resp\r\n");
    this->Post(&CClientDlg::AddComment, "comment\r\n");
    this->window.Tick();
    for (const Box& box : boxes) {
        EXPECT_EQ(this->window.Shown(box.id), std::to_string(box.id));
        // Nothing came back: the members hold what was pushed.
        EXPECT_EQ(this->Member(box.id), std::to_string(box.id));
    }
    EXPECT_EQ(this->window.PaneShown(IDC_MESSAGES), "message\n");
    EXPECT_EQ(this->window.PaneShown(IDC_COMRESP), "resp\n");
    EXPECT_EQ(this->window.PaneShown(IDC_COMMENTS), "comment\n");
}

TYPED_TEST_P(ExchangeSuite, TypingInAListedBoxPullsAtOnceInAnotherOnlyWithTheNextPull)
{
    for (const Box& box : EditBoxes(this->window.session)) {
        SCOPED_TRACE(testing::Message() << "box " << box.id);
        const std::string before = this->Member(box.id);
        this->window.Type(box.id, "7x");
        EXPECT_EQ(this->window.Shown(box.id), "7x");
        if (box.notifies) {
            EXPECT_EQ(this->Member(box.id), "7x");
        } else {
            EXPECT_EQ(this->Member(box.id), before);
            // The next edit in a listed box pulls it with the rest.
            this->window.Type(IDC_CMD, "c");
            EXPECT_EQ(this->Member(box.id), "7x");
        }
        this->SetMember(box.id, before);
        this->window.Tick();
    }
}

TYPED_TEST_P(ExchangeSuite, APullTakesOnlyWhatTheOperatorChanged)
{
    // A push (the tick) shows the members...
    this->SetMember(IDC_PORT, "5");
    this->window.Tick();
    EXPECT_EQ(this->window.Shown(IDC_PORT), "5");
    // ...then a worker changes members and panes without a push.
    this->SetMember(IDC_PORT, "6");
    this->SetMember(IDC_PR1, "X");
    this->SetMember(IDC_READ0, "1234");
    this->SetMember(IDC_STDEV2, "1.5");
    this->Post(&CClientDlg::AddMessage, "Read: 1 2 3 \r\n");
    // The operator types in another box: the pull takes that box alone, not
    // the boxes the push filled nor the ones a worker has changed since.
    this->window.Type(IDC_CMD, "H");
    EXPECT_EQ(this->Member(IDC_CMD), "H");
    EXPECT_EQ(this->Member(IDC_PORT), "6");
    EXPECT_EQ(this->Member(IDC_PR1), "X");
    EXPECT_EQ(this->Member(IDC_READ0), "1234");
    EXPECT_EQ(this->Member(IDC_STDEV2), "1.5");
    this->window.Tick();
    EXPECT_EQ(this->window.Shown(IDC_PR1), "X");
    EXPECT_EQ(this->window.Shown(IDC_READ0), "1234");
    EXPECT_EQ(this->window.PaneShown(IDC_MESSAGES), "Read: 1 2 3 \n");

    // A push shows the members over what the operator typed in an unlisted
    // box; the port box it changes first must not pull that typing in.
    this->window.Type(IDC_READ0, "typed");
    this->SetMember(IDC_PORT, "7");
    this->SetMember(IDC_READ0, "777");
    this->window.Tick();
    EXPECT_EQ(this->Member(IDC_READ0), "777");
    EXPECT_EQ(this->window.Shown(IDC_READ0), "777");
}

TYPED_TEST_P(ExchangeSuite, BytesStayBytes)
{
    // Every byte from 0x20 shows as its own character and comes back.
    std::string high;
    for (int b = 0x20; b <= 0xFF; ++b)
        if (b != 0x7F)
            high += static_cast<char>(b);
    this->SetMember(IDC_READ1, high);
    this->window.Tick();
    EXPECT_EQ(this->window.Shown(IDC_READ1), high);
    this->window.Type(IDC_STDEV1, "\xC2\xB5\xC3\xBF");  // µ ÿ, typed
    EXPECT_EQ(this->Member(IDC_STDEV1), "\xB5\xFF");
    // A character beyond Latin-1 comes back as '?'.
    this->window.Type(IDC_CMD, "A\xE2\x82\xAC" "b");  // A € b
    EXPECT_EQ(this->Member(IDC_CMD), "A?b");
    EXPECT_EQ(this->Member(IDC_READ1), high);
}

TYPED_TEST_P(ExchangeSuite, PanesShowTheirTextNewestFirstFromTheFirstLine)
{
    // Texts put in front one after another, with bytes a plain edit control
    // would lose: a lone CR, a lone LF, a NUL; and a CR at the end of new
    // text that pairs with the LF at the top of the old.
    const std::vector<std::string> posts = {
        std::string("first\r\n"), std::string("lone\rcr and lone\nlf\r\n"), std::string("nul\0byte\r\n", 10),
        std::string("\nstarts with LF"), std::string("ends with CR\r")};
    for (const std::string& post : posts) {
        this->Post(&CClientDlg::AddMessage, post);
        this->Post(&CClientDlg::AddComment, post);
        this->window.Tick();
        EXPECT_EQ(this->window.PaneShown(IDC_MESSAGES), this->PaneShouldShow(IDC_MESSAGES));
        EXPECT_EQ(this->window.PaneShown(IDC_COMMENTS), this->PaneShouldShow(IDC_COMMENTS));
        EXPECT_EQ(this->window.FirstLineInView(IDC_MESSAGES), 0);
    }
    EXPECT_EQ(this->window.PaneShown(IDC_MESSAGES).rfind("ends with CR\nstarts with LF", 0), 0u);
    // Enough lines to scroll: the newest first, the first line in view.
    for (int line = 0; line < 300; ++line)
        this->Post(&CClientDlg::AddMessage, "line " + std::to_string(line) + "\r\n");
    this->window.Tick();
    EXPECT_EQ(this->window.PaneShown(IDC_MESSAGES), this->PaneShouldShow(IDC_MESSAGES));
    EXPECT_EQ(this->window.PaneShown(IDC_MESSAGES).rfind("line 299\nline 298\n", 0), 0u);
    EXPECT_EQ(this->window.FirstLineInView(IDC_MESSAGES), 0);
}

TYPED_TEST_P(ExchangeSuite, ClearEmptiesMessagesAndCommentsAtTheNextTickOnce)
{
    this->Post(&CClientDlg::AddMessage, "m\r\n");
    this->Post(&CClientDlg::AddComResp, "r\r\n");
    this->Post(&CClientDlg::AddComment, "c\r\n");
    this->window.Tick();
    this->window.Click(IDC_CLEAR);
    this->window.Click(IDC_CLEAR);
    // Nothing yet: the tick does the clearing.
    EXPECT_EQ(this->window.PaneShown(IDC_MESSAGES), "m\n");
    this->window.Tick();
    EXPECT_EQ(this->window.PaneShown(IDC_MESSAGES), "1\n");
    EXPECT_EQ(this->window.PaneShown(IDC_COMMENTS), "");
    EXPECT_EQ(this->window.PaneShown(IDC_COMRESP), "r\n");
    // Clicked twice, cleared once: the next tick keeps new text.
    this->Post(&CClientDlg::AddMessage, "after\r\n");
    this->window.Tick();
    EXPECT_EQ(this->window.PaneShown(IDC_MESSAGES), "after\n1\n");
}

TYPED_TEST_P(ExchangeSuite, ResetPullsAndShowsMinusOneInTheFirstDeviationBoxAtOnce)
{
    this->window.Type(IDC_READ0, "9");  // unlisted: pulled by Reset's own pull
    this->window.Click(IDC_RESET);
    EXPECT_EQ(this->window.Shown(IDC_STDEV0), "-1");
    EXPECT_EQ(this->Member(IDC_STDEV0), "-1");
    EXPECT_EQ(this->Member(IDC_READ0), "9");
}

TYPED_TEST_P(ExchangeSuite, AFailedConnectAndASendOnTheClosedPortShowTheConsolesTextInBothPanes)
{
    this->window.Type(IDC_PORT, "0");  // COM0: no such device anywhere
    this->window.Click(IDC_CONNECT);
    // The command pushes at once; no tick needed.
    EXPECT_EQ(this->window.PaneShown(IDC_MESSAGES).rfind("Error creating file for port.\n", 0), 0u)
        << this->window.PaneShown(IDC_MESSAGES);
    EXPECT_EQ(this->window.PaneShown(IDC_COMRESP), this->PaneShouldShow(IDC_COMRESP));
    this->window.Type(IDC_CMD, "H");
    this->window.Click(IDC_SEND_GENERAL);
    EXPECT_EQ(this->window.PaneShown(IDC_MESSAGES).rfind("Com port not open at write\n", 0), 0u);
    EXPECT_EQ(this->window.PaneShown(IDC_COMRESP), this->PaneShouldShow(IDC_COMRESP));
}

REGISTER_TYPED_TEST_SUITE_P(ExchangeSuite, APushShowsEveryMemberAndPullsNothingBack,
                            TypingInAListedBoxPullsAtOnceInAnotherOnlyWithTheNextPull,
                            APullTakesOnlyWhatTheOperatorChanged, BytesStayBytes,
                            PanesShowTheirTextNewestFirstFromTheFirstLine,
                            ClearEmptiesMessagesAndCommentsAtTheNextTickOnce,
                            ResetPullsAndShowsMinusOneInTheFirstDeviationBoxAtOnce,
                            AFailedConnectAndASendOnTheClosedPortShowTheConsolesTextInBothPanes);

}  // namespace exchangetest
