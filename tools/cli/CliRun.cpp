/*
 * Turns SIGINT and SIGTERM into a flag that a polling wait looks at, so winding down happens in
 * ordinary code and not in the handler. A command calls InstallStopSignals before it waits; until
 * then a signal has its default effect.
 */
#include "CliRun.h"

#include <chrono>
#include <csignal>
#include <thread>

namespace {

constexpr auto kTick = std::chrono::milliseconds(20);

volatile std::sig_atomic_t g_stopRequested = 0;
bool g_installed = false;

void OnStopSignal(int)
{
    g_stopRequested = 1;
}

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
}

void IgnoreBrokenPipe()
{
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool StopRequested()
{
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
