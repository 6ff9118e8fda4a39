#include "CliRun.h"

#include <chrono>
#include <csignal>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <time.h>
#endif

namespace {

constexpr auto kTick = std::chrono::milliseconds(20);

volatile std::sig_atomic_t g_stopRequested = 0;
bool g_installed = false;

void OnStopSignal(int)
{
    g_stopRequested = 1;
}

#ifndef _WIN32
sigset_t StopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// Takes a stop signal that waits, blocked, for the process, without
// waiting for one.
void TakePendingStopSignal()
{
    const sigset_t set = StopSignals();
    const timespec now{0, 0};
    if (sigtimedwait(&set, nullptr, &now) > 0)
        g_stopRequested = 1;
}
#endif

}  // namespace

void InstallStopSignals()
{
    if (g_installed)
        return;
    g_installed = true;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#ifndef _WIN32
    // Blocked here, before the command starts its threads, the signals are
    // blocked in every thread (a thread inherits its maker's mask), so none
    // is delivered to a worker: they wait for the process until the waiting
    // thread takes them (StopRequested). A handler run on a worker could be
    // held back for as long as that worker sleeps in a call a sanitizer's
    // runtime does not know, and Ctrl-C would then go unheard. The handler
    // stays for a thread made before this call.
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
#endif
}

void IgnoreBrokenPipe()
{
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

void UseTerminalEscapes()
{
#ifdef _WIN32
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode))
        SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
#endif
}

bool StopRequested()
{
#ifndef _WIN32
    if (g_stopRequested == 0 && g_installed)
        TakePendingStopSignal();
#endif
    return g_stopRequested != 0;
}

void RunUntilStopped(double seconds, const WaitTick& tick)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Checked ahead of the tick: with seconds at 0 the wait returns without calling it.
        if (StopRequested() || (seconds >= 0 && elapsed >= seconds))
            return;
        if (tick && !tick(elapsed))
            return;
        std::this_thread::sleep_for(kTick);
    }
}
