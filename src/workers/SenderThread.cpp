#include "workers/SenderThread.h"

#include <chrono>

#include "platform/Locks.h"
#include "protocol/CommandFrames.h"
#include "serial/ComPort.h"
#include "workers/LineEvents.h"
#include "workers/WorkerHost.h"

namespace {

// Longest single sleep; longer intervals are slept in steps of this size,
// looking for a changed interval after each.
constexpr int SLEEP_STEP_MS = 1000;

int ReadInterval(const SenderContext& context)
{
    CSingleLock senderLock(&g_csSender);
    senderLock.Lock();
    const int interval = context.m_nInterval;
    senderLock.Unlock();
    return interval;
}

// Sleeps the cycle's interval. A negative interval counts as 0 (no pause),
// since a pause cannot be shorter than nothing.
void SleepInterval(const SenderContext& context, int interval)
{
    if (interval <= SLEEP_STEP_MS) {
        Sleep(interval > 0 ? static_cast<unsigned>(interval) : 0u);
        return;
    }
    int remaining = interval;
    do {
        Sleep(SLEEP_STEP_MS);
        remaining -= SLEEP_STEP_MS;
        // A changed interval starts the next cycle at once.
        if (ReadInterval(context) != interval)
            return;
    } while (remaining > SLEEP_STEP_MS);
    Sleep(static_cast<unsigned>(remaining));
}

}  // namespace

// Runs before the sender thread exists, so the settings need no lock yet;
// the analysis cannot know that.
void SenderContext::Init(unsigned char enabled, int interval, CComPort* port, IWorkerHost* dialog)
    NO_THREAD_SAFETY_ANALYSIS
{
    m_bEnabled = enabled;
    m_nInterval = interval;
    m_pPort = port;
    m_pDialog = dialog;
}

UINT SenderThreadProc(void* senderContext)
{
    SenderContext& context = *static_cast<SenderContext*>(senderContext);
    IWorkerHost& dialog = *context.m_pDialog;
    CComPort& port = *context.m_pPort;

    CString log;
    CSingleLock dialogLock(&g_csDialog);
    CSingleLock senderLock(&g_csSender);
    CSingleLock portLock(context.m_pPortLock);

    for (;;) {
        if (dialog.IsStopRequested())
            return 0;

        senderLock.Lock();
        const bool enabled = context.m_bEnabled != 0;
        const int interval = context.m_nInterval;
        senderLock.Unlock();

        if (enabled) {
            log.Empty();
            const CommandFrame hello = BuildCommandFrame(Command::Hello);
            // The settings stay locked across the write; the port lock is the inner one.
            senderLock.Lock();
            portLock.Lock();
            const bool open = port.IsOpen();
            const int written = port.Write(hello.bytes.data(), hello.count, log);
            portLock.Unlock();
            senderLock.Unlock();
            if (open && written < hello.count)
                dialog.OnWriteFailed();
            if (open && context.m_pObserver != nullptr)
                context.m_pObserver->OnFrameSent({hello.bytes.data(), hello.count, written,
                                                  std::chrono::steady_clock::now(),
                                                  std::chrono::system_clock::now()});

            dialogLock.Lock();
            dialog.AddMessage(log);
            dialogLock.Unlock();
        }

        SleepInterval(context, interval);
    }
}
