// The receive buffer and the extraction of complete frames from it. Frames
// are found by the markers FRAME_START and FRAME_END; the codewords between
// them are corrected and decoded; the first byte of a decoded message is its
// type letter. Knows nothing of who reads the line or shows the frames: what
// it drops, passes over and corrects goes to a ReceiveReporter, when one is
// set.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "protocol/ReceiveReporter.h"

inline constexpr int RECEIVE_CAPACITY = 165000;
// The most codeword bytes one received frame may carry (1000 message bytes).
inline constexpr int MAX_FRAME_SPAN = 2000;

// How many of the oldest filled bytes an append of `count` bytes to a buffer
// holding `length` bytes drops first, so that the buffer never passes
// RECEIVE_CAPACITY. Nothing while the chunk fits. Otherwise at least a
// quarter of the capacity goes at once (and at least enough for the chunk):
// a peer that floods the buffer with frames no one takes costs one large
// move now and then instead of a full-buffer move for every 8-byte read, and
// the newest bytes, where new frames arrive, always get in. A chunk of
// RECEIVE_CAPACITY bytes or more empties the buffer (its own newest
// RECEIVE_CAPACITY bytes are kept; see ChunkBytesKept).
inline int OldestBytesToDrop(int length, int count)
{
    if (count <= 0 || length + count <= RECEIVE_CAPACITY)
        return 0;
    if (count >= RECEIVE_CAPACITY)
        return length;
    const int needed = length + count - RECEIVE_CAPACITY;
    const int bulk = needed > RECEIVE_CAPACITY / 4 ? needed : RECEIVE_CAPACITY / 4;
    return bulk < length ? bulk : length;
}

// How many of a chunk's bytes (its newest ones) an append keeps.
inline int ChunkBytesKept(int count)
{
    if (count <= 0)
        return 0;
    return count < RECEIVE_CAPACITY ? count : RECEIVE_CAPACITY;
}

// ExtractFrame's and ExtractFirstFrame's answer when no complete frame of
// the wanted type is there.
inline constexpr int NO_FRAME = -2;

struct ReceiveBuffer {
    ReceiveBuffer();
    ~ReceiveBuffer();
    ReceiveBuffer(const ReceiveBuffer&) = delete;
    ReceiveBuffer& operator=(const ReceiveBuffer&) = delete;

    // Told of every byte dropped, every overlong frame passed over and every
    // frame taken, as it happens; nullptr tells no one (and costs nothing).
    ReceiveReporter* m_pReporter = nullptr;
    std::uint8_t* m_pData;  // RECEIVE_CAPACITY bytes, oldest first
    int m_nLength = 0;      // filled bytes at the start of m_pData

    // Removes bytes first..last inclusive (0 <= first <= last < m_nLength).
    // A call with positions outside the filled bytes changes nothing.
    void EraseRange(int first, int last);

    // Empties the buffer, telling the reporter of the bytes as `reason`.
    void EmptyAll(DropReason reason);

    // Takes the first complete frame whose type letter is `type` out of the
    // buffer: returns its message length n >= 1 with out[0..n-1] the decoded
    // message, or NO_FRAME (out and *outLength untouched). out has room for 1000
    // bytes. Drops leading junk and interrupted frames at the front first.
    // Frames with an empty message and frames longer than MAX_FRAME_SPAN
    // codeword bytes are never taken: they are passed over like frames of a
    // type no one asks for.
    int ExtractFrame(std::uint8_t type, std::uint8_t* out, int* outLength);

    // The same for the first complete frame of any type (message of at least
    // one byte): for a peer that answers every letter.
    int ExtractFirstFrame(std::uint8_t* out, int* outLength);

    // Appends a chunk read from the line. When it would not fit, the oldest
    // bytes are dropped first so the newest always get in (OldestBytesToDrop).
    void Append(const std::uint8_t* chunk, int count);

private:
    struct Index;
    std::unique_ptr<Index> m_pIndex;  // where the markers and complete frames are

    // Brings the index up to the filled bytes: scans what was added since the
    // last look (bytes written behind m_nLength with the length raised by
    // hand count as added), or rescans everything after an outside
    // EraseRange or when m_nLength went below what was scanned. Bytes changed
    // in place without either are not noticed.
    void SyncIndex();
    // The front drops: everything before the first complete frame, or before
    // the last frame start when no frame is complete yet.
    void DropFront();
    // Decodes the indexed frame into out, removes it with its markers.
    int TakeFrame(int frameStart, std::uint8_t* out, int* outLength);
    void MoveDown(int first, int last);
    // Tells the reporter (set) of count dropped bytes, when there are any.
    void ReportDropped(std::int64_t count, bool interruptedFrame);
};
