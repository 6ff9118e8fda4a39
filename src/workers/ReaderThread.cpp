#include "workers/ReaderThread.h"

#include <array>
#include <chrono>
#include <cstdint>

#include "platform/Locks.h"
#include "protocol/ResponseReports.h"
#include "serial/ComPort.h"
#include "stats/ChannelStats.h"
#include "workers/ReceiveContext.h"
#include "workers/WorkerHost.h"

namespace {

// "%d " of one byte, as every read's line writes it: the reader's most
// frequent text, written without a printf per byte.
void AppendByteDecimal(CString& text, std::uint8_t byte)
{
    char digits[4];
    std::size_t length = 0;
    if (byte >= 100)
        digits[length++] = static_cast<char>('0' + byte / 100);
    if (byte >= 10)
        digits[length++] = static_cast<char>('0' + byte / 10 % 10);
    digits[length++] = static_cast<char>('0' + byte % 10);
    digits[length++] = ' ';
    text.Append(digits, length);
}

// Byte room for one chunk read, and later for each decoded frame.
using FrameBuffer = std::array<std::uint8_t, MAX_FRAME_SPAN>;

// Takes the next frame of `type` out of the receive buffer, holding
// g_csBuffer for that alone, then tells the observer what the buffer did.
// False when there is no frame.
bool TakeFrame(ReceiveContext& context, std::uint8_t type, FrameBuffer& frame, int& length)
{
    CSingleLock bufferLock(&g_csBuffer);
    bufferLock.Lock();
    const int result = context.ExtractFrame(type, frame.data(), &length);
    bufferLock.Unlock();
    // A message length outside the buffer cannot be used, whatever the result says.
    const bool taken = result != NO_FRAME && result >= 1 && length >= 1 && length <= MAX_FRAME_SPAN;
    if (context.m_pObserver != nullptr)
        context.m_reports.Deliver(*context.m_pObserver, frame.data(), taken ? length : 0);
    return taken;
}

void PostMessageText(IWorkerHost& host, const CString& text)
{
    CSingleLock dialogLock(&g_csDialog);
    dialogLock.Lock();
    host.AddMessage(text);
    dialogLock.Unlock();
}

void DrainResponses(ReceiveContext& context, std::uint8_t type, const char* heading,
                    FrameBuffer& frame)
{
    int length = 0;
    while (TakeFrame(context, type, frame, length))
        PostMessageText(*context.m_pDialog, FormatResponseReport(heading, frame.data(), length));
}

void DrainValueReports(ReceiveContext& context, FrameBuffer& frame)
{
    IWorkerHost& host = *context.m_pDialog;
    int length = 0;
    while (TakeFrame(context, TYPE_VALUES, frame, length)) {
        PostMessageText(host, FormatValuesReported(frame.data(), length));

        // Texts and statistics are worked out with no lock held; the
        // statistics belong to this thread alone.
        const ValueReport report = ParseValueReport(frame.data(), length);
        if (context.m_pObserver != nullptr)
            context.m_pObserver->OnValueReport({&report, length >= 2 ? (length - 2) % 4 : 0});
        const CString groups = FormatValueGroups(report);
        const ChannelReadingTexts readings = ApplyValueReport(host.ReaderStatistics(), report);

        CSingleLock dialogLock(&g_csDialog);
        dialogLock.Lock();
        host.AddComResp(groups);
        host.PublishReadings(readings);
        dialogLock.Unlock();
    }
}

void DrainComments(ReceiveContext& context, FrameBuffer& frame)
{
    int length = 0;
    while (TakeFrame(context, TYPE_COMMENT, frame, length)) {
        if (context.m_pObserver != nullptr)
            context.m_pObserver->OnComment({frame.data() + 1, length - 1});
        const CString text = FormatComment(frame.data(), length);
        CSingleLock dialogLock(&g_csDialog);
        dialogLock.Lock();
        context.m_pDialog->AddComment(text);
        dialogLock.Unlock();
    }
}

}  // namespace

