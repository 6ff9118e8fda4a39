#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/ClientDlg.h"
#include "platform/Locks.h"

namespace {

TEST(ConsoleState, NewConsoleHoldsTheDefaults)
{
    CClientDlg dialog;
    CSingleLock dialogLock(&g_csDialog, true);
    CSingleLock portLock(&g_csPort, true);
    EXPECT_EQ(dialog.m_strPort, "9");
    for (int channel = 0; channel < 16; ++channel) {
        EXPECT_EQ(dialog.m_strRead[channel], "32768") << channel;
        EXPECT_EQ(dialog.m_strStdev[channel], "0") << channel;
    }
    EXPECT_TRUE(dialog.m_strMessages.IsEmpty());
    EXPECT_TRUE(dialog.m_strComResp.IsEmpty());
    EXPECT_TRUE(dialog.m_strComments.IsEmpty());
    const CString* parameters[] = {
        &dialog.m_strCmd, &dialog.m_strPr1, &dialog.m_strPr2, &dialog.m_strPr3,
        &dialog.m_strNumPr, &dialog.m_strSetupArg, &dialog.m_strGetRdgArg,
        &dialog.m_strSingleArg, &dialog.m_strCntnsArg, &dialog.m_strConvArg1,
        &dialog.m_strConvArg2, &dialog.m_strRateArg1, &dialog.m_strRateArg2,
        &dialog.m_strPeriodArg2, &dialog.m_strPeriodArg1,
    };
    for (const CString* text : parameters)
        EXPECT_TRUE(text->IsEmpty());
    EXPECT_FALSE(dialog.m_bClearRequested);
    EXPECT_FALSE(dialog.m_bStopRequested);
    EXPECT_FALSE(dialog.m_port.IsOpen());
    EXPECT_EQ(dialog.m_pReceiveContext, nullptr);
    EXPECT_EQ(dialog.m_pSenderThread, nullptr);
}

using AddOperation = void (CClientDlg::*)(CString);

struct PaneCase {
    const char* name;
    AddOperation add;
    CPaneText CClientDlg::*pane;
    Pane kind;
};

const PaneCase kPanes[] = {
    {"Messages", &CClientDlg::AddMessage, &CClientDlg::m_strMessages, Pane::Messages},
    {"Com/Resp", &CClientDlg::AddComResp, &CClientDlg::m_strComResp, Pane::ComResp},
    {"Comments", &CClientDlg::AddComment, &CClientDlg::m_strComments, Pane::Comments},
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
        EXPECT_EQ(dialog.*c.pane, "new\r\nold\r\n");
        for (const PaneCase& other : kPanes) {
            if (other.pane != c.pane) {
                EXPECT_TRUE((dialog.*other.pane).IsEmpty()) << other.name;
            }
        }
    }
}

TEST(ConsoleState, ObserverSeesEveryPostedTextInOrder)
{
    CClientDlg dialog;
    std::vector<std::pair<Pane, std::string>> seen;
    dialog.m_postObserver = [&seen](Pane pane, const CString& text) {
        seen.emplace_back(pane, text.Str());
    };
    CSingleLock lock(&g_csDialog, true);
    dialog.AddComResp("a\r\n");
    dialog.AddMessage("a\r\n");
    dialog.AddComment("c\r\n");
    dialog.AddMessage("");
    const std::vector<std::pair<Pane, std::string>> expected = {
        {Pane::ComResp, "a\r\n"}, {Pane::Messages, "a\r\n"},
        {Pane::Comments, "c\r\n"}, {Pane::Messages, ""},
    };
    EXPECT_EQ(seen, expected);
}

}  // namespace
