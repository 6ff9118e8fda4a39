// The periodic Hello sender: while enabled, writes the Hello frame once per
// cycle and logs the write in the Messages pane; sleeps its interval between
// cycles and ends at the stop request.
#pragma once

#include "platform/WorkerThread.h"

class IWorkerHost;
class CComPort;

struct SenderContext {
    CComPort* m_pPort = nullptr;
    IWorkerHost* m_pDialog = nullptr;
    unsigned char m_bEnabled = 0;  // guarded by g_csSender
    int m_nInterval = 300;         // milliseconds, guarded by g_csSender; below 0 counts as 0

    void Init(unsigned char enabled, int interval, CComPort* port, IWorkerHost* dialog);
};

// The thread function; returns 0 once it sees the stop flag.
UINT SenderThreadProc(void* senderContext);
