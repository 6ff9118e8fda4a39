// The reader's receive buffer and the extraction of complete frames from it.
// Frames are found by the markers FRAME_START and FRAME_END; the codewords
// between them are corrected and decoded; the first byte of a decoded
// message is its type letter.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CClientDlg;
class CComPort;

inline constexpr int RECEIVE_CAPACITY = 165000;
// The most codeword bytes one received frame may carry (1000 message bytes).
inline constexpr int MAX_FRAME_SPAN = 2000;

struct ReceiveContext {
    ReceiveContext();
    ~ReceiveContext();
    ReceiveContext(const ReceiveContext&) = delete;
    ReceiveContext& operator=(const ReceiveContext&) = delete;

    CClientDlg* m_pDialog = nullptr;
    CComPort* m_pPort = nullptr;
    std::uint8_t* m_pData;  // RECEIVE_CAPACITY bytes, oldest first
    int m_nLength = 0;      // filled bytes at the start of m_pData

    // Removes bytes first..last inclusive (0 <= first <= last < m_nLength).
    void EraseRange(int first, int last);

    // Takes the first complete frame whose type letter is `type` out of the
    // buffer: returns its message length n >= 1 with out[0..n-1] the decoded
    // message, or -2 (out and *outLength untouched). out has room for 1000
    // bytes. Drops leading junk and interrupted frames at the front first.
    int ExtractFrame(std::uint8_t type, std::uint8_t* out, int* outLength);

    // Appends a chunk read from the line. When it would not fit, the oldest
    // bytes are dropped first so the newest always get in.
    void Append(const std::uint8_t* chunk, int count);

private:
    struct Index;
    std::unique_ptr<Index> m_pIndex;  // where the complete frames are
};
