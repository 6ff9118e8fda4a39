// The reader thread: reads the line in chunks of at most 8 bytes, logs each
// chunk, and drains every complete E, O, V and C frame into report texts and
// channel statistics, telling the typed stream (LineEvents.h) what it found.
#pragma once

#include <cstdint>

#include "platform/CString.h"
#include "platform/WorkerThread.h"

struct ReceiveContext;

// The thread function; returns 0 once it sees the stop flag.
UINT ReaderThreadProc(void* receiveContext);

// The work done with one read result: append the chunk, post its "Read:" log
// (or the read's error line in `log`), then drain E, O, V and C frames with
// their texts and the statistics. n is Read's result (-1, 0 or 1..8). Takes
// g_csBuffer and g_csDialog one at a time; the caller holds no lock.
// context.m_pDialog must be set; context.m_pObserver, when set, gets every
// event of the pass with no lock held. Also used offline (decode).
void ProcessReadResult(ReceiveContext& context, const std::uint8_t* chunk, int n, CString& log);

// Pause after a failed read, so a line that keeps failing cannot spin.
inline constexpr unsigned READ_FAILURE_PAUSE_MS = 100;
// Wait between port checks while the port is closed.
inline constexpr unsigned PORT_CLOSED_POLL_MS = 100;
