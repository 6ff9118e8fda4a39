// The reader's context: the receive buffer, plus whom the reader serves, the
// port it reads and who follows the typed stream.
#pragma once

#include <vector>

#include "platform/Locks.h"
#include "protocol/ReceiveBuffer.h"
#include "workers/LineEvents.h"

class CComPort;
class IWorkerHost;

// The receive buffer's reports, held while g_csBuffer is, and handed to the
// line's observers once it is released, so no observer ever runs under the
// buffer lock.
class ReceiveReportQueue : public ReceiveReporter {
public:
    struct Report {
        enum class Kind { Dropped, Overlong, Taken } kind;
        int count;            // dropped bytes, overlong span, or taken width
        DropReason reason;    // Dropped
        CodewordTally tally;  // Taken
    };

    void OnBytesDropped(int count, DropReason reason) override
    {
        m_reports.push_back({Report::Kind::Dropped, count, reason, {}});
    }
    void OnOverlongFrame(int span) override
    {
        m_reports.push_back({Report::Kind::Overlong, span, DropReason::BeforeFrameStart, {}});
    }
    void OnFrameTaken(int width, CodewordTally tally) override
    {
        m_reports.push_back({Report::Kind::Taken, width, DropReason::BeforeFrameStart, tally});
    }

    // Hands the held reports to observer in order and forgets them. A taken
    // frame's event carries message[0..length-1].
    void Deliver(LineObserver& observer, const std::uint8_t* message, int length);

private:
    std::vector<Report> m_reports;  // capacity kept between passes
};

// The reader's buffer is the one g_csBuffer guards. The buffer type itself is
// not tied to that lock (the simulator and offline checks own theirs alone),
// and a base class's members cannot be marked from here; so the buffer's
// operations are restated with the lock they need, and clang checks every
// one called on a ReceiveContext. Reads of m_nLength and m_pData themselves
// are not checked.
struct ReceiveContext : ReceiveBuffer {
    void Append(const std::uint8_t* chunk, int count) REQUIRES(g_csBuffer)
    {
        ReceiveBuffer::Append(chunk, count);
    }
    int ExtractFrame(std::uint8_t type, std::uint8_t* out, int* outLength) REQUIRES(g_csBuffer)
    {
        return ReceiveBuffer::ExtractFrame(type, out, outLength);
    }
    int ExtractFirstFrame(std::uint8_t* out, int* outLength) REQUIRES(g_csBuffer)
    {
        return ReceiveBuffer::ExtractFirstFrame(out, outLength);
    }
    void EraseRange(int first, int last) REQUIRES(g_csBuffer)
    {
        ReceiveBuffer::EraseRange(first, last);
    }
    void EmptyAll(DropReason reason) REQUIRES(g_csBuffer) { ReceiveBuffer::EmptyAll(reason); }

    IWorkerHost* m_pDialog = nullptr;
    // The port and the lock its console guards it with (one a console: the
    // reader holds it through a whole blocking read).
    CCriticalSection* m_pPortLock = nullptr;
    CComPort* m_pPort PT_GUARDED_BY(m_pPortLock) = nullptr;
    // Follows the typed stream; set before the reader starts, nullptr for none.
    LineObserver* m_pObserver = nullptr;
    // Whether the port was open at the last read (the reader sets it under
    // the port lock, with the read); a failure on a closed port is no fault
    // of the line.
    bool m_bPortOpenAtRead = true;
    // The port's open count at the last read (set with it), and the one the
    // buffered bytes came from: when they differ the port was opened again
    // (Connect, or a reconnect) and the buffer is emptied before the new
    // bytes go in, so no frame is made of bytes of two connections.
    std::uint32_t m_nOpenCountAtRead = 0;
    std::uint32_t m_nOpenCountBuffered = 0;
    ReceiveReportQueue m_reports;
};
