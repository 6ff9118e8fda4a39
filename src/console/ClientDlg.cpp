// The console's state: defaults, the three prepends, the view exchange, the
// start and stop of the two workers, and the view's own events.
#include "console/ClientDlg.h"

#include "platform/Locks.h"
#include "workers/ReaderThread.h"
#include "workers/ReceiveContext.h"
#include "workers/SenderThread.h"

CClientDlg::CClientDlg()
{
    m_lineObservers.Add(m_lineHealth);
    m_lineObservers.Add(m_trends);
    m_lineObservers.Add(m_recorder);
    m_lineObservers.Add(m_lineObserverSlot);
    for (CString& reading : m_strRead)
        reading = "32768";
    for (CString& deviation : m_strStdev)
        deviation = "0";
}

CClientDlg::~CClientDlg()
{
    // No worker may outlive the state it writes into; the contexts and the
    // thread objects are freed by the members' own destruction afterwards.
    StopWorkers();
}

void CClientDlg::Post(Pane pane, CPaneText& target, const CString& text)
{
    target.AddFront(text);
    if (m_postObserver)
        m_postObserver(pane, text);
}

void CClientDlg::AddMessage(CString text)
{
    Post(Pane::Messages, m_strMessages, text);
}

void CClientDlg::AddComResp(CString text)
{
    Post(Pane::ComResp, m_strComResp, text);
}

void CClientDlg::AddComment(CString text)
{
    Post(Pane::Comments, m_strComments, text);
}

void CClientDlg::PublishReadings(const ChannelReadingTexts& readings)
{
    // The trends restart their deviations where the statistics restart.
    const bool resetPending = m_strStdev[0] == "-1";
    PublishChannelReadingsTo(m_channelStats, m_strRead, m_strStdev, readings);
    if (resetPending)
        m_trends.OnStatisticsReset();
}

KernelLineCounters CClientDlg::KernelCounters()
{
    CSingleLock portLock(&m_csPort, true);
    return ReadKernelLineCounters(m_port);
}

void CClientDlg::UpdateData(bool saveAndValidate)
{
    if (m_pView == nullptr)
        return;
    if (saveAndValidate)
        m_pView->Pull();
    else
        m_pView->Push();
}

void CClientDlg::StartWorkers()
{
    if (m_senderThread || m_readerThread)
        return;  // started once for the dialog's whole life

    // The sender first: disabled, 300 ms, writing through our port.
    m_senderContext = std::make_unique<SenderContext>();
    m_senderContext->Init(0, 300, &m_port, this);
    m_senderContext->SetPortLock(&m_csPort);
    m_senderContext->m_pObserver = &m_lineObservers;
    m_senderThread = CWorkerThread::Begin(SenderThreadProc, m_senderContext.get());

    m_receiveContext = std::make_unique<ReceiveContext>();
    m_receiveContext->m_pDialog = this;
    m_receiveContext->m_pPortLock = &m_csPort;
    m_receiveContext->m_pPort = &m_port;
    m_receiveContext->m_pObserver = &m_lineObservers;
    m_readerThread = CWorkerThread::Begin(ReaderThreadProc, m_receiveContext.get());
}

void CClientDlg::StopWorkers()
{
    CSingleLock dialogLock(&g_csDialog);
    dialogLock.Lock();
    m_bStopRequested = true;
    dialogLock.Unlock();
    m_returnWatch.Wake();  // a reader waiting for a lost line's device

    // No lock held here: both workers take g_csDialog to see the flag.
    if (m_senderThread)
        m_senderThread->WaitForEnd();
    if (m_readerThread)
        m_readerThread->WaitForEnd();
}

void CClientDlg::OnEditChange()
{
    CSingleLock dialogLock(&g_csDialog);
    dialogLock.Lock();
    UpdateData(true);
    dialogLock.Unlock();
}

void CClientDlg::OnTimer(unsigned nIDEvent)
{
    CSingleLock dialogLock(&g_csDialog);
    dialogLock.Lock();
    if (nIDEvent == REFRESH_TIMER_ID) {
        if (m_bClearRequested) {
            CString cleared;
            cleared.Format("%d\r\n", 1);
            m_strMessages.Set(cleared);
            m_strComments.Empty();
            m_bClearRequested = false;
        }
        UpdateData(false);
    }
    dialogLock.Unlock();
}

void CClientDlg::OnOK()
{
    CSingleLock dialogLock(&g_csDialog);
    dialogLock.Lock();
    UpdateData(true);
    dialogLock.Unlock();
    StopWorkers();
    if (m_pView != nullptr)
        m_pView->EndDialog(IDOK);
}

void CClientDlg::OnCancel()
{
    StopWorkers();
    if (m_pView != nullptr)
        m_pView->EndDialog(IDCANCEL);
}

bool CClientDlg::IsStopRequested()
{
    CSingleLock dialogLock(&g_csDialog, true);
    return m_bStopRequested;
}
