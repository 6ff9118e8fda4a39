/*
 * Checks the console's state with no view and no port opened: the values a new dialog starts with,
 * which pane each add operation writes to, and what the post observer is told. The pane table
 * pairs an add operation with a function that fetches its pane, so one test body covers the three
 * panes. The tests call the add operations directly and hold g_csDialog while they do.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/ConsoleProbe.h"
#include "console/ClientDlg.h"
#include "platform/Locks.h"

namespace {

TEST(ConsoleState, NewConsoleHoldsTheDefaults)
{
    CClientDlg dialog;
    ConsoleProbe state(dialog);
    CSingleLock dialogLock(&g_csDialog, true);
    // Taken second, inside the dialog lock, and released first when the test ends.
    CSingleLock portLock(&state.m_csPort, true);
    EXPECT_EQ(ConsoleProbe(dialog).m_strPort, "9");
    for (int channel = 0; channel < 16; ++channel) {
        // The channel number is streamed so that a failure names the box at fault.
        EXPECT_EQ(ConsoleProbe(dialog).m_strRead[channel], "32768") << channel;
        EXPECT_EQ(ConsoleProbe(dialog).m_strStdev[channel], "0") << channel;
    }
    EXPECT_TRUE(ConsoleProbe(dialog).m_strMessages.IsEmpty());
    EXPECT_TRUE(ConsoleProbe(dialog).m_strComResp.IsEmpty());
    EXPECT_TRUE(ConsoleProbe(dialog).m_strComments.IsEmpty());
    // The fifteen boxes that start empty. The port box is missing here because it starts as "9".
    // Pointers avoid copying, and the locks above stay held while they are read.
    const CString* parameters[] = {
        &ConsoleProbe(dialog).m_strCmd, &ConsoleProbe(dialog).m_strPr1, &ConsoleProbe(dialog).m_strPr2, &ConsoleProbe(dialog).m_strPr3,
        &ConsoleProbe(dialog).m_strNumPr, &ConsoleProbe(dialog).m_strSetupArg, &ConsoleProbe(dialog).m_strGetRdgArg,
        &ConsoleProbe(dialog).m_strSingleArg, &ConsoleProbe(dialog).m_strCntnsArg, &ConsoleProbe(dialog).m_strConvArg1,
        &ConsoleProbe(dialog).m_strConvArg2, &ConsoleProbe(dialog).m_strRateArg1, &ConsoleProbe(dialog).m_strRateArg2,
        &ConsoleProbe(dialog).m_strPeriodArg2, &ConsoleProbe(dialog).m_strPeriodArg1,
    };
    for (const CString* text : parameters)
        EXPECT_TRUE(text->IsEmpty());
    EXPECT_FALSE(ConsoleProbe(dialog).m_bClearRequested);
    EXPECT_FALSE(ConsoleProbe(dialog).m_bStopRequested);
    EXPECT_FALSE(ConsoleProbe(dialog).m_port.IsOpen());
    EXPECT_EQ(ConsoleProbe(dialog).m_pReceiveContext, nullptr);
    EXPECT_EQ(ConsoleProbe(dialog).m_pSenderThread, nullptr);
}

using AddOperation = void (CClientDlg::*)(CString);

struct PaneCase {
    const char* name;
    AddOperation add;
    // A plain function pointer, which works because the lambdas in the table capture nothing. Its
    // address also identifies the pane.
    CPaneText& (*pane)(CClientDlg&);
    Pane kind;
};

const PaneCase kPanes[] = {
    {"Messages", &CClientDlg::AddMessage, [](CClientDlg& c) -> CPaneText& { return ConsoleProbe(c).m_strMessages; },
     Pane::Messages},
    {"Com/Resp", &CClientDlg::AddComResp, [](CClientDlg& c) -> CPaneText& { return ConsoleProbe(c).m_strComResp; },
     Pane::ComResp},
    {"Comments", &CClientDlg::AddComment, [](CClientDlg& c) -> CPaneText& { return ConsoleProbe(c).m_strComments; },
     Pane::Comments},
};

TEST(ConsoleState, EachAddPutsItsTextInFrontOfItsOwnPaneOnly)
{
    for (const PaneCase& c : kPanes) {
        SCOPED_TRACE(c.name);
        CClientDlg dialog;
        CSingleLock lock(&g_csDialog, true);
        (dialog.*c.add)("old\r\n");
        (dialog.*c.add)("new\r\n");
        (dialog.*c.add)("");
        // The last add was an empty text, so it must leave the pane as it was, with "new" in front
        // of "old".
        EXPECT_EQ(c.pane(dialog), "new\r\nold\r\n");
        for (const PaneCase& other : kPanes) {
            // Comparing the function addresses skips the row under test; the other two panes must
            // still be empty.
            if (other.pane != c.pane) {
                EXPECT_TRUE(other.pane(dialog).IsEmpty()) << other.name;
            }
        }
    }
}

TEST(ConsoleState, ObserverSeesEveryPostedTextInOrder)
{
    CClientDlg dialog;
    std::vector<std::pair<Pane, std::string>> seen;
    // The text is copied into a std::string, so the record does not depend on the observer's
    // argument after the call.
    dialog.SetPostObserver([&seen](Pane pane, const CString& text) {
        seen.emplace_back(pane, text.Str());
    });
    CSingleLock lock(&g_csDialog, true);
    dialog.AddComResp("a\r\n");
    dialog.AddMessage("a\r\n");
    dialog.AddComment("c\r\n");
    // An empty text changes no pane but is still reported, so the observer sees four posts here.
    dialog.AddMessage("");
    const std::vector<std::pair<Pane, std::string>> expected = {
        {Pane::ComResp, "a\r\n"}, {Pane::Messages, "a\r\n"},
        {Pane::Comments, "c\r\n"}, {Pane::Messages, ""},
    };
    EXPECT_EQ(seen, expected);
}

}  // namespace
