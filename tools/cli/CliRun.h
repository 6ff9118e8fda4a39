// What the commands that wait share: SIGINT and SIGTERM ask them to stop,
// and one wait that ends on such a signal or when the time is up, calling
// the command back every tick meanwhile. A signal never ends a command
// halfway: the wait returns and the command winds down as after its time
// (disconnects, writes what is left, prints its last lines).
#pragma once

#include <functional>

// SIGINT (Ctrl-C) and SIGTERM set the stop flag from now on. Installed once
// for the program, before the command makes its threads (on POSIX the
// signals are then blocked in all of them and taken by StopRequested); a
// second call changes nothing.
void InstallStopSignals();

// A write to a pipe or socket whose reader is gone fails with EPIPE instead
// of ending the program (publish's broker connection). Nothing on Windows,
// which has no such signal.
void IgnoreBrokenPipe();

// Escape sequences on standard output taken as the terminal's (the fleet's
// table redrawn in place): Windows' console does so only when told
// (ENABLE_VIRTUAL_TERMINAL_PROCESSING, Windows 10 and later); a terminal on
// Linux always does, and output that is no console is left as it is.
void UseTerminalEscapes();

// Whether a stop signal has come.
bool StopRequested();

// Seconds since the wait began.
using WaitTick = std::function<bool(double elapsed)>;

// Waits until a stop signal has come, seconds have passed (negative: no
// limit) or tick returns false. tick runs at once and then every 20 ms,
// after the checks, with the seconds since the start.
void RunUntilStopped(double seconds, const WaitTick& tick = nullptr);
