// The typed stream of what the reader finds on the line: one event per thing
// found, in the order found, beside the pane texts the console posts. A
// consumer (health counters, CSV rows, a capture file, a recorder, a plot)
// is one LineObserver that overrides the events it needs; none of them ever
// parses a pane text.
//
// Events are delivered on the thread that runs the reader pass (the reader
// thread, or the caller of ProcessReadResult offline) with no lock held.
// Pointers in an event are valid during the call only.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/LeafMutex.h"
#include "protocol/Codewords.h"
#include "protocol/ReceiveReporter.h"
#include "protocol/ResponseReports.h"

// A successful read: its bytes, and the times it was taken (once per read).
struct ChunkRead {
    const std::uint8_t* bytes = nullptr;
    int count = 0;
    std::chrono::steady_clock::time_point monotonic;
    std::chrono::system_clock::time_point utc;
};

// A read that failed; text is the line the console posts for it.
struct ReadFailure {
    std::string_view text;
    // The port was closed (by Disconnect) between the reader's look and its
    // read: the console's own doing, not the line's.
    bool portClosed = false;
};

// A complete frame taken out of the receive buffer.
struct FrameTaken {
    std::uint8_t type = 0;                 // the message's first byte
    const std::uint8_t* message = nullptr; // decoded, type letter first
    int length = 0;                        // message bytes
    int width = 0;                         // bytes on the line, markers included
    CodewordTally codewords;               // over the 2 * length codeword bytes
};

// A value report taken (after its FrameTaken). Groups are the whole groups
// of four bytes; partialBytes (0..3) arrived after them and are shown in the
// "Values Reported:" text only, as the console does.
struct ValueReportSeen {
    const ValueReport* report = nullptr;
    int partialBytes = 0;
};

// A comment taken (after its FrameTaken): the bytes after the letter.
struct CommentSeen {
    const std::uint8_t* text = nullptr;
    int length = 0;
};

struct BytesDropped {
    int count = 0;
    DropReason reason = DropReason::BeforeFrameStart;
};

// A complete frame whose span is longer than the decode buffer: never taken.
struct OverlongFrame {
    int span = 0;
};

// Beside the stream: a command frame the console wrote (a button, or the
// periodic Hello) on an open port. Comes on the thread that wrote it (the
// user-interface thread with g_csDialog and its console's port lock held, or the sender
// with no lock held), so an observer that wants it keeps its own lock.
struct FrameSent {
    const std::uint8_t* bytes = nullptr;  // the frame, markers included
    int count = 0;
    int written = 0;  // bytes the port took: count, fewer, or -1 on failure
    std::chrono::steady_clock::time_point monotonic;
    std::chrono::system_clock::time_point utc;
};

class LineObserver {
public:
    virtual ~LineObserver() = default;
    virtual void OnChunkRead(const ChunkRead&) {}
    virtual void OnReadFailure(const ReadFailure&) {}
    virtual void OnFrameTaken(const FrameTaken&) {}
    virtual void OnValueReport(const ValueReportSeen&) {}
    virtual void OnComment(const CommentSeen&) {}
    virtual void OnBytesDropped(const BytesDropped&) {}
    virtual void OnOverlongFrame(const OverlongFrame&) {}
    virtual void OnFrameSent(const FrameSent&) {}
};

// Hands every event to several observers, in the order they were added.
class LineObserverList : public LineObserver {
public:
    void Add(LineObserver& observer) { m_observers.push_back(&observer); }
    bool IsEmpty() const { return m_observers.empty(); }

    void OnChunkRead(const ChunkRead& event) override { Each(&LineObserver::OnChunkRead, event); }
    void OnReadFailure(const ReadFailure& event) override { Each(&LineObserver::OnReadFailure, event); }
    void OnFrameTaken(const FrameTaken& event) override { Each(&LineObserver::OnFrameTaken, event); }
    void OnValueReport(const ValueReportSeen& event) override { Each(&LineObserver::OnValueReport, event); }
    void OnComment(const CommentSeen& event) override { Each(&LineObserver::OnComment, event); }
    void OnBytesDropped(const BytesDropped& event) override { Each(&LineObserver::OnBytesDropped, event); }
    void OnOverlongFrame(const OverlongFrame& event) override { Each(&LineObserver::OnOverlongFrame, event); }
    void OnFrameSent(const FrameSent& event) override { Each(&LineObserver::OnFrameSent, event); }

private:
    template <typename Event>
    void Each(void (LineObserver::*handler)(const Event&), const Event& event)
    {
        for (LineObserver* observer : m_observers)
            (observer->*handler)(event);
    }

    std::vector<LineObserver*> m_observers;
};

// One follower that may come and go while the workers run (the list above is
// fixed before they start): each event is handed over with the slot's mutex
// held, so once Attach returns, the follower it replaced gets no more calls.
// The follower therefore runs inside that mutex: it may take a leaf mutex of
// its own and nothing else (a console lock taken there would invert the
// order, as OnFrameSent arrives with g_csDialog and g_csPort held).
class LineObserverSlot : public LineObserver {
public:
    void Attach(LineObserver* observer)
    {
        LeafLock lock(m_mutex);
        m_pObserver = observer;
    }

    void OnChunkRead(const ChunkRead& event) override { Hand(&LineObserver::OnChunkRead, event); }
    void OnReadFailure(const ReadFailure& event) override { Hand(&LineObserver::OnReadFailure, event); }
    void OnFrameTaken(const FrameTaken& event) override { Hand(&LineObserver::OnFrameTaken, event); }
    void OnValueReport(const ValueReportSeen& event) override { Hand(&LineObserver::OnValueReport, event); }
    void OnComment(const CommentSeen& event) override { Hand(&LineObserver::OnComment, event); }
    void OnBytesDropped(const BytesDropped& event) override { Hand(&LineObserver::OnBytesDropped, event); }
    void OnOverlongFrame(const OverlongFrame& event) override { Hand(&LineObserver::OnOverlongFrame, event); }
    void OnFrameSent(const FrameSent& event) override { Hand(&LineObserver::OnFrameSent, event); }

private:
    template <typename Event>
    void Hand(void (LineObserver::*handler)(const Event&), const Event& event)
    {
        LeafLock lock(m_mutex);
        if (m_pObserver != nullptr)
            (m_pObserver->*handler)(event);
    }

    LeafMutex m_mutex;
    LineObserver* m_pObserver GUARDED_BY(m_mutex) = nullptr;
};

