/*
 * Runs a procedure on its own thread and lets the starter poll for its end or join it.
 */
#include "platform/WorkerThread.h"

#include <atomic>
#include <chrono>

std::unique_ptr<CWorkerThread> CWorkerThread::Begin(AFX_THREADPROC proc, void* param)
{
    std::unique_ptr<CWorkerThread> worker(new CWorkerThread);
    worker->m_pEnded = std::make_shared<std::atomic<bool>>(false);
    // The thread writes through this pointer into the heap object, which outlives it because the
    // destructor joins first.
    UINT* exitCode = &worker->m_nExitCode;
    auto ended = worker->m_pEnded;
    worker->m_thread = std::thread([proc, param, exitCode, ended] {
        *exitCode = proc(param);
        // Stored after the exit code, so a caller that sees HasEnded() return true can read
        // ExitCode().
        ended->store(true, std::memory_order_release);
    });
    return worker;
}

CWorkerThread::~CWorkerThread()
{
    WaitForEnd();
}

void CWorkerThread::WaitForEnd()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool CWorkerThread::HasEnded() const
{
    return m_pEnded && m_pEnded->load(std::memory_order_acquire);
}

void Sleep(unsigned int milliseconds)
{
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