void ReceiveReportQueue::Deliver(LineObserver& observer, const std::uint8_t* message, int length)
{
    for (const Report& report : m_reports) {
        switch (report.kind) {
        case Report::Kind::Dropped:
            observer.OnBytesDropped({report.count, report.reason});
            break;
        case Report::Kind::Overlong:
            observer.OnOverlongFrame({report.count});
            break;
        case Report::Kind::Taken:
            // Only the last report of an extraction is a taken frame.
            if (length >= 1)
                observer.OnFrameTaken({message[0], message, length, report.count, report.tally});
            break;
        }
    }
    m_reports.clear();
}

void ProcessReadResult(ReceiveContext& context, const std::uint8_t* chunk, int n, CString& log)
{
    LineObserver* const observer = context.m_pObserver;
    // The buffer reports into the queue only while someone follows the stream.
    context.m_pReporter = observer != nullptr ? &context.m_reports : nullptr;

    if (n >= 1 && context.m_nOpenCountAtRead != context.m_nOpenCountBuffered) {
        CSingleLock bufferLock(&g_csBuffer);
        bufferLock.Lock();
        context.EmptyAll(DropReason::Reconnected);
        context.m_nOpenCountBuffered = context.m_nOpenCountAtRead;
        bufferLock.Unlock();
        if (observer != nullptr)
            context.m_reports.Deliver(*observer, nullptr, 0);
    }

    if (n >= 1) {
        if (observer != nullptr)
            observer->OnChunkRead({chunk, n, std::chrono::steady_clock::now(),
                                   std::chrono::system_clock::now()});
        CSingleLock bufferLock(&g_csBuffer);
        bufferLock.Lock();
        context.Append(chunk, n);
        bufferLock.Unlock();
        if (observer != nullptr)
            context.m_reports.Deliver(*observer, nullptr, 0);

        log += "Read:";
        for (int i = 0; i < n; ++i)
            AppendByteDecimal(log, chunk[i]);
        log += "\r\n";
    } else if (n < 0 && observer != nullptr) {
        observer->OnReadFailure({log.View(), !context.m_bPortOpenAtRead});
    }
    // Either the chunk's line or the read's error line; an empty read posts nothing.
    if (!log.IsEmpty())
        PostMessageText(*context.m_pDialog, log);

    // Every pass drains all four types, in this order, whether or not
    // anything new arrived.
    FrameBuffer frame{};
    DrainResponses(context, TYPE_ERROR, "Response Error:", frame);
    DrainResponses(context, TYPE_SUCCESS, "Response Success:", frame);
    DrainValueReports(context, frame);
    DrainComments(context, frame);
}

UINT ReaderThreadProc(void* receiveContext)
{
    ReceiveContext& context = *static_cast<ReceiveContext*>(receiveContext);
    IWorkerHost& host = *context.m_pDialog;
    CComPort& port = *context.m_pPort;

    FrameBuffer chunk{};
    CString log;
    CSingleLock portLock(context.m_pPortLock);

    for (;;) {
        if (host.IsStopRequested())
            return 0;

        portLock.Lock();
        const bool open = port.IsOpen();
        portLock.Unlock();
        if (!open) {
            Sleep(PORT_CLOSED_POLL_MS);
            continue;
        }

        log.Empty();
        portLock.Lock();
        // Disconnect may have closed the port since the look above.
        context.m_bPortOpenAtRead = port.IsOpen();
        context.m_nOpenCountAtRead = port.m_nOpenCount;
        const int n = port.Read(chunk.data(), log);
        portLock.Unlock();

        ProcessReadResult(context, chunk.data(), n, log);
        if (n < 0 && context.m_bPortOpenAtRead)
            host.OnReadFailed();

        // A line that keeps failing (an adapter pulled out) returns at once;
        // without this pause the loop would spin and flood the Messages pane.
        if (n < 0)
            Sleep(READ_FAILURE_PAUSE_MS);
    }
}
