// What the two workers need of the console they serve, and nothing more:
// the stop flag, the three pane posts and the publication of readings. The
// console implements it; offline users of the reader pass (decode, fuzzing,
// tests) use PlainWorkerHost instead of a whole console.
#pragma once

#include "platform/CString.h"
#include "platform/Locks.h"
#include "stats/ChannelStats.h"

// Which pane a posted text went to (for observers such as the command line).
enum class Pane { Messages, ComResp, Comments };

class IWorkerHost {
public:
    virtual ~IWorkerHost() = default;

    // The workers' look at the stop flag, at the top of every cycle: takes
    // g_csDialog for the read alone.
    virtual bool IsStopRequested() = 0;

    // The three prepends; the caller holds g_csDialog.
    virtual void AddMessage(CString text) REQUIRES(g_csDialog) = 0;
    virtual void AddComResp(CString text) REQUIRES(g_csDialog) = 0;
    virtual void AddComment(CString text) REQUIRES(g_csDialog) = 0;

    // The reader's running statistics; touched by the reader thread only.
    virtual ChannelStats& ReaderStatistics() = 0;
    // Applies a pending reset, then shows the readings of the channels read
    // in one value report and their deviations. The caller holds g_csDialog.
    virtual void PublishReadings(const ChannelReadingTexts& readings) REQUIRES(g_csDialog) = 0;

    // A write on an open port failed or was cut short (for the line-health
    // counters); no lock needs to be held.
    virtual void OnWriteFailed() {}
    // A read on an open port failed (reader thread, after the pass, with no
    // lock held): the console may close the port and wait for the device.
    virtual void OnReadFailed() {}
};
