// What the receive buffer tells about the bytes it is given, besides the
// frames it hands out: bytes it dropped and why, frames it passes over for
// good, and how well each frame taken was received. With these, every byte
// appended is accounted for: it leaves in a frame taken, is dropped, or is
// still in the buffer.
#pragma once

#include <cstdint>

#include "protocol/Codewords.h"

enum class DropReason {
    BeforeFrameStart,  // in front of the first frame start (junk, or a frame's tail)
    InterruptedFrame,  // a frame start whose end never came before the next start
    BufferFull,        // the oldest bytes, to make room for new ones
    Reconnected,       // left from an earlier connection, emptied when a port was opened
};

class ReceiveReporter {
public:
    virtual ~ReceiveReporter() = default;
    // count >= 1 bytes left the buffer unread.
    virtual void OnBytesDropped(int count, DropReason reason) = 0;
    // A complete frame whose span (codeword bytes between its markers) is
    // longer than MAX_FRAME_SPAN: it is never taken.
    virtual void OnOverlongFrame(int span) = 0;
    // A frame left the buffer through an extraction: width is its bytes on
    // the line, markers included; tally counts its message's codeword bytes.
    virtual void OnFrameTaken(int width, CodewordTally tally) = 0;
};
