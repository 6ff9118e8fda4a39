// The periodic Hello sender: while enabled, writes the Hello frame once per
// cycle and logs the write in the Messages pane; sleeps its interval between
// cycles and ends at the stop request.
#pragma once

#include "platform/Locks.h"
#include "platform/WorkerThread.h"

class IWorkerHost;
class LineObserver;
class CComPort;

struct SenderContext {
    // The port and the lock its console guards it with.
    CCriticalSection* m_pPortLock = nullptr;
    CComPort* m_pPort PT_GUARDED_BY(m_pPortLock) = nullptr;
    IWorkerHost* m_pDialog = nullptr;
    unsigned char m_bEnabled GUARDED_BY(g_csSender) = 0;
    int m_nInterval GUARDED_BY(g_csSender) = 300;  // milliseconds; below 0 counts as 0
    // Told of every Hello written on an open port; set before the sender
    // starts, nullptr for none.
    LineObserver* m_pObserver = nullptr;

    // Before the sender thread starts, while no one else sees the context.
    void Init(unsigned char enabled, int interval, CComPort* port, IWorkerHost* dialog);
    // The lock that guards the port; before the sender thread starts.
    void SetPortLock(CCriticalSection* lock) { m_pPortLock = lock; }
};

// The thread function; returns 0 once it sees the stop flag.
UINT SenderThreadProc(void* senderContext);
