// Worker threads that their starter can wait for after they have ended, and
// the millisecond sleep the workers pace themselves with.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

using UINT = unsigned int;
using AFX_THREADPROC = UINT (*)(void*);

class CWorkerThread {
public:
    // Starts proc(param) at once on a new thread.
    static std::unique_ptr<CWorkerThread> Begin(AFX_THREADPROC proc, void* param);

    ~CWorkerThread();  // waits for the thread if nobody did
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    // Waits without time limit until the thread has ended; returns at once
    // when it ended before or was waited for already.
    void WaitForEnd();
    bool HasEnded() const;
    UINT ExitCode() const { return m_nExitCode; }

private:
    CWorkerThread() = default;

    std::thread m_thread;
    UINT m_nExitCode = 0;
    std::shared_ptr<std::atomic<bool>> m_pEnded;
};

// Sleeps for the given number of milliseconds (0 yields).
void Sleep(unsigned int milliseconds);
