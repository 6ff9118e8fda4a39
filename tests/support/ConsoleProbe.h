// The console's private state, reached by the tests as a window's exchange
// and the workers reach it: each member by its own name, so a test reads
// like the console's code. Tests only: front ends go through the session.
//   ConsoleProbe state(dialog);  state.m_strPort = "200";
#pragma once

#include <stdexcept>

#include "console/ClientDlg.h"
#include "console/ClientExchange.h"
#include "session/Session.h"
#include "workers/ReceiveContext.h"
#include "workers/SenderThread.h"

struct ConsoleProbe {
    // Binds the references; the members are touched later, under the locks
    // a test takes where it matters (or none, between steps of one thread).
    explicit ConsoleProbe(CClientDlg& c) NO_THREAD_SAFETY_ANALYSIS
        : m_strPort(c.m_strPort),
          m_strMessages(c.m_strMessages),
          m_csPort(c.m_csPort),
          m_port(c.m_port),
          m_bClearRequested(c.m_bClearRequested),
          m_bStopRequested(c.m_bStopRequested),
          m_strComResp(c.m_strComResp),
          m_strRead(c.m_strRead),
          m_strStdev(c.m_strStdev),
          m_strComments(c.m_strComments),
          m_strCmd(c.m_strCmd),
          m_strPr1(c.m_strPr1),
          m_strPr2(c.m_strPr2),
          m_strPr3(c.m_strPr3),
          m_strNumPr(c.m_strNumPr),
          m_strSetupArg(c.m_strSetupArg),
          m_strGetRdgArg(c.m_strGetRdgArg),
          m_strSingleArg(c.m_strSingleArg),
          m_strCntnsArg(c.m_strCntnsArg),
          m_strConvArg1(c.m_strConvArg1),
          m_strConvArg2(c.m_strConvArg2),
          m_strRateArg1(c.m_strRateArg1),
          m_strRateArg2(c.m_strRateArg2),
          m_strPeriodArg2(c.m_strPeriodArg2),
          m_strPeriodArg1(c.m_strPeriodArg1),
          m_lineHealth(c.m_lineHealth),
          m_recorder(c.m_recorder),
          m_trends(c.m_trends),
          m_pReceiveContext(c.m_receiveContext.get()),
          m_pSenderContext(c.m_senderContext.get()),
          m_pSenderThread(c.m_senderThread.get()),
          m_pReaderThread(c.m_readerThread.get())
    {
    }
    explicit ConsoleProbe(Session& session) : ConsoleProbe(session.m_console) {}
    // For helpers that only look (the references are the test's to respect).
    explicit ConsoleProbe(const CClientDlg& c) : ConsoleProbe(const_cast<CClientDlg&>(c)) {}

    // The console a session runs.
    static CClientDlg& ConsoleOf(Session& session) { return session.m_console; }
    // The wait of the reconnect for a lost line's device to return.
    static DeviceWatcher& ReturnWatchOf(Session& session) { return session.m_console.m_returnWatch; }
    // The session's followers of the line, fed a value report as the reader
    // feeds them.
    static AlarmWatch& AlarmsOf(Session& session) { return session.m_alarms; }
    static ChannelFreshness& FreshnessOf(Session& session) { return session.m_freshness; }

    // The member the exchange pairs with the edit box or pane of this
    // control ID, found in the exchange table as a window finds it.
    static CString& BoxText(CClientDlg& c, int id)
    {
        for (const ExchangeBinding& binding : ExchangeBindings(c))
            if (binding.id == id && binding.text != nullptr)
                return *binding.text;
        throw std::invalid_argument("no edit box with this ID in the exchange");
    }
    static CPaneText& PaneText(CClientDlg& c, int id)
    {
        for (const ExchangeBinding& binding : ExchangeBindings(c))
            if (binding.id == id && binding.pane != nullptr)
                return *binding.pane;
        throw std::invalid_argument("no pane with this ID in the exchange");
    }

    CString& m_strPort;
    CPaneText& m_strMessages;
    CCriticalSection& m_csPort;
    CComPort& m_port;
    bool& m_bClearRequested;
    bool& m_bStopRequested;
    CPaneText& m_strComResp;
    std::array<CString, 16>& m_strRead;
    std::array<CString, 16>& m_strStdev;
    CPaneText& m_strComments;
    CString& m_strCmd;
    CString& m_strPr1;
    CString& m_strPr2;
    CString& m_strPr3;
    CString& m_strNumPr;
    CString& m_strSetupArg;
    CString& m_strGetRdgArg;
    CString& m_strSingleArg;
    CString& m_strCntnsArg;
    CString& m_strConvArg1;
    CString& m_strConvArg2;
    CString& m_strRateArg1;
    CString& m_strRateArg2;
    CString& m_strPeriodArg2;
    CString& m_strPeriodArg1;
    LineHealth& m_lineHealth;
    Recorder& m_recorder;
    TrendsModel& m_trends;
    // The workers' contexts and threads as StartWorkers made them (nullptr
    // before): looked at when the probe is made.
    ReceiveContext* m_pReceiveContext;
    SenderContext* m_pSenderContext;
    CWorkerThread* m_pSenderThread;
    CWorkerThread* m_pReaderThread;
};
