// What the console's reader found on the line, taken from the typed stream
// (LineEvents.h) as numbers and bytes: the decoded message of every frame
// taken, the chunks read, read failures, value reports. Beside it, a check
// of the panes: every text the reader posts must be the text written out
// here from the stream's own bytes (the chunk's "Read:" line, the report
// texts of E, O, V and C frames); the other texts are a command's log.
//
// Events arrive on the reader's thread, posts under g_csDialog on any
// thread; the test's own thread reads the results. Attach before the
// workers start, and let it outlive them.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "support/Frames.h"
#include "workers/LineEvents.h"
#include "workers/WorkerHost.h"

class CClientDlg;
class CString;
class PlainWorkerHost;
struct ReceiveContext;

namespace velmoratest {

class ConsoleReports : public LineObserver {
public:
    using Clock = std::chrono::steady_clock;

    struct Counts {
        long long reads = 0;            // chunks read
        long long bytesRead = 0;        // their bytes
        long long readErrors = 0;       // failed reads
        long long framesTaken = 0;      // E, O, V and C frames
        long long valueReports = 0;
        long long comments = 0;
        long long bytesDropped = 0;     // every reason
        long long overlongFrames = 0;
        long long textMismatches = 0;   // reader texts in a pane that differ from the stream's bytes
        Clock::time_point lastActivity{};  // the last event or post
    };

    // keepBytesRead: keep the bytes of every chunk for TakeBytesRead (a long
    // run should not).
    explicit ConsoleReports(bool keepBytesRead = false) : m_bKeepBytesRead(keepBytesRead) {}

    // Follows the console's stream and its posts. Before StartWorkers.
    void Attach(CClientDlg& console);
    // Follows an offline reader pass run with `host`.
    void Attach(ReceiveContext& context, PlainWorkerHost& host);

    void OnChunkRead(const ChunkRead& event) override;
    void OnReadFailure(const ReadFailure& event) override;
    void OnFrameTaken(const FrameTaken& event) override;
    void OnValueReport(const ValueReportSeen& event) override;
    void OnComment(const CommentSeen& event) override;
    void OnBytesDropped(const BytesDropped& event) override;
    void OnOverlongFrame(const OverlongFrame& event) override;

    // Every text put into a pane, in order.
    void OnPosted(Pane pane, const CString& text);

    // The decoded messages of the frames taken since the last call, in the order taken.
    std::vector<Bytes> TakeReports();
    // The bytes read since the last call (with keepBytesRead).
    Bytes TakeBytesRead();
    // The log of the latest port command (Connect, Disconnect, a send), as
    // put into the Com/Resp pane.
    std::string LastCommandLog() const;
    Counts Snapshot() const;

    // The reader's texts, written out from the bytes of the frame.
    static std::string ReadLineText(const std::uint8_t* bytes, int count);
    static std::string ResponseText(const std::string& heading, const Bytes& message);
    static std::string ValuesReportedText(const Bytes& message);
    static std::string ValueGroupsText(const Bytes& message);
    static std::string CommentText(const Bytes& message);

private:
    enum PaneIndex { MessagesPane, ComRespPane, CommentsPane, PaneCount };

    void Expect(PaneIndex pane, std::string text);

    const bool m_bKeepBytesRead;
    mutable std::mutex m_mutex;
    Counts m_counts;
    std::vector<Bytes> m_reports;
    Bytes m_bytesRead;
    std::deque<std::string> m_expected[PaneCount];  // reader texts still to be posted
    std::string m_lastCommandLog;
};

}  // namespace velmoratest
