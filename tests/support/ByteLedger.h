// Where every byte read went, from the typed stream alone: each byte the
// reader appends leaves the receive buffer in a frame taken or is dropped,
// or is still in the buffer. Held() must equal the buffer's m_nLength after
// every reader pass.
#pragma once

#include "workers/LineEvents.h"

namespace velmoratest {

class ByteLedger : public LineObserver {
public:
    void OnChunkRead(const ChunkRead& event) override { m_nRead += event.count; }
    void OnFrameTaken(const FrameTaken& event) override { m_nTaken += event.width; }
    void OnBytesDropped(const BytesDropped& event) override
    {
        m_nDropped[static_cast<int>(event.reason)] += event.count;
    }

    long long Read() const { return m_nRead; }
    long long Taken() const { return m_nTaken; }
    long long Dropped(DropReason reason) const { return m_nDropped[static_cast<int>(reason)]; }
    long long Dropped() const
    {
        return Dropped(DropReason::BeforeFrameStart) + Dropped(DropReason::InterruptedFrame) +
               Dropped(DropReason::BufferFull) + Dropped(DropReason::Reconnected);
    }
    // What the events leave in the buffer.
    long long Held() const { return m_nRead - m_nTaken - Dropped(); }

private:
    long long m_nRead = 0;
    long long m_nTaken = 0;
    long long m_nDropped[4] = {};
};

}  // namespace velmoratest
