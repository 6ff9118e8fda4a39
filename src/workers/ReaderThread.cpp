#include "workers/ReaderThread.h"

#include <array>

#include "console/ClientDlg.h"
#include "platform/Locks.h"
#include "protocol/ReceiveContext.h"
#include "protocol/ResponseReports.h"
#include "serial/ComPort.h"
#include "workers/ChannelStats.h"

namespace {

// ExtractFrame's answer when no complete frame of the wanted type is there.
constexpr int NO_FRAME = -2;

// Byte room for one chunk read, and later for each decoded frame.
using FrameBuffer = std::array<std::uint8_t, MAX_FRAME_SPAN>;

// Takes the next frame of `type` out of the receive buffer, holding
// g_csBuffer for that alone. False when there is none.
bool TakeFrame(ReceiveContext& context, std::uint8_t type, FrameBuffer& frame, int& length)
{
    CSingleLock bufferLock(&g_csBuffer);
    bufferLock.Lock();
    const int result = context.ExtractFrame(type, frame.data(), &length);
    bufferLock.Unlock();
    // A message length outside the buffer cannot be used, whatever the result says.
    return result != NO_FRAME && result >= 1 && length >= 1 && length <= MAX_FRAME_SPAN;
}

void PostMessageText(CClientDlg& dialog, const CString& text)
{
    CSingleLock dialogLock(&g_csDialog);
    dialogLock.Lock();
    dialog.AddMessage(text);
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
    CClientDlg& dialog = *context.m_pDialog;
    int length = 0;
    while (TakeFrame(context, TYPE_VALUES, frame, length)) {
        PostMessageText(dialog, FormatValuesReported(frame.data(), length));

        // Texts and statistics are worked out with no lock held; the
        // statistics belong to this thread alone.
        const ValueReport report = ParseValueReport(frame.data(), length);
        const CString groups = FormatValueGroups(report);
        ChannelReadingTexts readings;
        for (const ValueGroup& group : report.groups) {
            if (group.channel >= CHANNEL_COUNT)
                continue;
            AddReading(dialog.m_channelStats, group.channel, group.value);
            readings[group.channel].Format("%ld", static_cast<long>(group.value));
        }

        CSingleLock dialogLock(&g_csDialog);
        dialogLock.Lock();
        dialog.AddComResp(groups);
        PublishChannelReadings(dialog.m_channelStats, dialog, readings);
        dialogLock.Unlock();
    }
}

void DrainComments(ReceiveContext& context, FrameBuffer& frame)
{
    int length = 0;
    while (TakeFrame(context, TYPE_COMMENT, frame, length)) {
        const CString text = FormatComment(frame.data(), length);
        CSingleLock dialogLock(&g_csDialog);
        dialogLock.Lock();
        context.m_pDialog->AddComment(text);
        dialogLock.Unlock();
    }
}

}  // namespace

void ProcessReadResult(ReceiveContext& context, const std::uint8_t* chunk, int n, CString& log)
{
    if (n >= 1) {
        CSingleLock bufferLock(&g_csBuffer);
        bufferLock.Lock();
        context.Append(chunk, n);
        bufferLock.Unlock();

        log += "Read:";
        for (int i = 0; i < n; ++i)
            log.AppendFormat("%d ", chunk[i]);
        log += "\r\n";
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
    CClientDlg& dialog = *context.m_pDialog;
    CComPort& port = *context.m_pPort;

    FrameBuffer chunk{};
    CString log;
    CSingleLock portLock(&g_csPort);

    for (;;) {
        if (dialog.IsStopRequested())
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
        const int n = port.Read(chunk.data(), log);
        portLock.Unlock();

        ProcessReadResult(context, chunk.data(), n, log);

        // A line that keeps failing (an adapter pulled out) returns at once;
        // without this pause the loop would spin and flood the Messages pane.
        if (n < 0)
            Sleep(READ_FAILURE_PAUSE_MS);
    }
}
